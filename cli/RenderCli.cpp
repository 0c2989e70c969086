// "cantorelle render SONG... -o FOLDER [switches]": a folder of songs in a
// new key and tempo with one line of shell, each song loaded, changed and
// saved as the window program does it.
//
// Each song renders in a child process of this same binary ("render-one",
// cli/RenderOne.cpp), since the decode, stretch and encode code keep their
// state in the one process-wide AppState; up to -j of them run at a time.
// Each child has its own run folder and writes its output beside its target,
// renamed into place only when whole. A song that fails is told and the
// others go on: exit status 0 when every song was saved, 1 when some were
// not, 2 for a wrong command line (with the usage).
//
// SIGINT, SIGTERM and SIGHUP stop the run: no song starts any more, every
// child is sent SIGTERM (on which it removes its temporary and partial files
// and ends), and those that have not ended within 5 s, or all of them at a
// second such signal, are killed. A killed child cannot clean up, so once
// every child has gone this process removes what they left, and then ends
// with the first signal.
//
// Progress goes to stderr: on a terminal one line updated four times a
// second (songs done of all, the songs under way, the time left from the
// work done so far); otherwise one line per song as it ends.
//
// Threads: the process's main thread only; the children are watched with
// poll() over their stderr pipes and a pipe the signal handler writes to.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/RenderPlan.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/RunFolders.h"
#include "core/UserFiles.h"
#include "repertoire/SongMemory.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr auto kProgressPeriod = std::chrono::milliseconds(250);
// How long a child has after SIGTERM to clean up and end before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);
// The longest wait in poll() while children run: it paces the progress line
// and the look for children that ended with their pipe still held open.
constexpr auto kPollPeriod = std::chrono::milliseconds(100);

int signalPipe[2] = {-1, -1};

// Signal handler: only tells the main loop, one byte per signal (write is
// async-signal-safe; the pipe does not block, so a flood of signals that
// fills it loses bytes, never blocks the handler).
void onStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// One song of the run.
struct Song {
    std::string path;
    std::string target;       // the output's full path; "" when refused before any work
    std::string refusal;      // why it was refused before any work
    long long bytes = 1;      // the song file's size: the work it stands for
    int pitchSemitones = 0;   // the values it renders with
    int tempoPercent = 100;
    int pitchCents = 0;
    bool finestEngine = false;
    bool keepVoice = false;
    std::string songKey;      // --remembered: the song its memory is of ("" without)
    pid_t child = -1;
    int errRead = -1;         // the child's stderr and stdout
    std::string errText;      // what the child said
    bool ended = false;
    bool succeeded = false;
    Clock::time_point started{};
    double seconds = 0;       // how long its render took, once ended
};

long long sizeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<long long>(info.st_size) : 1;
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The child's words as one line: its lines joined, the tool's prefix left out.
std::string reasonFrom(const std::string& text)
{
    std::string reason;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind("render: ", 0) == 0)
            line.erase(0, 8);
        if (!line.empty())
            reason += (reason.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    return reason.empty() ? "it ended without saying why" : reason;
}

// Starts the child that renders `song`; false (with the reason in errText)
// when it cannot be started.
bool startChild(Song& song, const std::string& program, const RenderOptions& options)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        song.errText = "cannot start its render: " + systemErrorText(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // The child starts with the signals as they were before this run took them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kStopSignals)
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::string pitch = std::to_string(song.pitchSemitones);
    const std::string tempo = std::to_string(song.tempoPercent);
    const std::string cents = std::to_string(song.pitchCents);
    const char* engine = song.finestEngine ? (song.keepVoice ? "finest-voice" : "finest") : "quick";
    const char* format = options.format == RenderFormat::Wav ? "wav" : "mp3";
    // The child works in this process's temporary folder, where the
    // leftovers of a child that had to be killed are looked for.
    const char* argv[] = {program.c_str(), "render-one", song.path.c_str(), song.target.c_str(), pitch.c_str(),
                          tempo.c_str(), format, options.force ? "1" : "0", appState.tempDir.c_str(),
                          song.songKey.c_str(), cents.c_str(), engine, nullptr};
    const int error = posix_spawn(&song.child, program.c_str(), &actions, &attributes, const_cast<char**>(argv),
                                  environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        song.child = -1;
        song.errText = "cannot start its render: " + systemErrorText(error);
        return false;
    }
    song.errRead = pipeEnds[0];
    fcntl(song.errRead, F_SETFL, O_NONBLOCK);
    return true;
}

// Reads what the child wrote so far; closes the pipe at its end.
void readChildText(Song& song)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(song.errRead, buffer, sizeof buffer);
        if (got > 0) {
            song.errText.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) {
            close(song.errRead);
            song.errRead = -1;
        }
        return;
    }
}

class RenderRun {
public:
    RenderRun(std::vector<Song> songs, const RenderOptions& options, std::string program)
        : songs_(std::move(songs)), options_(options), program_(std::move(program)),
          terminal_(isatty(STDERR_FILENO) == 1)
    {
    }

    // Renders every song; the exit status, or -signal when stopped by one.
    int run();

private:
    void startSongs();
    void collectEnded();
    void songEnded(Song& song, bool succeeded);
    void takeSignals();
    void beginStop(int signal);
    void killAll(const char* why);
    int pollTimeoutMs() const;
    bool stopping() const { return stopSignal_ != 0; }
    void showProgress(bool force);
    void clearProgress();
    int underWay() const;
    double secondsLeft() const;

    std::vector<Song> songs_;
    const RenderOptions& options_;
    std::string program_;
    bool terminal_;
    size_t next_ = 0;
    size_t endedCount_ = 0;
    size_t failedCount_ = 0;
    // The renders that ran to their end: their song bytes and seconds.
    long long doneBytes_ = 0;
    double doneSeconds_ = 0;
    Clock::time_point nextProgress_ = Clock::now();
    bool progressShown_ = false;
    // The stop: the first stop signal (0 while the run goes on), when the
    // children still there are killed, whether they have been.
    int stopSignal_ = 0;
    Clock::time_point killAt_{};
    bool killed_ = false;
    // A child ended by a signal (killed here, or by anything else) may have
    // left its run folder and its hidden part file.
    bool leftoversPossible_ = false;
};

int RenderRun::underWay() const
{
    return static_cast<int>(std::count_if(songs_.begin(), songs_.end(),
                                          [](const Song& song) { return song.child > 0 && !song.ended; }));
}

void RenderRun::startSongs()
{
    const int limit = options_.jobs;
    while (next_ < songs_.size() && underWay() < limit) {
        Song& song = songs_[next_++];
        if (!song.refusal.empty()) {
            song.errText = song.refusal;
            songEnded(song, false);
        } else if (!startChild(song, program_, options_)) {
            songEnded(song, false);
        } else {
            song.started = Clock::now();
        }
    }
}

void RenderRun::clearProgress()
{
    if (progressShown_)
        std::fputs("\r\033[K", stderr);
    progressShown_ = false;
}

void RenderRun::songEnded(Song& song, bool succeeded)
{
    song.ended = true;
    song.succeeded = succeeded;
    ++endedCount_;
    if (song.child > 0 && succeeded) {
        song.seconds = std::chrono::duration<double>(Clock::now() - song.started).count();
        doneBytes_ += song.bytes;
        doneSeconds_ += song.seconds;
    }
    if (!succeeded)
        ++failedCount_;
    if (!succeeded && stopping())
        return;  // stopped on request, not a failure of the song
    clearProgress();
    if (!succeeded)
        std::fprintf(stderr, "failed: %s: %s\n", song.path.c_str(), reasonFrom(song.errText).c_str());
    else if (!terminal_)
        std::fprintf(stderr, "done: %s\n", fileNameOf(song.target).c_str());
    std::fflush(stderr);
}

void RenderRun::collectEnded()
{
    for (Song& song : songs_) {
        if (song.child <= 0 || song.ended)
            continue;
        int status = 0;
        const pid_t got = waitpid(song.child, &status, WNOHANG);
        if (got != song.child)
            continue;
        // The child has gone: whatever it wrote is in the pipe now.
        while (song.errRead >= 0) {
            const int before = song.errRead;
            readChildText(song);
            if (song.errRead == before)
                break;  // a descendant still holds the pipe: what is there is enough
        }
        if (song.errRead >= 0) {
            close(song.errRead);
            song.errRead = -1;
        }
        const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!succeeded && WIFSIGNALED(status)) {
            song.errText += "its render ended with signal " + std::to_string(WTERMSIG(status)) + "\n";
            leftoversPossible_ = true;
        }
        songEnded(song, succeeded);
    }
}

// From the renders that ended, the seconds a song byte takes one render:
// the songs not started take that much each, those under way what they
// have not spent of it yet, all shared among the renders that run side by
// side. -1 before any render has ended.
double RenderRun::secondsLeft() const
{
    if (doneBytes_ == 0)
        return -1;
    const double perByte = doneSeconds_ / double(doneBytes_);
    double work = 0;
    size_t songsLeft = 0;
    for (const Song& song : songs_) {
        if (song.ended)
            continue;
        ++songsLeft;
        double expected = double(song.bytes) * perByte;
        if (song.child > 0)
            expected -= std::chrono::duration<double>(Clock::now() - song.started).count();
        work += std::max(0.0, expected);
    }
    const size_t sideBySide = std::min<size_t>(songsLeft, static_cast<size_t>(std::max(1, options_.jobs)));
    return sideBySide == 0 ? 0 : work / double(sideBySide);
}

void RenderRun::showProgress(bool force)
{
    if (!terminal_ || (!force && Clock::now() < nextProgress_))
        return;
    nextProgress_ = Clock::now() + kProgressPeriod;
    std::string line = "render " + std::to_string(endedCount_) + "/" + std::to_string(songs_.size()) + " done";
    std::vector<std::string> names;
    for (const Song& song : songs_)
        if (song.child > 0 && !song.ended)
            names.push_back(fileNameOf(song.path));
    if (!names.empty()) {
        line += ", under way: " + names[0];
        if (names.size() > 1)
            line += " + " + std::to_string(names.size() - 1) + " more";
    }
    if (const double left = secondsLeft(); left >= 0) {
        const long long whole = static_cast<long long>(left + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, " (%lld:%02lld left)", whole / 60, whole % 60);
        line += text;
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    progressShown_ = true;
}

// Reads the bytes the signal handler wrote: the first signal begins the
// stop, any later one kills the children at once.
void RenderRun::takeSignals()
{
    unsigned char signals[16];
    ssize_t got;
    while ((got = read(signalPipe[0], signals, sizeof signals)) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i) {
            if (!stopping())
                beginStop(signals[i]);
            else if (!killed_)
                killAll("at the second signal");
        }
    }
}

void RenderRun::beginStop(int signal)
{
    stopSignal_ = signal;
    killAt_ = Clock::now() + kStopGrace;
    clearProgress();
    if (underWay() == 0)
        return;
    for (Song& song : songs_)
        if (song.child > 0 && !song.ended)
            kill(song.child, SIGTERM);
    std::fputs("render: stopping the songs under way (a second Ctrl+C ends them at once)\n", stderr);
    std::fflush(stderr);
}

// SIGKILL to every child still there; `why` ends the line that says so.
void RenderRun::killAll(const char* why)
{
    killed_ = true;
    const int count = underWay();
    if (count == 0)
        return;
    for (Song& song : songs_)
        if (song.child > 0 && !song.ended)
            kill(song.child, SIGKILL);
    std::fprintf(stderr, "render: killed %d song%s %s\n", count, count == 1 ? "" : "s", why);
    std::fflush(stderr);
}

// Milliseconds poll() may wait: the poll period, less once the children's
// time to end runs out.
int RenderRun::pollTimeoutMs() const
{
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollPeriod);
    if (stopping() && !killed_)
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(killAt_ - Clock::now()));
    return static_cast<int>(std::max<long long>(0, wait.count()));
}

int RenderRun::run()
{
    startSongs();
    // Until every song has ended; once stopping, until no child is left.
    while (stopping() ? underWay() > 0 : endedCount_ < songs_.size()) {
        std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}};
        for (const Song& song : songs_)
            if (song.errRead >= 0 && !song.ended)
                fds.push_back({song.errRead, POLLIN, 0});
        // A child's end shows as its pipe closing, except where a descendant
        // keeps it open (or the child is stopped): the timeout bounds that
        // wait, paces the progress and keeps the time to kill.
        const int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready > 0 && (fds[0].revents & POLLIN))
            takeSignals();
        for (Song& song : songs_)
            if (song.errRead >= 0 && !song.ended)
                readChildText(song);
        collectEnded();
        if (stopping()) {
            if (!killed_ && Clock::now() >= killAt_)
                killAll("that had not ended 5 s after they were told to stop");
            continue;
        }
        startSongs();
        showProgress(false);
    }
    clearProgress();
    if (leftoversPossible_ || stopping()) {
        // A child ended by a signal had no chance to remove its run folder
        // and the hidden part file beside its output; one told to stop may
        // have removed them while its decode still wrote into the folder.
        // Both are found as the next run would find them, by their locks
        // that no live process holds any more, so the files of the runs
        // still alive (here or elsewhere) stay. Every child has been reaped:
        // its locks are free.
        removeStaleRunFolders(appState.tempDir);
        removeAbandonedPartFiles(appState.tempDir);
    }
    if (stopping())
        return -stopSignal_;
    if (terminal_)
        std::fprintf(stderr, "%zu of %zu songs saved in %s\n", songs_.size() - failedCount_, songs_.size(),
                     options_.folder.c_str());
    return failedCount_ == 0 ? 0 : 1;
}

// A song's path as the window names it when it loads the song: absolute,
// without "." and ".." steps.
std::string absoluteWindowPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The identity of an existing file as sameFile (core/UserFiles.h) compares
// it: device and inode, links followed. False when nothing is there.
bool fileIdentity(const std::string& path, std::pair<dev_t, ino_t>& identity)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// The songs with their targets; a song whose output cannot be named, is
// another song's output too, or names one of the run's songs (itself or
// another, by any spelling or link) is refused before any work. With
// -force such an output would replace a song of the run, and a song that
// comes later would then render the replacement instead of itself.
std::vector<Song> planSongs(const RenderOptions& options)
{
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;  // the first song of each file
    for (const std::string& path : options.songs) {
        std::pair<dev_t, ino_t> identity;
        if (fileIdentity(path, identity))
            inputs.emplace(identity, path);
    }
    std::vector<Song> songs;
    std::map<std::string, std::string> takenBy;
    std::unique_ptr<SongMemory> memory;
    if (options.remembered) {
        memory = std::make_unique<SongMemory>(appState.dataDir);
        if (!memory->notice().empty())
            std::fprintf(stderr, "render: %s\n", memory->notice().c_str());
    }
    for (const std::string& path : options.songs) {
        Song song;
        song.path = path;
        song.bytes = sizeOf(path);
        RenderOptions own = options;
        if (memory) {
            const auto remembered = memory->recallByPath(absoluteWindowPath(path));
            if (!remembered) {
                song.refusal = "it has no remembered values: practise it in the window first";
                songs.push_back(std::move(song));
                continue;
            }
            own.pitchSemitones = remembered->values.pitchSemitones;
            own.tempoPercent = remembered->values.tempoPercent;
            own.pitchCents = remembered->values.pitchCents;
            own.finestEngine = remembered->values.finestEngine;
            own.keepVoice = remembered->values.keepVoice;
            song.songKey = remembered->key;
        }
        song.pitchSemitones = own.pitchSemitones;
        song.tempoPercent = own.tempoPercent;
        song.pitchCents = own.pitchCents;
        song.finestEngine = own.finestEngine;
        song.keepVoice = own.keepVoice;
        std::string problem;
        const std::string name = renderOutputName(path, own, problem);
        if (!problem.empty()) {
            song.refusal = "its output name: " + problem;
            songs.push_back(std::move(song));
            continue;
        }
        song.target = options.folder + name;
        std::pair<dev_t, ino_t> identity;
        const auto named = fileIdentity(song.target, identity) ? inputs.find(identity) : inputs.end();
        if (named != inputs.end()) {
            // In the words of the tools' own check of an output that is its input.
            song.refusal = sameFile(named->second, path)
                               ? "the output " + inQuotes(song.target) +
                                     " is the song itself; writing it would destroy the song"
                               : "the output " + inQuotes(song.target) + " is the song " +
                                     inQuotes(named->second) + " of this run; writing it would destroy that song";
        } else if (const auto [at, fresh] = takenBy.emplace(song.target, path); !fresh) {
            song.refusal = inQuotes(song.target) + " is already the output of " + inQuotes(at->second);
        }
        songs.push_back(std::move(song));
    }
    return songs;
}

int wrongCommandLine(const std::string& problem)
{
    std::fprintf(stderr, "render: %s\nUsage:\n%s", problem.c_str(), renderUsage());
    return 2;
}

// Takes the stop signals for the run; the previous actions are given back.
struct StopSignals {
    struct sigaction previous[std::size(kStopSignals)];
    bool taken = false;

    StopSignals()
    {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &action, &previous[i]);
        taken = true;
    }
    ~StopSignals()
    {
        if (!taken)
            return;
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &previous[i], nullptr);
        close(signalPipe[0]);
        close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
};

}  // namespace

int runRenderCli(int argc, char** argv)
{
    RenderOptions options;
    if (const std::string problem = parseRenderOptions(argc, argv, options); !problem.empty())
        return wrongCommandLine(problem);
    if (const std::string problem = outputFolderProblem(options.folder); !problem.empty())
        return wrongCommandLine(problem);
    if (options.jobs == 0)
        options.jobs = std::max(1u, std::thread::hardware_concurrency());
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return toolFailure("render", "cannot find the program's own file to run each song");
    program[length] = '\0';

    int status;
    {
        StopSignals signals;
        if (!signals.taken)
            return toolFailure("render", "cannot watch for interrupts: " + systemErrorText(errno));
        RenderRun run(planSongs(options), options, program);
        status = run.run();
    }
    if (status < 0) {
        // End as the signal would have ended the process.
        std::fflush(stderr);
        signal(-status, SIG_DFL);
        raise(-status);
        _exit(128 - status);
    }
    return status;
}
