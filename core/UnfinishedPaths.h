// Paths of work that is not complete yet: the temporary file of an output
// being written (OutputFile, core/UserFiles.h) and a tool run's private
// folder (RunFolder, core/RunFolders.h). Whoever ends the process on an
// interrupt removes them first (the command-line tools' InterruptCleanup,
// cli/ToolRuns.h), so that no cut file is left behind.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

void addUnfinishedPath(const std::string& path);
void removeUnfinishedPath(const std::string& path);

// The paths registered now, oldest first.
std::vector<std::string> unfinishedPaths();
