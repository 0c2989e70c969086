#include "core/UserFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

namespace {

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
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
    if (stat(target_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            problem_ = "not a regular file";
            return;
        }
        if (access(target_.c_str(), W_OK) != 0) {
            problem_ = systemErrorText(errno);
            return;
        }
        mode_ = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        problem_ = systemErrorText(errno);
        return;
    }
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string pattern = folder + ".cantorelle-XXXXXX.part";
    const int fd = mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        problem_ = systemErrorText(errno);
        return;
    }
    fchmod(fd, mode_);
    close(fd);
    path_ = pattern;
    addUnfinishedPath(path_);
}

OutputFile::~OutputFile()
{
    if (path_.empty() || committed_)
        return;
    unlink(path_.c_str());
    removeUnfinishedPath(path_);
}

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
        removeUnfinishedPath(path_);
        path_.clear();
        return systemErrorText(error);
    }
    committed_ = true;
    removeUnfinishedPath(path_);
    return {};
}
