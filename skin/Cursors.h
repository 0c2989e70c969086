// The cursor of the whole program while it works: the wait cursor over
// every window of the program, or none (each widget's own cursor).
//
// Threads: user-interface thread only.
#pragma once

// Shows the wait cursor; a second call while it shows changes nothing.
void showWaitCursor();

// Takes the wait cursor away (the standard arrow, or a window's own cursor,
// shows again).
void showArrowCursor();
