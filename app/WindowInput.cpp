// The user's direct input on the main window: keys, the top strip, the
// approach sound, the position slider and the cursor.
#include "app/WindowInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>
#include <QTimer>
#include <QWindow>

#include <filesystem>

#include "app/Commands.h"
#include "app/PlaybackClock.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/SoundPlayer.h"
#include "jobs/LyricsFollow.h"
#include "jobs/Playback.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

constexpr int kTopStripRows = 16;

// Where the window is being moved by hand, when the window system would not
// move it: the pointer's offset from the window's top-left corner.
bool followingMouse = false;
QPoint followOffset;

// Strictly inside: left < x < left + width and top < y < top + height.
bool strictlyInside(int x, int y, int left, int top, int width, int height)
{
    return left < x && x < left + width && top < y && y < top + height;
}

// The pitch and tempo button's rectangle widened by 5 pixels on every side.
bool nearPitchTempoButton(int x, int y) { return 82 < x && x < 168 && 55 < y && y < 90; }

bool overActiveArea(int x, int y)
{
    const Slider& s = appState.positionSlider;
    return strictlyInside(x, y, 255, 57, 76, 17) || strictlyInside(x, y, 263, 77, 60, 17) ||
           (appState.lyricsAvailable && strictlyInside(x, y, 295, 24, 22, 9)) ||
           strictlyInside(x, y, s.trackX, s.trackY - 1, s.trackW, s.trackH + 2);
}

bool overTextLine(int x, int y) { return appState.songLoaded && 41 < x && x < 290 && 23 < y && y < 34; }

void setWindowCursor(const QCursor& cursor)
{
    if (appState.mainWindow)
        appState.mainWindow->setCursor(cursor);
}

void showStandardArrow()
{
    if (appState.customCursorSet) {
        setWindowCursor(QCursor(Qt::ArrowCursor));
        appState.customCursorSet = false;
    }
}

void repaintPitchTempoButton()
{
    if (appState.pitchTempoButton)
        appState.pitchTempoButton->update();
}

// The approach sound: once as the pointer comes within 5 pixels of the pitch
// and tempo button, again only after it has been elsewhere over the window.
void trackApproach(int x, int y)
{
    if (nearPitchTempoButton(x, y)) {
        if (!appState.pitchButtonHot) {
            appState.pitchButtonHot = true;
            repaintPitchTempoButton();
            playSoundAsync(findProgramFile("start.wav"));
        }
    } else if (appState.pitchButtonHot) {
        appState.pitchButtonHot = false;
        repaintPitchTempoButton();
    }
}

// A press in the top strip moves the window, by the window system when it
// can, else by following the pointer until the button is released.
void startWindowMove()
{
    QWidget* window = appState.mainWindow;
    if (!window)
        return;
    QWindow* handle = window->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    followingMouse = true;
    followOffset = QCursor::pos() - window->pos();
}

void updateCursor(int x, int y)
{
    if (overActiveArea(x, y)) {
        if (!appState.customCursorSet) {
            setWindowCursor(appState.activeCursor ? *appState.activeCursor : QCursor(Qt::PointingHandCursor));
            appState.customCursorSet = true;
        }
    } else if (overTextLine(x, y)) {
        if (!appState.customCursorSet) {
            if (appState.lyricsAvailable)
                setWindowCursor(QCursor(Qt::SizeAllCursor));
            else
                setWindowCursor(appState.textLineCursor ? *appState.textLineCursor : QCursor(Qt::ForbiddenCursor));
            appState.customCursorSet = true;
        }
    } else {
        showStandardArrow();
    }
}

}  // namespace

bool onKeyDown(int key, bool control, bool shift)
{
    Command given;
    int& command = given.number;
    if (!control && (key == Qt::Key_M)) {
        command = shift ? CMD_MARKER_REMOVE : CMD_MARKER_SET;
    } else if (!control && key >= Qt::Key_1 && key <= Qt::Key_9) {
        command = CMD_MARKER_JUMP;
        given.marker = key - Qt::Key_0;
    } else if (control) {
        command = key == Qt::Key_O ? CMD_LOAD : key == Qt::Key_S ? CMD_SAVE : key == Qt::Key_P ? CMD_PITCH_TEMPO : -1;
    } else {
        command = key == Qt::Key_Space ? CMD_PAUSE
                  : key == Qt::Key_Plus ? CMD_TRANSPOSE_UP
                  : key == Qt::Key_Minus ? CMD_TRANSPOSE_DOWN
                  : key == Qt::Key_BracketLeft ? CMD_LOOP_START
                  : key == Qt::Key_BracketRight ? CMD_LOOP_END
                  : key == Qt::Key_Backslash ? CMD_LOOP_CLEAR
                  : key == Qt::Key_Home      ? CMD_SEEK  // to the start
                  : key == Qt::Key_Escape    ? CMD_CANCEL_CHANGE
                  : key == Qt::Key_L ? CMD_LYRICS_VIEW
                  : key == Qt::Key_T ? CMD_TUNE_TO_A440
                                             : -1;
    }
    if (command < 0)
        return false;
    handleCommand(given);
    return true;
}

bool takeKeyPress(const QKeyEvent& event)
{
    return !event.isAutoRepeat() && onKeyDown(event.key(), event.modifiers() & Qt::ControlModifier,
                                              event.modifiers() & Qt::ShiftModifier);
}

void takeKeyRelease(const QKeyEvent& event)
{
    if (!event.isAutoRepeat())
        onKeyUp(event.key());
}

void onKeyUp(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        stepLyricLine(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        stepLyricLine(1);
        break;
    default:
        break;
    }
}

namespace {

// While the song is stopped the clock does not run: it follows the thumb.
void showClockAtThumbWhenStopped()
{
    if (appState.songLoaded && !appState.playing)
        drawClock(clockSecondsAtThumb());
}

}  // namespace

void onMouseDown(int x, int y)
{
    if (y < kTopStripRows) {
        appState.positionDragging = false;
        startWindowMove();
        return;
    }
    trackApproach(x, y);

    Slider& s = appState.positionSlider;
    if (!(s.trackX < x && x < s.trackX + s.trackW && s.trackY < y && y < s.trackY + s.trackH))
        return;
    // A thumb is moved at once or not at all: when the gate would keep a
    // seek waiting (a job owns the playback graph), the window beeps.
    Command seek;
    seek.number = CMD_SEEK;
    if (commandRule(seek) == CommandRule::Wait) {
        QApplication::beep();
        return;
    }
    if (s.thumbX < x && x < s.thumbX + s.thumbW && s.thumbY - 1 < y && y < s.thumbY + s.thumbH + 1) {
        appState.positionDragging = true;
        s.lastMouse = x;
    } else if (x > s.thumbX + s.thumbW || x < s.thumbX) {
        // The thumb's nearer edge lands on the pressed point.
        s.value = x > s.thumbX + s.thumbW ? x - s.trackX - s.thumbW : x - s.trackX;
        placeThumb(s);
        drawSlider(s);
        s.value = s.thumbX - s.trackX;
        showClockAtThumbWhenStopped();
    }
    seekToSlider();
}

void onMouseMove(int x, int y)
{
    if (followingMouse) {
        if (appState.mainWindow)
            appState.mainWindow->move(QCursor::pos() - followOffset);
        return;
    }
    if (y < kTopStripRows) {
        // Over the top strip the window behaves as its title bar: no thumb
        // drag goes on there, and the cursor is the standard arrow.
        appState.positionDragging = false;
        showStandardArrow();
        return;
    }
    trackApproach(x, y);

    Slider& s = appState.positionSlider;
    if (appState.positionDragging) {
        if (s.trackY - 10 < y && y < s.trackY + s.trackH + 10 && s.trackX < x && x < s.trackX + s.trackW) {
            dragThumb(s, x, y);
            s.lastMouse = x;
            drawSlider(s);
            s.value = s.thumbX - s.trackX;
            showClockAtThumbWhenStopped();
        } else {
            // Out of the slider's band: the drag ends without a seek, and the
            // clock puts the thumb back at the playing place.
            appState.positionDragging = false;
        }
    }
    updateCursor(x, y);
}

void onMouseUp(int, int)
{
    followingMouse = false;
    if (!appState.positionDragging)
        return;
    appState.positionDragging = false;
    Slider& s = appState.positionSlider;
    s.value = s.thumbX - s.trackX;
    seekToSlider();
    drawSlider(s);
}

void onMouseLeave()
{
    // Over a button or outside the window the standard arrow shows (a button
    // would otherwise show the window's cursor); a move back over the window
    // sets the cursor again.
    showStandardArrow();
}

std::string oneSongAtATimeText(size_t count, const std::string& path)
{
    return "Cantorelle loads one song at a time: of the " + std::to_string(count) +
           " files dropped, it took the first, " + std::filesystem::path(path).filename().string() + ".";
}

void onSongsDropped(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    // The file manager waits for the drop to end: the load, with its
    // dialogs, starts once it has.
    Command open;
    open.number = CMD_OPEN;
    open.song = paths.front();
    open.filesDropped = paths.size();
    QTimer::singleShot(0, qApp, [open] { handleCommand(open); });
}
