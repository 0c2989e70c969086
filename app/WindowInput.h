// The user's direct input on the main window (not on its buttons): the
// arrow keys step through the lyric lines, the top strip moves the window,
// the approach to the pitch and tempo button plays "start.wav", the position
// slider is clicked and dragged to seek, the cursor changes over the
// window's active areas, and a song dropped on the window loads. The main window's event handlers call these with
// client coordinates.
//
// Threads: user-interface thread only.
#pragma once

#include <string>
#include <vector>

class QKeyEvent;

// A key was released (a Qt::Key value): the arrow keys step through the
// lyric lines (jobs/LyricsFollow.h).
void onKeyUp(int key);

// A key was pressed (a Qt::Key value), with Ctrl or Shift held or not:
// Space pauses and plays on, + and - transpose by a semitone, [ and ] mark
// the practice loop's start and end and \ clears it, M sets a marker at the
// place heard and Shift+M removes the nearest one, 1..9 go to the markers,
// Home goes to the start, Escape cancels the change that renders, L opens or
// closes the lyrics view, Ctrl+O loads, Ctrl+S saves, Ctrl+P opens the pitch
// and tempo dialog. Returns whether the key was one of these.
bool onKeyDown(int key, bool control, bool shift = false);

// A key event of a window that takes the main window's keys (the main
// window, the lyrics view): onKeyDown / onKeyUp, a held key repeating no
// command (a transposition a semitone per repeat would run away).
// takeKeyPress returns whether the key gave a command; the window passes
// on one that did not.
bool takeKeyPress(const QKeyEvent& event);
void takeKeyRelease(const QKeyEvent& event);

// The left button went down / the mouse moved / the left button went up, at
// client point (x, y). Moves are delivered also without a button held.
void onMouseDown(int x, int y);
void onMouseMove(int x, int y);
void onMouseUp(int x, int y);

// The mouse left the window's own area (over a button or outside).
void onMouseLeave();

// What the window says when `count` files were dropped on it at once and
// it took the first, `path`: "Cantorelle loads one song at a time: of the 3
// files dropped, it took the first, song.mp3."
std::string oneSongAtATimeText(size_t count, const std::string& path);

// Files were dropped on the window (local paths, in their order): the first
// loads through the load command's steps (the question about an unsaved
// change first), once the drop has ended; when there were several, the
// window then says that it took the first.
void onSongsDropped(const std::vector<std::string>& paths);
