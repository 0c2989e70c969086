#include "core/UserFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/AppState.h"
#include "core/TempFiles.h"
#include "core/UnfinishedPaths.h"

// --- Files we read -------------------------------------------------------------

std::string systemErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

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

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

void removeTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

bool writeAll(int fd, const void* bytes, size_t count)
{
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;  // a write that takes nothing: no room
            return false;
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

namespace {

// Opens `path` for reading as an input file: a regular file, opened without
// waiting on a FIFO. -1 with `problem` set otherwise.
int openRegularInput(const std::string& path, std::string& problem)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        problem = systemErrorText(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        problem = "not a regular file";
        return -1;
    }
    return fd;
}

// Copies what remains of `in` to `out`; 0 or the errno of the failure.
// A copy whose `stop` is set ends at its next block (1 MiB) with ECANCELED.
int copyContent(int in, int out, const std::atomic<bool>* stop = nullptr)
{
    std::vector<char> block(1 << 20);
    for (;;) {
        if (stop && stop->load())
            return ECANCELED;
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (!writeAll(out, block.data(), static_cast<size_t>(got)))
            return errno;
    }
}

// Closes `fd`; the first failure of a write and then the close wins.
int closeChecked(int fd, int error)
{
    if (close(fd) != 0 && error == 0)
        return errno;
    return error;
}

// Copies the regular file `from` into `to`, opened with `flags` (and `mode`
// when it is made). "" or what failed, in the system's words; `written`
// tells whether `to` was opened (and may now hold part of the copy).
std::string copyInto(const std::string& from, const std::string& to, int flags, mode_t mode, bool& written,
                     const std::atomic<bool>* stop = nullptr)
{
    written = false;
    std::string problem;
    const int in = openRegularInput(from, problem);
    if (in < 0)
        return problem;
    const int out = open(to.c_str(), flags, mode);
    if (out < 0) {
        const int error = errno;
        close(in);
        return systemErrorText(error);
    }
    written = true;
    int error = copyContent(in, out, stop);
    close(in);
    error = closeChecked(out, error);
    return error == 0 ? std::string() : systemErrorText(error);
}

}  // namespace

std::string copyFileChecked(const std::string& from, const std::string& to)
{
    bool written = false;
    const std::string failed = copyInto(from, to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600, written);
    if (!failed.empty() && written)
        unlink(to.c_str());
    return failed;
}

long long readPositionIn(const std::string& path)
{
    std::error_code error;
    const std::string realPath = std::filesystem::canonical(path, error).string();
    if (error)
        return -1;
    long long position = -1;
    DIR* listing = opendir("/proc/self/fd");
    if (!listing)
        return -1;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[PATH_MAX + 1];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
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

double readFraction(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || info.st_size <= 0)
        return -1;
    const long long position = readPositionIn(path);
    return position < 0 ? -1 : std::min(1.0, double(position) / double(info.st_size));
}

// --- Files we write for the user ------------------------------------------------

namespace {

constexpr const char* kPartNotePrefix = "part-";
constexpr int kMostLinks = 40;  // as the system's own limit on a path's links

// The file a chain of symbolic links ends at (`path` itself when it is no
// link, also when it names nothing yet); "" with ELOOP in `error` for a loop.
std::string followLinks(std::string path, int& error)
{
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::error_code failed;
        std::filesystem::path next = std::filesystem::read_symlink(path, failed);
        if (failed)
            return path;
        if (next.is_relative())
            next = std::filesystem::path(path).parent_path() / next;
        path = next.string();
    }
    error = ELOOP;
    return {};
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file ".cantorelle-XXXXXX.part" in `folder`, created with mode 0666
// so that the system applies the umask. Each name is handed to `claim`
// before a file of that name is made, so that a process killed at any
// moment leaves no part file that its note does not name. -1 with errno
// set on failure.
int createPartFile(const std::string& folder, std::string& path,
                   const std::function<void(const std::string&)>& claim)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        std::string name = folder + ".cantorelle-";
        for (unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        name += ".part";
        claim(name);
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            path = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : target_(target)
{
    if (target.empty()) {
        problem_ = "no file name";
        return;
    }
    int error = 0;
    target_ = followLinks(target, error);
    if (error != 0) {
        target_ = target;
        problem_ = systemErrorText(error);
        return;
    }
    struct stat info {};
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists) {
        if (!S_ISREG(info.st_mode)) {
            problem_ = "not a regular file";
            return;
        }
        if (access(target_.c_str(), W_OK) != 0) {
            problem_ = systemErrorText(errno);
            return;
        }
    } else if (errno != ENOENT) {
        problem_ = systemErrorText(errno);
        return;
    }
    openPartNote();
    std::string made;
    const int fd = createPartFile(folderOf(target_), made, [this](const std::string& name) {
        // The note names the file before it exists: a kill between the two
        // leaves a note without a file, which the next run simply removes.
        if (recordLock_ >= 0 && (ftruncate(recordLock_, 0) != 0 || lseek(recordLock_, 0, SEEK_SET) != 0 ||
                                  !writeAll(recordLock_, name.data(), name.size())))
            forget();
    });
    if (fd < 0) {
        problem_ = systemErrorText(errno);  // before the note's removal can change errno
        forget();
        return;
    }
    struct stat created {};
    if (exists) {
        mode_ = info.st_mode & 07777;
        fchmod(fd, mode_);
    } else if (fstat(fd, &created) == 0) {
        mode_ = created.st_mode & 07777;
    }
    close(fd);
    path_ = made;
    addUnfinishedPath(path_);
}

void OutputFile::openPartNote()
{
    const std::string& tempDir = appState.tempDir;
    if (tempDir.empty())
        return;
    std::string note = folderWithSlash(tempDir) + kPartNotePrefix + "XXXXXX.lock";
    const int fd = mkostemps(note.data(), 5, O_CLOEXEC);
    if (fd < 0)
        return;  // the file is still removed by its owner; only a kill would leave it
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        unlink(note.c_str());
        return;
    }
    record_ = note;
    recordLock_ = fd;
    addUnfinishedPath(record_);  // an interrupted tool run removes it with the file
}

void OutputFile::forget()
{
    if (!path_.empty())
        removeUnfinishedPath(path_);
    if (recordLock_ >= 0) {
        removeUnfinishedPath(record_);
        unlink(record_.c_str());
        close(recordLock_);
        recordLock_ = -1;
    }
}

void removeAbandonedPartFiles(const std::string& tempDir)
{
    if (tempDir.empty())
        return;
    const std::string dir = folderWithSlash(tempDir);
    std::vector<std::string> notes;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.rfind(kPartNotePrefix, 0) == 0)
                notes.push_back(dir + name);
        }
        closedir(listing);
    }
    for (const std::string& note : notes) {
        const int fd = open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: its output was never committed.
            char named[PATH_MAX + 1] = {};
            const ssize_t got = read(fd, named, PATH_MAX);
            const std::string part(named, got > 0 ? size_t(got) : 0);
            const size_t slash = part.rfind('/');
            const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
            struct stat info {};
            // Only what an output makes is removed, whatever the note says.
            if (name.rfind(".cantorelle-", 0) == 0 && name.size() > 5 &&
                name.compare(name.size() - 5, 5, ".part") == 0 && lstat(part.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode))
                unlink(part.c_str());
            unlink(note.c_str());
        }
        close(fd);
    }
}

OutputFile::~OutputFile()
{
    if (path_.empty() || committed_)
        return;
    unlink(path_.c_str());
    forget();
}

std::string OutputFile::discard(int error)
{
    unlink(path_.c_str());
    forget();
    path_.clear();
    return systemErrorText(error);
}

std::string OutputFile::takeFrom(const std::string& file)
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    if (rename(file.c_str(), path_.c_str()) != 0) {
        if (std::string failed = copyFrom(file); !failed.empty())
            return failed;
    }
    if (chmod(path_.c_str(), mode_) != 0)
        return systemErrorText(errno);
    return {};
}

std::string OutputFile::copyFrom(const std::string& file, const std::atomic<bool>* stop)
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    bool written = false;
    return copyInto(file, path_, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0, written, stop);
}

std::string OutputFile::write(const void* bytes, size_t count)
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    const int out = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0)
        return systemErrorText(errno);
    const int error = closeChecked(out, writeAll(out, bytes, count) ? 0 : errno);
    return error == 0 ? std::string() : systemErrorText(error);
}

std::string OutputFile::commit()
{
    if (path_.empty())
        return problem_.empty() ? std::string("no file") : problem_;
    if (committed_)
        return {};
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return discard(errno);
    const int error = closeChecked(fd, fdatasync(fd) == 0 ? 0 : errno);
    if (error != 0)
        return discard(error);
    if (rename(path_.c_str(), target_.c_str()) != 0)
        return discard(errno);
    committed_ = true;
    forget();
    // The rename itself reaches the disk with the folder.
    const std::string folder = folderOf(target_);
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return {};
}
