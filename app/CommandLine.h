// The command-line face of cantorelle: "cantorelle COMMAND ARGS...".
// Each subsystem provides its command as a function taking the arguments
// after the command's name; runCommandLine dispatches on the name.
#pragma once

#include <string>

// Returns the process exit code, or -1 when argv[1] names no command.
int runCommandLine(int argc, char** argv);

// Fills the folders of appState as the program does at start-up: the private
// temporary folder, the program folder and the per-user data folder.
void prepareCommandLineState();

// The per-user data folder (QStandardPaths::AppDataLocation for "cantorelle"),
// ending in '/'. It is created by whoever writes into it.
std::string userDataFolder();

// The usage text listing every command.
const char* commandLineUsage();

// The commands, defined by their subsystems.
int runStretchCli(int argc, char** argv);  // stretch/StretchCli.cpp
int runLyricsCli(int argc, char** argv);   // tags/LyricsCli.cpp
int runDecodeCli(int argc, char** argv);   // graphs/DecodeCli.cpp
int runEncodeCli(int argc, char** argv);   // graphs/EncodeCli.cpp
