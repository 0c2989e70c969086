/*
 * Forks a child that runs the program with its own arguments and environment, while the parent
 * collects stdout and stderr until both end or the time limit passes. Mounting and dropping root
 * happen between fork and execve, so they affect the child alone. The parent then reaps the child
 * and turns its wait status into an exit code or a signal.
 */
#include "tests/cli/ToolProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {


}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options)
{
    std::vector<std::string> argStrings{CANTORELLE_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // These pointers lead into argStrings, which must not change again before execve.
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Built afresh instead of inherited, so the caller's own HOME or locale cannot sway a run.
    std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "TMPDIR=" + options.tmpDir,
                                           "HOME=" + options.home, "XDG_DATA_HOME=" + options.home + "/data",
                                           "LANG=C.UTF-8"};
    // A sanitizer build's program gets the sanitizer options of the tests
    // (the leak and thread suppressions among them).
    for (const char* name : {"LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* options = std::getenv(name))
            envStrings.push_back(std::string(name) + "=" + options);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    int terminal = -1, terminalChild = -1;
    EXPECT_EQ(pipe(outPipe), 0);
    if (options.terminal)
        EXPECT_EQ(openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr), 0);
    else
        EXPECT_EQ(pipe(errPipe), 0);
    const int errRead = options.terminal ? terminal : errPipe[0];
    const int errWrite = options.terminal ? terminalChild : errPipe[1];
    const std::string disk = options.smallDisk;
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errWrite, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // Mounting needs root, so it comes before the ids are dropped. MS_PRIVATE keeps the tmpfs
        // from spreading to the parent's mounts.
        if (!disk.empty() &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0))
            _exit(kChildSetupFailed);
        // Groups go first: once the user id is given up, the process may no longer change them.
        if (options.asNobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                 setresuid(65534, 65534, 65534) != 0))
            _exit(kChildSetupFailed);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // While the parent holds a write end open, reading that stream would never reach its end.
    close(outPipe[1]);
    close(errWrite);
    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    bool interrupted = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    int openCount = 2;
    while (openCount > 0 && std::chrono::steady_clock::now() < deadline) {
        if (options.interruptWhen && !interrupted && options.interruptWhen()) {
            kill(child, SIGINT);
            interrupted = true;
        }
        if (options.during)
            options.during(child);
        // The 10 ms timeout lets a silent child still be checked against the deadline and
        // interruptWhen.
        if (poll(fds, 2, 10) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {  // a terminal whose writer is gone reads EIO
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream keeps its index and the
                // closing loop below passes over this one.
                fds[i].fd = -1;
                --openCount;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(got));
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    if (openCount > 0)
        kill(child, SIGKILL);  // over its limit: the wait below must end
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(openCount, 0) << "the tool ran past " << options.limit.count() << " s";
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}
