// The lyrics view.
#include "app/LyricsView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "app/WindowInput.h"
#include "core/AppState.h"
#include "jobs/RememberedFolders.h"
#include "skin/LyricsPage.h"
#include "skin/Skin.h"
#include "skin/TextDisplays.h"

namespace {

constexpr const char* kGeometryKey = "lyricsView/geometry";
constexpr const char* kTitle = "Cantorelle lyrics";
// A first view, before any was closed: large enough to read from a few
// steps away, small enough for a laptop's screen beside the main window.
constexpr int kFirstWidth = 720, kFirstHeight = 360;
constexpr int kSmallestWidth = 200, kSmallestHeight = 100;

class LyricsViewWindow : public QWidget {
public:
    LyricsViewWindow() : QWidget(nullptr, Qt::Window)
    {
        setObjectName("lyricsView");
        setWindowTitle(kTitle);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(kSmallestWidth, kSmallestHeight);
        setWindowIcon(programIcon());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const LyricsViewLines lines = lyricsViewLines();
        QPainter painter(this);
        drawLyricsPage(painter, QString::fromStdString(lines.current), QString::fromStdString(lines.next), size());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Full screen is the view's own matter; every other key is the main
        // window's, a held one not repeated (as there).
        if (event->key() == Qt::Key_F11 || (event->key() == Qt::Key_Escape && isFullScreen())) {
            if (!event->isAutoRepeat())
                toggleFullScreen();
            return;
        }
        if (!takeKeyPress(*event))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override { takeKeyRelease(*event); }

    // A double click does what F11 does, for a view out of the keyboard's
    // reach.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            toggleFullScreen();
    }

    void closeEvent(QCloseEvent* event) override
    {
        // Full screen or not, where it stands and how large it is are kept
        // for the next time it opens.
        QSettings settings = programSettings();
        settings.setValue(kGeometryKey, saveGeometry());
        event->accept();
    }

private:
    void toggleFullScreen()
    {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    }
};

QPointer<LyricsViewWindow> view;

// The first view: centred on the main window's screen, kept inside it.
void placeFirstView(QWidget& window)
{
    QScreen* screen = appState.mainWindow ? appState.mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(kFirstWidth, kFirstHeight);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size(std::min(kFirstWidth, area.width()), std::min(kFirstHeight, area.height()));
    window.resize(size);
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void openLyricsView()
{
    view = new LyricsViewWindow;
    const QByteArray kept = programSettings().value(kGeometryKey).toByteArray();
    if (kept.isEmpty() || !view->restoreGeometry(kept))
        placeFirstView(*view);
    watchTextLine([] {
        if (view)
            view->update();
    });
    view->show();
    view->raise();
    view->activateWindow();
}

}  // namespace

void toggleLyricsView()
{
    if (view)
        view->close();
    else
        openLyricsView();
}

void closeLyricsView()
{
    if (view)
        view->close();
}

QWidget* lyricsView()
{
    return view;
}

LyricsViewLines lyricsViewLines()
{
    const AppState& s = appState;
    const int32_t count = std::clamp(s.lyricLineCount, 0, kLyricSlots);
    const bool lyrics = s.lyricsAvailable && count > 0;
    LyricsViewLines lines;
    lines.current = textLineTextNow();
    // Before the first line (the song's name shows) the first line comes next.
    const int32_t next = std::max(s.lyricLine, -1) + 1;
    if (lyrics && next < count)
        lines.next = s.lyricLines[size_t(next)];
    return lines;
}
