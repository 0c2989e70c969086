// What a run of a command-line tool (decode, encode, stretch, lyrics) needs
// around its work: a private folder, the clean-up when it is interrupted, and
// a progress line.
//
// Runs may go on beside each other and beside the window program, so none of
// them works in tempDir itself. Each run makes a private run folder, tempDir
// + "run-XXXXXX/" (RunFolder), and points its temporary files there; the
// window program's clean-up is not recursive and so never touches a running
// tool's files. A run holds a lock (flock) on the file "run.lock" inside its
// folder for as long as it lives; the lock goes with the process however it
// ends. A folder whose lock can be taken belongs to a run that was killed,
// and every later run (and the window program's clean-up) removes it with
// everything in it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

// A tool run's private folder tempDir + "run-XXXXXX/" (mode 0700), locked
// for the life of the object and removed with everything in it at the end,
// or when the run is interrupted (InterruptCleanup). Making one first removes
// the folders of killed runs.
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

// While one lives, SIGINT, SIGTERM and SIGHUP remove every path registered
// with it (files, or folders with their contents) and then end the process
// with that signal, as it would have ended without the clean-up. The signal
// handler only wakes a watcher thread, which does the removing. Made by a
// tool run around its work; OutputFile and RunFolder register their paths.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // Any thread. Paths added while no InterruptCleanup lives are kept too
    // and honoured once one is made.
    static void add(const std::string& path);
    static void remove(const std::string& path);

private:
    std::thread watcher_;
};

// A progress line on stderr for a tool run: after the first second, and only
// when stderr is a terminal, "\r<label> 42% (1:23 left)" four times a second,
// from how far this process has read the input file (its file position, as
// /proc/self/fdinfo shows it); cleared when the object goes.
class ProgressLine {
public:
    ProgressLine(const std::string& inputPath, const std::string& label);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The text shown for a fraction done after `seconds` (for tests).
    static std::string text(const std::string& label, double fraction, double seconds);

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
