#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include "app/Commands.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/Saving.h"
#include "skin/Skin.h"
#include "skin/Slider.h"

namespace {

// An owner-drawn button: no text, never the keyboard focus (the main window
// keeps it, so that the arrow keys reach it); the skin draws it.
class SkinButton : public QAbstractButton {
public:
    SkinButton(int command, const QRect& rect, QWidget* parent) : QAbstractButton(parent), command_(command)
    {
        setGeometry(rect);
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QAbstractButton::clicked, this, [command] { handleCommand(command); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawSkinButton(painter, command_, isDown(), rect());
    }

private:
    int command_;
};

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
        setFixedSize(kWindowWidth, kWindowHeight);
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
        painter.drawImage(QPoint(0, 0), windowSurface());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // A held key does not repeat a command (a transposition a semitone
        // per repeat would run away).
        if (event->isAutoRepeat() || !onKeyDown(event->key(), event->modifiers() & Qt::ControlModifier))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!event->isAutoRepeat())
            onKeyUp(event->key());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            onMouseDown(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        onMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            onMouseUp(event->position().toPoint().x(), event->position().toPoint().y());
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
        // its next step.
        event->accept();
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
        window->move(area.x() + (area.width() - kWindowWidth) / 2, area.y() + (area.height() - kWindowHeight) / 2);
        createWindowSurface(screen->devicePixelRatio(), [window](const QRect& rect) { window->update(rect); });
    } else {
        createWindowSurface(1.0, [window](const QRect& rect) { window->update(rect); });
    }
    installGraphEventBridge(window);
    return window;
}
