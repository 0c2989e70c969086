// Start-up, the main loop and shut-down of the window program.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

// The window program: "cantorelle" alone, or "cantorelle SONG", which loads
// SONG once start-up is done. Returns the process's exit status: 0, also for
// a second start that ends at once because the program already runs; non-zero
// when the program cannot start (no private temporary folder, no sound
// system), after saying why.
int runWindowProgram(int argc, char** argv);

// The start-up steps after the application object and the single-instance
// lock: the folders, the main window, the clean-up of stale temporary files,
// the graphs, the recording input and the 30 ms clock. Returns "" or why the
// program cannot run.
std::string startWindowProgram();

// The exit steps: stops the graphs and the clock, waits for job threads,
// restores the recording input, releases the graphs, deletes the temporary
// files and releases the skin and the window.
void shutDown();
