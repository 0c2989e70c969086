/*
 * Surrounds a tool's run with output checks, clean-up on a signal and a progress display. A caught
 * signal travels as one byte through a pipe to a watcher thread, which removes the unfinished
 * paths and ends the process. The pipe and the saved handlers are shared by the whole process, so
 * two InterruptCleanup objects must not live at once. ProgressLine polls the read position on its
 * own thread until its destructor stops it. After making a ToolOutputRun, check refusal() before
 * using output() or folder(), whose pointers may still be null.
 */
#include "cli/ToolRuns.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "core/UnfinishedPaths.h"
#include "core/UserFiles.h"

// --- Interrupts ---------------------------------------------------------------------

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// At file level because a signal handler gets no argument of ours; -1 means no clean-up is set up.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[std::size(kCleanupSignals)];

// Signal handler: only wakes the watcher (write is async-signal-safe).
void onCleanupSignal(int signal)
{
    // The handler can run between a failed call and the look at its errno, and write may change
    // errno.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    errno = saved;
}

void watchForSignals(int readEnd)
{
    unsigned char signal = 0;
    ssize_t got;
    while ((got = read(readEnd, &signal, 1)) < 0 && errno == EINTR) {
    }
    // A zero byte comes from the destructor; no signal has that number.
    if (got != 1 || signal == 0)
        return;  // the owner is done
    // Done on this thread because removing files and allocating memory are not allowed in a signal
    // handler.
    for (const std::string& path : unfinishedPaths())
        removeTree(path);
    // End as the signal would have ended the process.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    // raise sends the signal to this thread, where a blocked one would stay pending instead of
    // ending the process.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Reached only if raise returns; the status follows the shell's custom, 130 for SIGINT (2).
    _exit(128 + signal);
}

}  // namespace

InterruptCleanup::InterruptCleanup()
{
    // Without a pipe the run goes on with the signals' former handling, and the destructor has
    // nothing to undo.
    if (pipe2(wakePipe, O_CLOEXEC) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onCleanupSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls of the run resume instead of failing with EINTR while the
    // watcher works.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &action, &previousActions[i]);
    watcher_ = std::thread(watchForSignals, wakePipe[0]);
}

InterruptCleanup::~InterruptCleanup()
{
    if (wakePipe[0] < 0)
        return;
    // The old handlers come back before the pipe closes, so that a late signal does not write to a
    // closed descriptor.
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
    const unsigned char done = 0;
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &done, 1);
    if (watcher_.joinable())
        watcher_.join();
    close(wakePipe[0]);
    close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

// --- Progress -------------------------------------------------------------------------

namespace {

// 83 gives "1:23" and 3723 gives "1:02:03".
std::string clockText(long long seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string ProgressLine::text(const std::string& label, double fraction, double seconds)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::string line = label + " " + std::to_string(static_cast<int>(fraction * 100.0)) + "%";
    // The time left assumes a steady pace: 25% after 10 seconds gives 10 * 0.75 / 0.25 = 30, shown
    // as "0:30 left". At 0 there is no pace to divide by.
    if (fraction > 0.0)
        line += " (" + clockText(static_cast<long long>(seconds * (1.0 - fraction) / fraction + 0.5)) + " left)";
    return line;
}

ProgressLine::ProgressLine(const std::string& inputPath, const std::string& label)
{
    if (!isatty(STDERR_FILENO))
        return;
    std::error_code error;
    const std::string real = std::filesystem::canonical(inputPath, error).string();
    struct stat info {};
    // An empty or unreadable input starts no thread, which also keeps the division by size valid.
    if (error || stat(real.c_str(), &info) != 0 || info.st_size <= 0)
        return;
    const double size = static_cast<double>(info.st_size);
    thread_ = std::thread([this, real, size, label] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start + std::chrono::seconds(1);
        bool shown = false;
        while (!stop_) {
            // Short sleeps let the destructor's join return soon, though the line is redrawn just
            // every 250 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Clock::now() < next)
                continue;
            next += std::chrono::milliseconds(250);
            const long long position = readPositionIn(real);
            if (position < 0)
                continue;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Returning to the line's start and clearing to its end leaves no remains of a longer
            // text.
            std::fprintf(stderr, "\r%s\033[K", text(label, position / size, seconds).c_str());
            shown = true;
        }
        if (shown)
            std::fputs("\r\033[K", stderr);
    });
}

ProgressLine::~ProgressLine()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// --- The first checks -------------------------------------------------------------------

std::string inQuotes(const std::string& text)
{
    return '"' + text + '"';
}

std::string messageOnOneLine(const std::string& text)
{
    // A break after a space, or at the start, adds nothing: "a\n\nb" becomes "a b".
    std::string line;
    for (char c : text) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

int toolFailure(const char* tool, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", tool, text.c_str());
    return 1;
}

ToolOutputRun::ToolOutputRun(const char* tool, const std::string& input, const std::string& target,
                             const char* inputIs, const char* contents, const std::string& tempDir)
{
    // Compared before the OutputFile is made, so a refusal here leaves the input untouched.
    if (sameFile(input, target)) {
        refusal_ = toolFailure(tool, "the output " + inQuotes(target) + " is " + inputIs + "; writing it would destroy " +
                                         contents);
        return;
    }
    output_ = std::make_unique<OutputFile>(target);
    if (!output_->problem().empty()) {
        refusal_ = toolFailure(tool, "cannot write " + inQuotes(target) + ": " + output_->problem());
        return;
    }
    run_ = std::make_unique<RunFolder>(tempDir);
    if (run_->path().empty())
        refusal_ = toolFailure(tool, "no private temporary folder");
}
