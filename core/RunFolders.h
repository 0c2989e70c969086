// Private work folders inside the temporary folder, one per command-line
// tool run (decode, encode, stretch, lyrics).
//
// Runs may go on beside each other and beside the window program, so none of
// them works in tempDir itself. Each run makes a private run folder, tempDir
// + "run-XXXXXX/" (RunFolder), and points its temporary files there; the
// window program's clean-up of marked files is not recursive and so never
// touches a running tool's files. A run holds a lock (flock) on the file
// "run.lock" inside its folder for as long as it lives; the lock goes with
// the process however it ends. A folder whose lock can be taken belongs to a
// run that was killed, and every later run (and the window program's
// clean-up) removes it with everything in it.
//
// Threads: any thread; a RunFolder is used by the thread that made it.
#pragma once

#include <string>

// A tool run's private folder tempDir + "run-XXXXXX/" (mode 0700), locked
// for the life of the object and removed with everything in it at the end;
// while it lives it is an unfinished path (core/UnfinishedPaths.h), removed
// when the run is interrupted. Making one first removes the folders of
// killed runs and the files their outputs left (removeAbandonedPartFiles).
class RunFolder {
public:
    explicit RunFolder(const std::string& tempDir);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // The folder, ending in '/'; "" when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lockFd_ = -1;
};

// Removes the run folders in tempDir whose lock no live run holds (runs that
// were killed), and half-made ones more than an hour old.
void removeStaleRunFolders(const std::string& tempDir);
