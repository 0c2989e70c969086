// The command-line face of cantorelle: "cantorelle COMMAND ARGS...".
// Each tool of this folder is a function taking the arguments after the
// command's name; runCommandLine dispatches on the name.
//
// Threads: the process's main thread.
#pragma once

#include <string>

// Returns the process exit code, or -1 when argv[1] names no command.
int runCommandLine(int argc, char** argv);

// Fills the folders of appState as the program does at start-up: the private
// temporary folder, the program folder and the per-user data folder.
void prepareCommandLineState();

// The usage text listing every command.
const char* commandLineUsage();

// The commands, each in a file of its own here.
int runStretchCli(int argc, char** argv);  // StretchCli.cpp
int runLyricsCli(int argc, char** argv);   // LyricsCli.cpp
int runDecodeCli(int argc, char** argv);   // DecodeCli.cpp
int runEncodeCli(int argc, char** argv);   // EncodeCli.cpp
int runRenderCli(int argc, char** argv);   // RenderCli.cpp
int runRenderOneCli(int argc, char** argv);  // RenderOne.cpp, started by runRenderCli
int runAnalyseCli(int argc, char** argv);  // AnalyseCli.cpp
