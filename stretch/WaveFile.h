// PCM WAV files for the stretch engine: a reader that hands out the bytes of
// the data chunk in blocks and a writer that produces the canonical 44-byte
// header followed by the sample bytes.
//
// Threads: a reader or writer belongs to the thread that made it; nothing here
// is shared between threads.
//
// Every failure is raised as StretchError with one message text; the stretch
// command (StretchCommand.h) catches it and keeps the text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "WaveHeader is the byte image of a little-endian file header");

// The one error kind of the stretch engine. SoundTouch raises
// std::runtime_error, so the command catches both alike through the base.
class StretchError : public std::runtime_error {
public:
    explicit StretchError(const std::string& message) : std::runtime_error(message) {}
};

// The 44 bytes of the canonical header in file order. The writer writes this
// record as it stands; the reader fills it chunk by chunk from whatever chunks
// the file holds.
struct WaveHeader {
    char riffId[4];          // "RIFF"
    uint32_t riffSize;       // bytes of sample data + 36 (the writer's value)
    char waveId[4];          // "WAVE"
    char formatId[4];        // "fmt " once a format chunk was met
    uint32_t formatLength;   // bytes in the format chunk
    uint16_t audioFormat;    // 1 = PCM
    int16_t channels;
    uint32_t sampleRate;     // frames per second
    uint32_t byteRate;       // bytes per second
    int16_t blockAlign;      // bytes per frame
    int16_t bitsPerSample;
    char dataId[4];          // "data" once the data chunk was met
    uint32_t dataSize;       // bytes in the data chunk
};
static_assert(sizeof(WaveHeader) == 44, "WaveHeader must be the exact 44-byte file image");

// Offset of the first format field (audio format) in the header image.
inline constexpr size_t kWaveFormatFieldsOffset = 20;

class WaveReader {
public:
    // Opens and parses the file; raises StretchError when it cannot be opened,
    // is not a RIFF WAVE file or is not PCM. The file position then stands at
    // the first byte of the data chunk's contents.
    explicit WaveReader(const std::string& path);
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    int channelCount() const { return header_.channels; }
    uint32_t sampleRate() const { return header_.sampleRate; }
    int bitsPerSample() const { return header_.bitsPerSample; }
    // Bytes per frame: channels x bits per sample / 8, rounded down. Zero or
    // negative for a header that declares no (or a negative number of) channels.
    int frameBytes() const { return (channelCount() * bitsPerSample()) >> 3; }
    const WaveHeader& header() const { return header_; }

    // Copies up to maxBytes bytes of the data chunk into buffer and returns the
    // count; never reads past the data chunk. Raises StretchError on a read
    // error (as opposed to the end of the file), so that a failing disk cannot
    // keep a caller looping on empty reads.
    size_t readBytes(void* buffer, size_t maxBytes);

    // True once the whole data chunk was handed out or the file ended early.
    bool atEnd() const;

    // Starts the data chunk again from its first byte. Raises StretchError when
    // the file can no longer be positioned or parsed (a pipe, or a file that
    // changed underneath), rather than handing out nothing as if it were empty.
    void rewind();

    // Goes to byte `offset` of the data chunk (its end when the offset lies
    // past it): the next read starts there. Raises StretchError as rewind does.
    void seekData(uint32_t offset);

    // Bytes in the data chunk, as the header declares them.
    uint32_t dataBytes() const { return header_.dataSize; }

    // A file still being written, whose header holds no sizes yet: its data
    // chunk holds `bytes` from now on (also after a rewind or seek), as far
    // as its writer has come.
    void followGrowth(uint32_t bytes);

private:
    bool parseHeaders();
    bool skipBytes(uint32_t count);

    // stdio's buffer for file_; declared first so that it outlives the file.
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
    uint32_t dataConsumed_ = 0;
    bool growing_ = false;  // the data chunk's size is followGrowth's, not the header's
    uint32_t grownBytes_ = 0;
    WaveHeader header_{};
    std::string path_;
};

class WaveWriter {
public:
    // Creates (or truncates) the file and writes a header whose two sizes are
    // 0; raises StretchError when the file cannot be created or the header
    // cannot be written.
    WaveWriter(const std::string& path, uint32_t sampleRate, int bitsPerSample, int channels);
    // Finishes the header when neither close() nor abandon() was called.
    // Errors cannot be reported from here; call close() to learn of them.
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Appends count bytes unchanged; raises StretchError on a short write (a
    // full disk) and when the data would pass the 4 GiB that the 32-bit size
    // fields of a WAV header can describe.
    void writeBytes(const void* buffer, size_t count);

    // Sets both sizes in the header, writes it again and closes the file;
    // raises StretchError when any of it fails, so a short file is never
    // reported as finished.
    void close();

    // Closes the file leaving the header as it is (both sizes 0): a failed run
    // must not dress up a partial file as a complete one.
    void abandon();

    uint32_t bytesWritten() const { return bytesWritten_; }

private:
    bool writeHeader();

    // stdio's buffer for file_; declared first so that it outlives the file.
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
    WaveHeader header_{};
    uint32_t bytesWritten_ = 0;
};

// The largest data chunk a WAV header can describe: the RIFF size
// (data + 36) must still fit in 32 bits.
inline constexpr uint32_t kMaxWaveDataBytes = UINT32_MAX - 36;
