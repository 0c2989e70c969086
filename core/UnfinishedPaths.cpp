/*
 * Keeps a process-wide list of paths behind one mutex and hands out copies, so a caller can walk
 * its copy while other threads change the list.
 */
#include "core/UnfinishedPaths.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex pathsMutex;
std::vector<std::string> paths;

}  // namespace

void addUnfinishedPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(pathsMutex);
    paths.push_back(path);
}

void removeUnfinishedPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(pathsMutex);
    // Erases one match only: a path added twice must be removed twice. An unknown path is ignored.
    const auto found = std::find(paths.begin(), paths.end(), path);
    if (found != paths.end())
        paths.erase(found);
}

std::vector<std::string> unfinishedPaths()
{
    std::lock_guard<std::mutex> lock(pathsMutex);
    return paths;
}
