// The help window: the help file "cantorelle.HLP" beside the program (HTML),
// shown in a small window of the program.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

class QWidget;

// The help file's name beside the program.
inline constexpr const char* kHelpFileName = "cantorelle.HLP";

// Opens the help window, or brings it to the front; a missing help file is
// said so in the window.
void showHelp();

// The help window while it is open, or null (for tests).
QWidget* helpWindow();
