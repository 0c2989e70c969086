/*
 * Gives a run its own work folder and clears away those of dead runs, with a file lock as the sign
 * of life. The constructor cleans up first, then makes a "new-" folder, locks it and renames it;
 * the destructor removes it. removeStaleRunFolders relies on that order: a "run-" folder whose
 * lock can be taken has no living owner, and one without a lock file is judged by its age.
 */
#include "core/RunFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/TempFiles.h"
#include "core/UnfinishedPaths.h"
#include "core/UserFiles.h"

namespace {

constexpr const char* kRunPrefix = "run-";
constexpr const char* kNewRunPrefix = "new-";
constexpr const char* kRunLock = "run.lock";
constexpr auto kHalfMadeAge = std::chrono::hours(1);

bool olderThan(const std::string& path, std::chrono::seconds age)
{
    struct stat info {};
    // A path that cannot be examined counts as not old, so the callers leave it in place.
    if (lstat(path.c_str(), &info) != 0)
        return false;
    // Strictly more: with an age of one hour, 3600 seconds is kept and 3601 is removed.
    return time(nullptr) - info.st_mtime > age.count();
}

}  // namespace

void removeStaleRunFolders(const std::string& tempDir)
{
    if (tempDir.empty())
        return;
    const std::string dir = folderWithSlash(tempDir);
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.rfind(kRunPrefix, 0) == 0 || name.rfind(kNewRunPrefix, 0) == 0)
                names.push_back(name);
        }
        closedir(listing);
    }
    for (const std::string& name : names) {
        const std::string folder = dir + name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is skipped.
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (name.rfind(kNewRunPrefix, 0) == 0) {
            // Killed between making its folder and taking its lock.
            if (olderThan(folder, kHalfMadeAge))
                removeTree(folder);
            continue;
        }
        const int fd = open((folder + "/" + kRunLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Only a missing lock file lets age decide. Another failure, such as too many open
            // files, says nothing about the owner, so the folder stays.
            if (errno == ENOENT && olderThan(folder, kHalfMadeAge))
                removeTree(folder);
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeTree(folder);  // nobody holds it: its run is gone
        close(fd);
    }
}

RunFolder::RunFolder(const std::string& tempDir)
{
    if (tempDir.empty())
        return;
    const std::string dir = folderWithSlash(tempDir);
    removeStaleRunFolders(dir);
    removeAbandonedPartFiles(dir);
    // The folder gets its lock before it takes its "run-" name, so that a
    // clean-up never sees a live run's folder without a lock.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string made = dir + kNewRunPrefix + "XXXXXX";
        if (!mkdtemp(made.data()))
            return;
        // O_CLOEXEC keeps a program started by this run from inheriting the descriptor, which
        // would hold the lock after the run has ended.
        const int fd = open((made + "/" + kRunLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                close(fd);
            removeTree(made);
            return;
        }
        // Reuses the six characters mkdtemp chose: "new-Ab12Cd" becomes "run-Ab12Cd". If the
        // rename fails, the next attempt draws new ones.
        const std::string named = dir + kRunPrefix + made.substr(made.size() - 6);
        if (rename(made.c_str(), named.c_str()) == 0) {
            lockFd_ = fd;
            path_ = named + "/";
            addUnfinishedPath(named);
            return;
        }
        close(fd);
        removeTree(made);
    }
}

RunFolder::~RunFolder()
{
    if (path_.empty())
        return;
    // The path was registered without the final slash, and removeUnfinishedPath compares whole
    // strings.
    const std::string folder = path_.substr(0, path_.size() - 1);
    removeTree(folder);
    removeUnfinishedPath(folder);
    // Closed last, so that the lock is held until the removal is over.
    close(lockFd_);
}
