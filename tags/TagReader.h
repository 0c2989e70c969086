// The tag reader over any byte source, so that the same code reads song files
// and in-memory images of them (tests, fuzzing). Same thread rule as
// SongTags.h: user-interface thread only, it writes appState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Random-access bytes of a song file. Every read is bounded by the caller's
// count and by the source's end; a short count means end of data or error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

// A song file opened for reading. Only regular files are accepted: a FIFO or
// a device named like a song must not block or stream forever.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Bytes held in memory; the caller keeps them alive.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// readSongTags and readLyrics3 after the extension test and the opening.
int32_t readSongTagsFrom(ByteSource& song);
int32_t readLyrics3From(ByteSource& song);

// Replaces the song information file with the given bytes, creating
// appState.dataDir (with its parents) when missing. False when the file cannot
// be created or fully written; a partly written file is removed.
bool writeSongInfoFile(const uint8_t* bytes, size_t count);

// Records the note that songTagsNote() returns.
void setSongTagsNote(std::string note);
