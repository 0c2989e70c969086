#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QCursor>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <utility>
#include <vector>

#include "app/Commands.h"
#include "app/LyricsView.h"
#include "app/Repertoire.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/RememberedFolders.h"
#include "jobs/Saving.h"
#include "skin/Skin.h"
#include "skin/Slider.h"

namespace {

// An owner-drawn button: no text, never the keyboard focus (the main window
// keeps it, so that the arrow keys reach it); the skin draws it. It stands
// on its rectangle of the face, at the face's scale.
class SkinButton : public QAbstractButton {
public:
    SkinButton(int command, const QRect& faceRect, QWidget* parent)
        : QAbstractButton(parent), command_(command), faceRect_(faceRect)
    {
        placeAtFaceScale();
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QAbstractButton::clicked, this, [command] { handleCommand(command); });
    }

    void placeAtFaceScale() { setGeometry(faceToWindow(faceRect_)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.scale(faceScale() / 100.0, faceScale() / 100.0);
        drawSkinButton(painter, command_, isDown(), QRect(QPoint(0, 0), faceRect_.size()));
    }

private:
    int command_;
    QRect faceRect_;
};

constexpr const char* kScaleKey = "window/scale";

QSize windowSizeAtFaceScale()
{
    return faceToWindow(QRect(0, 0, kWindowWidth, kWindowHeight)).size();
}

// The surface for the window's screen at the face's scale; a drawing step
// repaints its rectangle of the window.
void makeSurfaceFor(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    createWindowSurface(screen ? screen->devicePixelRatio() : 1.0,
                        [window](const QRect& rect) { window->update(faceToWindow(rect)); });
}

// The local files among what was dropped, in their order.
std::vector<std::string> droppedFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

class MainWindow : public QWidget {
public:
    MainWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setObjectName("Cantorelle 2");
        setWindowTitle("Cantorelle");
        setFixedSize(windowSizeAtFaceScale());
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintPendingFace();
        // Qt clips this to the region asked for: the rest of the window keeps
        // what the drawing steps put there.
        QPainter painter(this);
        painter.drawImage(QRect(QPoint(0, 0), windowSizeAtFaceScale()), windowSurface());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!takeKeyPress(*event))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override { takeKeyRelease(*event); }
    // The window's input takes face coordinates, whatever the face's scale.
    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint at = windowToFace(event->position().toPoint());
        if (event->button() == Qt::LeftButton)
            onMouseDown(at.x(), at.y());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint at = windowToFace(event->position().toPoint());
        onMouseMove(at.x(), at.y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPoint at = windowToFace(event->position().toPoint());
        if (event->button() == Qt::LeftButton)
            onMouseUp(at.x(), at.y());
    }

    // The right-click menu: the songs last practised, "Start this song
    // afresh", the lyrics view and the window's size, each a command through
    // the gate once the menu has closed.
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        std::vector<std::pair<QAction*, std::string>> songActions;
        for (const RememberedSong& song : songsLastPractised(10)) {
            QAction* action = menu.addAction(QString::fromStdString(rememberedSongLabel(song)).replace('&', "&&"));
            action->setToolTip(QString::fromStdString(song.path));
            songActions.emplace_back(action, song.path);
        }
        if (!songActions.empty())
            menu.addSeparator();
        QAction* afresh = menu.addAction("Start this song afresh");
        afresh->setEnabled(appState.songLoaded);
        menu.addSeparator();
        QAction* lyrics = menu.addAction("&Lyrics view\tL");
        lyrics->setCheckable(true);
        lyrics->setChecked(lyricsView() != nullptr);
        QMenu* sizes = menu.addMenu("Window &size");
        std::vector<std::pair<QAction*, int>> sizeActions;
        for (const int percent : kFaceScales) {
            // Each with a key of its own: 1, 5, 2.
            const QString label = QString("%1 %").arg(percent);
            QAction* action = sizes->addAction(percent == 150 ? "1&50 %" : "&" + label);
            action->setCheckable(true);
            action->setChecked(percent == faceScale());
            sizeActions.emplace_back(action, percent);
        }
        QAction* chosen = menu.exec(event->globalPos());
        if (!chosen)
            return;
        Command command;
        if (chosen == lyrics) {
            command.number = CMD_LYRICS_VIEW;
        } else if (chosen == afresh) {
            command.number = CMD_START_AFRESH;
        } else {
            for (const auto& [action, path] : songActions)
                if (chosen == action) {
                    command.number = CMD_OPEN_REMEMBERED;
                    command.song = path;
                }
            for (const auto& [action, percent] : sizeActions)
                if (chosen == action) {
                    command.number = CMD_WINDOW_SIZE;
                    command.sizePercent = percent;
                }
        }
        handleCommand(command);
    }
    void leaveEvent(QEvent*) override { onMouseLeave(); }

    // Files dragged from a file manager: taken when one of them is a local
    // file.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!droppedFiles(event->mimeData()).empty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        const std::vector<std::string> files = droppedFiles(event->mimeData());
        if (files.empty())
            return;
        event->acceptProposedAction();
        onSongsDropped(files);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The desktop's close is the close button's command, through the
        // gate (it asks about unsaved work, and waits for a dialog open
        // now); a close by the program itself (the command's own end, a
        // signal, the end of a session) does not wait for an answer.
        if (event->spontaneous()) {
            event->ignore();
            handleCommand(CMD_CLOSE);
            return;
        }
        closeCommandGate(true);
        // Closing the window ends the program; shut-down follows the event
        // loop. No job starts from now on, and the work under way stops at
        // its next step. The lyrics view goes with the window.
        event->accept();
        closeLyricsView();
        endAllJobs();
        QCoreApplication::quit();
    }

    bool event(QEvent* event) override
    {
        if (deliverGraphEvent(event))
            return true;
        return QWidget::event(event);
    }
};

struct ButtonPlace {
    int command;
    QAbstractButton* AppState::*field;
    QRect rect;
};

// The seven buttons in the order of their command numbers.
const ButtonPlace kButtons[] = {
    {CMD_CLOSE, &AppState::closeButton, QRect(293, 3, 12, 12)},
    {CMD_MINIMIZE, &AppState::minimizeButton, QRect(279, 3, 12, 12)},
    {CMD_PLAY, &AppState::playButton, QRect(10, 23, 24, 24)},
    {CMD_SAVE, &AppState::saveButton, QRect(171, 60, 76, 25)},
    {CMD_HELP, &AppState::helpButton, QRect(265, 60, 24, 24)},
    {CMD_LOAD, &AppState::loadButton, QRect(6, 60, 73, 25)},
    {CMD_PITCH_TEMPO, &AppState::pitchTempoButton, QRect(87, 60, 76, 25)},
};

}  // namespace

QWidget* createMainWindow()
{
    AppState& s = appState;
    setFaceScale(programSettings().value(kScaleKey, 100).toInt());
    auto* window = new MainWindow;
    s.mainWindow = window;
    for (const ButtonPlace& place : kButtons)
        s.*place.field = new SkinButton(place.command, place.rect, window);
    window->setWindowIcon(programIcon());
    window->setCursor(Qt::ArrowCursor);

    s.activeCursor = new QCursor(loadActiveCursor());
    s.textLineCursor = new QCursor(loadTextLineCursor());
    s.positionSlider = makeSlider(37, 37, 223, 11, 37, 37, 7, 11, 216, 0);

    // Centred on the primary screen, halves truncated.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize size = windowSizeAtFaceScale();
        window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
    makeSurfaceFor(window);
    installGraphEventBridge(window);
    return window;
}

void setWindowScale(int percent)
{
    setFaceScale(percent);
    QSettings settings = programSettings();
    settings.setValue(kScaleKey, faceScale());
    QWidget* window = appState.mainWindow;
    if (!window)
        return;
    // The window keeps its top-left corner; the face is drawn anew at the
    // new size, its images read again when the other set is needed.
    window->setFixedSize(windowSizeAtFaceScale());
    for (const ButtonPlace& place : kButtons)
        if (auto* button = dynamic_cast<SkinButton*>(appState.*place.field))
            button->placeAtFaceScale();
    makeSurfaceFor(window);
    invalidateWindow();
}
