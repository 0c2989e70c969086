// The command-line tools run as a batch user runs them: the real binary in a
// child process of the test, with its own environment, its standard output
// and error read to the end (or to a time limit).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
};

struct ToolOptions {
    std::string tmpDir{};                      // TMPDIR of the run
    std::string home{};                        // HOME and XDG_DATA_HOME's parent
    bool asNobody = false;                     // drop root for the run
    std::string smallDisk{};                   // a 64 KiB tmpfs mounted here for the child alone
    bool terminal = false;                     // stderr is a terminal
    std::function<bool()> interruptWhen{};     // SIGINT once this holds
    std::function<void(pid_t)> during{};       // called every 10 ms with the child's id while it runs
    std::chrono::seconds limit{120};           // a run still going then has hung: it is killed
};

// Exit code of a child that could not be set up (its mount or its user).
inline constexpr int kChildSetupFailed = 99;

// Runs `cantorelle args...` (at most options.limit, then it is killed and
// the test fails). With smallDisk the child gets a private mount namespace, so that
// the mount vanishes with it.
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options);
