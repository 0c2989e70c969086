// The main window: a frameless 307 x 94 top-level widget (or 150 % or 200 %
// of that, as the user chose in its right-click menu) that shows the
// window surface (skin/Skin.h), holds the seven owner-drawn buttons and turns
// every event into one of the program's calls: a click into handleCommand,
// keys and mouse into app/WindowInput.h, a graph event into onGraphEvent,
// the close into the end of the program.
//
// Threads: user-interface thread only.
#pragma once

class QWidget;

// Creates the main window (appState.mainWindow) with its buttons, cursors and
// position slider, at the size last chosen, centred on the primary screen.
// Returns null on failure.
QWidget* createMainWindow();

// The window size command: the main window drawn at `percent` (100, 150 or
// 200) of its own size from now on, and in later runs.
void setWindowScale(int percent);

