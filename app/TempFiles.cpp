/*
 * Finds a private folder for temporary files, names and deletes what is put there, and writes
 * output files under a passing name that becomes the target's only by a final rename. OutputFile
 * and RunFolder list what they create with InterruptCleanup and strike it off again when they
 * finish. A caught signal travels through a pipe to a watcher thread, which deletes the listed
 * paths and then ends the process by that same signal. ProgressLine works apart from all this: its
 * thread reads from /proc how far an input file has been read, so the reading code need not report
 * anything.
 */
#include "app/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/AppState.h"

// Works by name alone, so it also finds files left by an earlier run whose song names are no
// longer known. The folder must end in a slash, since names are appended to it directly.
void removeMarkedTempFiles()
{
    // An empty tempDir would make every name relative: the clean-up would
    // then delete files in whatever folder the program was started from.
    const std::string& dir = appState.tempDir;
    if (dir.empty())
        return;
    // Run folders do not depend on the marker: their locks or their age decide whether they go.
    removeStaleRunFolders(dir);
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return;
    // Collect first: deleting while the listing is open may skip entries.
    std::vector<std::string> marked;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.find(kTempMarker) != std::string::npos)
            marked.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : marked)
        unlink((dir + name).c_str());  // a folder or a busy file is passed over
}

// Deletes by the full paths held in appState and leaves those fields set. A file that was never
// written just makes unlink fail, which is ignored.
void deleteTrackFiles()
{
    for (const std::string* path : {&appState.originalWave, &appState.recordingWave, &appState.combinedWave}) {
        if (!path->empty())
            unlink(path->c_str());
    }
}

// Both paths are worked out from the tempDir and songName of this moment; they do not follow a
// later change of either.
void buildFixedFileNames()
{
    appState.recordingWave = tempFilePath(appState.tempDir + appState.songName, "_recording_qztemp.wav");
    appState.combinedWave = tempFilePath(appState.tempDir + appState.songName, "_combine_qztemp.wav");
}

// The limit counts the bytes of the last path component together with the suffix, not the whole
// path. A name that is too long loses its end while the suffix stays whole:
// "_recording_qztemp.wav" takes 21 bytes, so kMaxFileNameBytes - 21 are left for the song's name.
std::string tempFilePath(const std::string& stem, const std::string& suffix)
{
    const size_t slash = stem.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (stem.size() - nameStart + suffix.size() <= kMaxFileNameBytes)
        return stem + suffix;
    // A suffix as long as the limit leaves nothing of the name. Otherwise the byte at the cut
    // decides: for the character E2 82 AC cut before AC, both AC and 82 match 10xxxxxx and are
    // stepped over, E2 does not, so the whole character is dropped.
    size_t keep = kMaxFileNameBytes > suffix.size() ? kMaxFileNameBytes - suffix.size() : 0;
    // Never cut inside a character: back up over UTF-8 continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(stem[nameStart + keep]) & 0xC0) == 0x80)
        --keep;
    return stem.substr(0, nameStart + keep) + suffix;
}

namespace {

// A folder we may write into without another user planting links in it.
bool isPrivateFolder(const std::string& path)
{
    // lstat looks at the link itself, so a link to a folder fails the S_ISDIR test below.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    // No permission bit may be set for group or others: 0700 passes, while 0750 leaves 050 and is
    // refused.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

// Returns the folder with a trailing slash, or "" on failure. The name is fixed for each user, so
// later starts find the same folder again; one that exists already is accepted only after the
// ownership and permission check.
std::string makePrivateTempDir(const std::string& base)
{
    const std::string wanted = base + "/cantorelle-" + std::to_string(geteuid());
    if (mkdir(wanted.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (isPrivateFolder(wanted))
        return wanted + "/";
    // Someone else's folder, a link, or open to others: never use it.
    std::string pattern = wanted + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    return std::string(buffer.data()) + "/";
}

// Tries TMPDIR, or /var/tmp when that is unset or empty, and then /tmp. Trailing slashes go first,
// so that "/tmp/" counts as "/tmp" and is not tried twice; a lone "/" is kept.
std::string makePrivateTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/var/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string dir = makePrivateTempDir(base);
    if (dir.empty() && base != "/tmp")
        dir = makePrivateTempDir("/tmp");
    return dir;
}

// readlink neither ends the text with a zero nor reports that it cut it. A result that fills the
// buffer may therefore be incomplete, and the loop tries again with twice the room. The answer
// keeps its last slash: "/usr/bin/x" gives "/usr/bin/".
std::string executableFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "./";
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// --- Files we read -------------------------------------------------------------

std::string systemErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// Returns "" for a regular file that can be opened for reading, otherwise the reason. `missing`
// becomes true only for ENOENT, so a caller can tell an absent file from a forbidden one.
std::string inputFileProblem(const std::string& path, bool* missing)
{
    if (missing)
        *missing = false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (missing)
            *missing = error == ENOENT;
        return systemErrorText(error);
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular ? std::string() : std::string("not a regular file");
}

// Compares the files themselves, not the spelling of their paths, so two links to one file are
// equal. An error, such as both files missing, counts as "not the same".
bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

namespace {

// write may take fewer bytes than offered, so this goes on from where it stopped. On false, errno
// holds the reason, which copyFileChecked reads straight away.
bool writeAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;  // a write that takes nothing: no room
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// Returns "" or the reason for the failure. The two paths must name different files, because
// opening `to` empties it before the first read.
std::string copyFileChecked(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return systemErrorText(errno);
    struct stat info {};
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        return "not a regular file";
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        close(in);
        return systemErrorText(error);
    }
    std::vector<char> block(1 << 20);
    int error = 0;
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, block.data(), static_cast<size_t>(got))) {
            error = errno;
            break;
        }
    }
    close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already known.
    if (close(out) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(to.c_str());
        return systemErrorText(error);
    }
    return {};
}

// --- Files we write for the user ------------------------------------------------

OutputFile::OutputFile(const std::string& target) : target_(target)
{
    if (target.empty()) {
        problem_ = "no file name";
        return;
    }
    // A link is followed: the file it names is the one replaced.
    std::error_code error;
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const std::filesystem::path real = std::filesystem::canonical(target, error);
        if (!error)
            target_ = real.string();
    }
    // The mask can only be read by setting it, hence the second call that puts it back. With a
    // mask of 022 a new file gets 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
    if (stat(target_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            problem_ = "not a regular file";
            return;
        }
        // Replacing a file by rename needs write permission on the folder only, so without this
        // test a write-protected file would be replaced.
        if (access(target_.c_str(), W_OK) != 0) {
            problem_ = systemErrorText(errno);
            return;
        }
        mode_ = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        problem_ = systemErrorText(errno);
        return;
    }
    // The passing file lies in the target's own folder, because rename cannot cross file systems.
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string pattern = folder + ".cantorelle-XXXXXX.part";
    // The 5 is the length of ".part", which must stay behind the X's; change both together.
    const int fd = mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        problem_ = systemErrorText(errno);
        return;
    }
    // mkostemps creates the file with mode 0600, so the mode chosen above has to be set
    // explicitly.
    fchmod(fd, mode_);
    close(fd);
    path_ = pattern;
    InterruptCleanup::add(path_);
}

OutputFile::~OutputFile()
{
    if (path_.empty() || committed_)
        return;
    unlink(path_.c_str());
    InterruptCleanup::remove(path_);
}

// A rename moves the finished file without copying, but fails across file systems; then its
// content is copied and the source stays where it is. A renamed file brings its own permissions
// along, so the mode is set again afterwards.
std::string OutputFile::takeFrom(const std::string& file)
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    if (rename(file.c_str(), path_.c_str()) != 0) {
        if (std::string failed = copyFileChecked(file, path_); !failed.empty())
            return failed;
    }
    if (chmod(path_.c_str(), mode_) != 0)
        return systemErrorText(errno);
    return {};
}

// The content is forced to disk before the rename, so that a crash cannot leave the target's name
// on a file whose data was not yet written. Until the rename succeeds the old target is untouched.
// A second call after success does nothing.
std::string OutputFile::commit()
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    if (committed_)
        return {};
    int error = 0;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0)
        error = errno;
    if (fd >= 0)
        close(fd);
    if (error == 0 && rename(path_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(path_.c_str());
        InterruptCleanup::remove(path_);
        // With an empty path the destructor has nothing to delete, and a later call returns "no
        // file".
        path_.clear();
        return systemErrorText(error);
    }
    committed_ = true;
    InterruptCleanup::remove(path_);
    return {};
}

// --- Runs of the command-line tools ------------------------------------------------

namespace {

// A folder is called "new-" until its lock is held and "run-" from then on; removeStaleRunFolders
// treats the two differently.
constexpr const char* kRunPrefix = "run-";
constexpr const char* kNewRunPrefix = "new-";
constexpr const char* kRunLock = "run.lock";
constexpr auto kHalfMadeAge = std::chrono::hours(1);

std::string withSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A path that cannot be examined counts as not old, so it is kept.
bool olderThan(const std::string& path, std::chrono::seconds age)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return time(nullptr) - info.st_mtime > age.count();
}

void removeTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);  // links inside are removed, not followed
}

}  // namespace

// Tells a dead run from a live one by its lock, which the kernel drops when the process ends,
// however it ends. Folders without a lock to test are judged by age instead.
void removeStaleRunFolders(const std::string& tempDir)
{
    if (tempDir.empty())
        return;
    const std::string dir = withSlash(tempDir);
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
            if (errno == ENOENT && olderThan(folder, kHalfMadeAge))
                removeTree(folder);
            continue;
        }
        // LOCK_NB makes this fail at once while the run lives. The lock taken here is held until
        // the folder is gone.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeTree(folder);  // nobody holds it: its run is gone
        close(fd);
    }
}

// On failure path_ stays empty, which also tells the destructor that there is nothing to remove.
RunFolder::RunFolder(const std::string& tempDir)
{
    if (tempDir.empty())
        return;
    const std::string dir = withSlash(tempDir);
    removeStaleRunFolders(dir);
    // The folder gets its lock before it takes its "run-" name, so that a
    // clean-up never sees a live run's folder without a lock.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string made = dir + kNewRunPrefix + "XXXXXX";
        if (!mkdtemp(made.data()))
            return;
        const int fd = open((made + "/" + kRunLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                close(fd);
            removeTree(made);
            return;
        }
        // The six random characters are carried over: "new-a1B2c3" becomes "run-a1B2c3". If that
        // name is taken by a folder with content, the rename fails and the next attempt draws new
        // characters. The lock belongs to the open file, so it survives the rename.
        const std::string named = dir + kRunPrefix + made.substr(made.size() - 6);
        if (rename(made.c_str(), named.c_str()) == 0) {
            lockFd_ = fd;
            path_ = named + "/";
            InterruptCleanup::add(named);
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
    // The tree goes while the lock is still held, so another program's clean-up leaves this folder
    // alone meanwhile.
    const std::string folder = path_.substr(0, path_.size() - 1);
    removeTree(folder);
    InterruptCleanup::remove(folder);
    close(lockFd_);
}

// --- Interrupts ---------------------------------------------------------------------

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Guards cleanupPaths, which several threads may use. The signal handler stays away from both, as
// it must not wait for a mutex.
std::mutex cleanupMutex;
std::vector<std::string> cleanupPaths;
// The handler writes to [1] and the watcher reads from [0]; -1 means no clean-up is installed.
// There is one pipe for the process, so only one InterruptCleanup may exist at a time.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[std::size(kCleanupSignals)];

// Signal handler: only wakes the watcher (write is async-signal-safe).
void onCleanupSignal(int signal)
{
    // The handler can interrupt code that is about to read errno, so its value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    errno = saved;
}

// Sleeps until one byte arrives: 0 from the destructor means stop, anything else is the number of
// the signal caught.
void watchForSignals(int readEnd)
{
    unsigned char signal = 0;
    ssize_t got;
    while ((got = read(readEnd, &signal, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1 || signal == 0)
        return;  // the owner is done
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(cleanupMutex);
        paths = cleanupPaths;
    }
    for (const std::string& path : paths)
        removeTree(path);
    // End as the signal would have ended the process.
    struct sigaction plain {};
    // With the default action back and the signal unblocked in this thread, raise ends the process
    // so that its parent sees a death by that signal. _exit is the fallback, with 130 for SIGINT
    // (128 + 2).
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

// The pipe must exist before the handlers that write to it. A signal that comes before the watcher
// runs waits in the pipe as a byte.
InterruptCleanup::InterruptCleanup()
{
    if (pipe2(wakePipe, O_CLOEXEC) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onCleanupSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &action, &previousActions[i]);
    watcher_ = std::thread(watchForSignals, wakePipe[0]);
}

// The order matters: the old handlers return first, so that no new signal writes to the pipe, then
// the watcher is told to stop and joined, and only then are the ends closed.
InterruptCleanup::~InterruptCleanup()
{
    if (wakePipe[0] < 0)
        return;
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

void InterruptCleanup::add(const std::string& path)
{
    std::lock_guard<std::mutex> lock(cleanupMutex);
    cleanupPaths.push_back(path);
}

// Takes out one entry, spelled exactly as it was added; an unknown path is ignored.
void InterruptCleanup::remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(cleanupMutex);
    const auto found = std::find(cleanupPaths.begin(), cleanupPaths.end(), path);
    if (found != cleanupPaths.end())
        cleanupPaths.erase(found);
}

// --- Progress -------------------------------------------------------------------------

namespace {

// How far this process has read `realPath`: the largest file position of its
// descriptors open on that file; -1 when none is open.
long long readPosition(const std::string& realPath)
{
    long long position = -1;
    DIR* listing = opendir("/proc/self/fd");
    if (!listing)
        return -1;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[PATH_MAX + 1];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no closing zero, so the comparison below uses the length n. The links hold
        // resolved paths, which is why realPath must be resolved too.
        const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
        if (n <= 0 || realPath.compare(0, std::string::npos, target, static_cast<size_t>(n)) != 0)
            continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        std::string key;
        long long value = 0;
        while (info >> key >> value) {
            if (key == "pos:") {
                position = std::max(position, value);
                break;
            }
        }
    }
    closedir(listing);
    return position;
}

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

// Assumes the rest goes at the speed so far: 25% after 30 s leaves 30 * 0.75 / 0.25 = 90 s, shown
// as "1:30 left". At 0 there is no speed to judge by, so no time is given.
std::string ProgressLine::text(const std::string& label, double fraction, double seconds)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::string line = label + " " + std::to_string(static_cast<int>(fraction * 100.0)) + "%";
    if (fraction > 0.0)
        line += " (" + clockText(static_cast<long long>(seconds * (1.0 - fraction) / fraction + 0.5)) + " left)";
    return line;
}

// Starts no thread when stderr is not a terminal or the input cannot be resolved or is empty; the
// size test also keeps the division below from dividing by zero.
ProgressLine::ProgressLine(const std::string& inputPath, const std::string& label)
{
    if (!isatty(STDERR_FILENO))
        return;
    std::error_code error;
    const std::string real = std::filesystem::canonical(inputPath, error).string();
    struct stat info {};
    if (error || stat(real.c_str(), &info) != 0 || info.st_size <= 0)
        return;
    const double size = static_cast<double>(info.st_size);
    // The path, size and label are copied, since the thread outlives this constructor. It also
    // uses stop_ through `this`, so the destructor has to join it.
    thread_ = std::thread([this, real, size, label] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        // Work that ends within the first second shows nothing. After that the line is renewed
        // about four times a second, while the 50 ms sleeps let the thread notice stop_ soon.
        Clock::time_point next = start + std::chrono::seconds(1);
        bool shown = false;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Clock::now() < next)
                continue;
            next += std::chrono::milliseconds(250);
            const long long position = readPosition(real);
            if (position < 0)
                continue;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // \r returns to the start of the line and \033[K clears the rest, so a shorter text
            // leaves nothing of a longer one.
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
