// The entry points of the lyric reader on song files, the byte sources and
// the song information file.

#include "tags/SongTags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/AppState.h"
#include "core/UserFiles.h"
#include "tags/TagReader.h"

namespace {

std::string lastNote;

// The song's extension (text after the last '.') is "mp3" or "wma", in any
// letter case.
bool hasTaggedExtension(const std::string& songPath)
{
    const size_t dot = songPath.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = songPath.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension == "mp3" || extension == "wma";
}

// Creates folder and its missing parents (mode 0700 for the ones made here).
bool makeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Shared by readSongTags and readLyrics3: the extension test and the opening.
template <typename Reader>
int32_t readSongFile(const std::string& songPath, Reader reader)
{
    if (!hasTaggedExtension(songPath)) {
        setSongTagsNote("not an MP3 or WMA file name: tags are not read");
        return 0;
    }
    FileByteSource song(songPath);
    if (!song.isOpen()) {
        setSongTagsNote("the song file cannot be opened");
        return 0;
    }
    return reader(song);
}

}  // namespace

FileByteSource::FileByteSource(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; such files are
    // refused just below.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return;
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd_);
        fd_ = -1;
        return;
    }
    size_ = uint64_t(info.st_size);
}

FileByteSource::~FileByteSource()
{
    if (fd_ >= 0)
        close(fd_);
}

size_t FileByteSource::readAt(uint64_t offset, uint8_t* buffer, size_t count)
{
    if (fd_ < 0 || offset >= size_)
        return 0;
    count = size_t(std::min<uint64_t>(count, size_ - offset));
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd_, buffer + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

size_t MemoryByteSource::readAt(uint64_t offset, uint8_t* buffer, size_t count)
{
    if (offset >= size_)
        return 0;
    count = size_t(std::min<uint64_t>(count, size_ - offset));
    std::memcpy(buffer, data_ + offset, count);
    return count;
}

int32_t readSongTags(const std::string& songPath)
{
    return readSongFile(songPath, [](ByteSource& song) { return readSongTagsFrom(song); });
}

int32_t readLyrics3(const std::string& songPath)
{
    return readSongFile(songPath, [](ByteSource& song) { return readLyrics3From(song); });
}

std::string songInfoFilePath()
{
    if (appState.dataDir.empty())
        return {};
    const bool slash = appState.dataDir.back() == '/';
    return appState.dataDir + (slash ? "songinfo.txt" : "/songinfo.txt");
}

void deleteSongInfoFile()
{
    const std::string path = songInfoFilePath();
    if (!path.empty())
        unlink(path.c_str());
}

bool writeSongInfoFile(const uint8_t* bytes, size_t count)
{
    const std::string path = songInfoFilePath();
    if (path.empty() || !makeFolders(appState.dataDir))
        return false;
    OutputFile file(path);
    if (file.write(bytes, count).empty() && file.commit().empty())
        return true;
    // No lyrics of another song may stay behind.
    unlink(path.c_str());
    return false;
}

const std::string& songTagsNote() { return lastNote; }

void setSongTagsNote(std::string note) { lastNote = std::move(note); }
