// What a run of a command-line tool (decode, encode, stretch, lyrics) needs
// around its work: the first checks of its output, the clean-up when it is
// interrupted, and a progress line. Each run works in a private run folder
// of its own (core/RunFolders.h).
//
// Threads: a run's main thread; InterruptCleanup and ProgressLine keep a
// thread of their own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/RunFolders.h"
#include "core/UserFiles.h"

// While one lives, SIGINT, SIGTERM and SIGHUP remove every unfinished path
// (core/UnfinishedPaths.h: files, or folders with their contents) and then
// end the process with that signal, as it would have ended without the
// clean-up. The signal handler only wakes a watcher thread, which does the
// removing. Made by a tool run around its work.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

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

// `text` in double quotes, as the tools name files in their messages. (Not
// named "quoted": for a std::string argument the standard library's
// std::quoted, found through the argument, would be taken instead.)
std::string inQuotes(const std::string& text);

// A message of the load, written for a box over several lines, as one line
// for a tool's stderr: its line breaks become single spaces.
std::string messageOnOneLine(const std::string& text);

// Prints "<tool>: <text>" on stderr; returns 1, a failed run's exit status.
int toolFailure(const char* tool, const std::string& text);

// The first checks of a run that turns one input file into one output file,
// made before any work: the output is not the input, it can be written
// (its OutputFile is made), and the run has its private folder.
class ToolOutputRun {
public:
    // `inputIs` names the input in the refusal of an output that is the
    // input ("the song itself"), `contents` what writing it would destroy
    // ("the song").
    ToolOutputRun(const char* tool, const std::string& input, const std::string& target, const char* inputIs,
                  const char* contents, const std::string& tempDir);

    // 0 when the run may go on; else the exit status, the reason printed.
    int refusal() const { return refusal_; }
    OutputFile& output() { return *output_; }
    // The run's private folder, ending in '/'.
    const std::string& folder() const { return run_->path(); }

private:
    int refusal_ = 0;
    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<RunFolder> run_;
};
