// The skin: the main window's face, drawn by the program.
//
// The main window owns no pixels of its own: every drawing step (the paint,
// the clock, the text line, the slider) draws into one surface, a QImage of
// 307 x 94 logical pixels at the screen's device pixel ratio, and then tells
// the window which rectangle changed; the window's paint event only copies
// the surface. A paint request of the window (paintMainWindow) redraws the
// whole face; the first one reads the skin bitmaps from "images/".
//
// Threads: user-interface thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>
#include <string>

class QPainter;
class QCursor;
class QIcon;

// The window's client size, in logical pixels.
inline constexpr int kWindowWidth = 307;
inline constexpr int kWindowHeight = 94;

// The sizes the main window can be drawn at, in percent of its own
// 307 x 94: the face is drawn larger (text and lines at the finer size, the
// skin's images from its set drawn at twice the size, images/2x/), not
// blown up from the small one. Face coordinates stay those of 307 x 94
// whatever the size; the window maps them (faceToWindow, windowToFace).
inline constexpr int kFaceScales[] = {100, 150, 200};

// Draws the face at `percent` of its size from the next createWindowSurface
// on (a size not in kFaceScales counts as 100); the skin's images are read
// again for it at the next paint when it needs the other set.
void setFaceScale(int percent);
int faceScale();

// A face rectangle or point in the window's own (logical) pixels at the
// face's scale, and a window point in face coordinates.
QRect faceToWindow(const QRect& faceRect);
QPoint windowToFace(const QPoint& windowPoint);

// Makes the window surface (appState.skin) for a screen of the given device
// pixel ratio, at the face's scale. `changed` is called with the face
// rectangle after every drawing step that changed the surface; the window
// repaints that part from the surface.
void createWindowSurface(qreal devicePixelRatio, std::function<void(const QRect&)> changed);

// The surface to copy onto the window (307 x 94 face pixels, at the
// screen's ratio times the face's scale); a null image before
// createWindowSurface.
const QImage& windowSurface();

// The window's paint: the first call loads the skin bitmaps and sets up the
// position slider; every call then draws the whole face into the surface.
void paintMainWindow();

// Asks for a repaint of `rect` (face pixels) of the main window:
// its next paint redraws the whole face from the skin (paintPendingFace)
// and shows `rect` of it.
void invalidateWindow(const QRect& rect = QRect(0, 0, kWindowWidth, kWindowHeight));

// The main window's paint event, before it copies the surface: redraws the
// face when a repaint was asked for since the last one, and at the first
// paint of a new surface.
void paintPendingFace();

// Draws owner-drawn button `button` (its command number: 0 close, 1
// minimise, 2 play, 6 save, 7 help, 8 load, 10 pitch and tempo) in its
// pressed or normal image, into `rect` (the button's own rectangle, in face
// pixels) of `painter`.
void drawSkinButton(QPainter& painter, int button, bool pressed, const QRect& rect);

// Releases the bitmaps, the slider surfaces and the window surface (exit).
void releaseSkin();

// The program's two cursors and its icon, from the program's data files.
// The cursors: the pointing hand, shown over the active areas (hot spot
// 5,1), and the no-lyrics sign, shown over the text line when the song has
// no lyrics (hot spot 0,0).
QCursor loadActiveCursor();
QCursor loadTextLineCursor();
QIcon programIcon();

// Where a read-only program file is found (relative names such as
// "images/close1.bmp", "start.wav", "cantorelle.html"): the current folder
// first when `currentFolderFirst`, then beside the program (programDir), then
// the installed data folder. Returns the first path that exists, else
// `relative` itself.
std::string findProgramFile(const std::string& relative, bool currentFolderFirst = true);
