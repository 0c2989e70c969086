#include "stretch/WaveFile.h"

#include <algorithm>
#include <cstring>

#include "stretch/StretchTexts.h"

namespace {

// stdio buffer of a reader or writer: the command moves 4096-byte blocks,
// and one system call per 64 KiB keeps the file I/O a small part of a run.
// The buffer must be handed to setvbuf: given none, glibc keeps its own
// buffer of one file-system block (4 KiB) whatever size is asked for.
constexpr size_t kFileBufferBytes = 64 * 1024;

void giveLargeBuffer(std::FILE* file, std::unique_ptr<char[]>& buffer)
{
    buffer = std::make_unique<char[]>(kFileBufferBytes);
    std::setvbuf(file, buffer.get(), _IOFBF, kFileBufferBytes);
}

bool readExactly(std::FILE* file, void* buffer, size_t count)
{
    return std::fread(buffer, 1, count, file) == count;
}

bool labelIs(const char* label, const char (&expected)[5])
{
    return std::memcmp(label, expected, 4) == 0;
}

// A chunk label is a text of up to four characters, ending at its first zero
// byte; every character must lie between ' ' and 'z'.
bool labelIsPrintable(const char* label)
{
    for (int i = 0; i < 4 && label[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        if (c < 32 || c > 122)
            return false;
    }
    return true;
}

}  // namespace

// --- WaveReader ---------------------------------------------------------

WaveReader::WaveReader(const std::string& path) : path_(path)
{
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        throw StretchError(stretchtext::cannotOpenForReading(path));
    giveLargeBuffer(file_, buffer_);
    if (!parseHeaders()) {
        std::fclose(file_);
        file_ = nullptr;
        throw StretchError(stretchtext::corruptFile(path));
    }
    if (header_.audioFormat != 1) {
        std::fclose(file_);
        file_ = nullptr;
        throw StretchError(stretchtext::unsupportedEncoding(path));
    }
    dataConsumed_ = 0;
}

WaveReader::~WaveReader()
{
    if (file_)
        std::fclose(file_);
}

// Skips count bytes by reading them, so that a chunk running past the end of
// the file is noticed (a seek past the end would succeed).
bool WaveReader::skipBytes(uint32_t count)
{
    char scratch[4096];
    while (count > 0) {
        const size_t step = std::min<size_t>(count, sizeof scratch);
        if (!readExactly(file_, scratch, step))
            return false;
        count -= static_cast<uint32_t>(step);
    }
    return true;
}

bool WaveReader::parseHeaders()
{
    header_ = WaveHeader{};
    char* image = reinterpret_cast<char*>(&header_);
    if (!readExactly(file_, image, 12))
        return false;
    if (!labelIs(header_.riffId, "RIFF") || !labelIs(header_.waveId, "WAVE"))
        return false;

    for (;;) {
        char label[4];
        if (!readExactly(file_, label, 4) || !labelIsPrintable(label))
            return false;
        uint32_t length = 0;
        if (!readExactly(file_, &length, 4))
            return false;

        if (labelIs(label, "data")) {
            std::memcpy(header_.dataId, label, 4);
            header_.dataSize = length;
            break;
        }
        if (labelIs(label, "fmt ")) {
            std::memcpy(header_.formatId, label, 4);
            header_.formatLength = length;
            const uint32_t stored = std::min<uint32_t>(length, 16);
            if (!readExactly(file_, image + kWaveFormatFieldsOffset, stored))
                return false;
            // Extension bytes (and a pad byte) are skipped by seeking: a format
            // chunk that claims more than the file holds is caught when the
            // next label cannot be read.
            const long rest = static_cast<long>(length - stored) + static_cast<long>(length & 1u);
            if (rest > 0 && std::fseek(file_, rest, SEEK_CUR) != 0)
                return false;
            continue;
        }
        // Any other chunk. RIFF pads an odd-sized chunk with one byte that its
        // size does not count; without skipping it the next label would start
        // one byte early (a LIST chunk from a tagging tool, say).
        if (!skipBytes(length))
            return false;
        if ((length & 1u) && !skipBytes(1))
            return false;
    }
    return labelIs(header_.formatId, "fmt ") && labelIs(header_.dataId, "data");
}

size_t WaveReader::readBytes(void* buffer, size_t maxBytes)
{
    const size_t remaining = header_.dataSize - dataConsumed_;
    const size_t wanted = std::min(maxBytes, remaining);
    if (wanted == 0)
        return 0;
    const size_t got = std::fread(buffer, 1, wanted, file_);
    if (got < wanted && std::ferror(file_))
        throw StretchError(stretchtext::readFailed(path_));
    dataConsumed_ += static_cast<uint32_t>(got);
    return got;
}

bool WaveReader::atEnd() const
{
    return dataConsumed_ == header_.dataSize || std::feof(file_);
}

void WaveReader::rewind()
{
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !parseHeaders())
        throw StretchError(stretchtext::cannotRewind(path_));
    if (growing_)
        header_.dataSize = grownBytes_;
    dataConsumed_ = 0;
}

void WaveReader::followGrowth(uint32_t bytes)
{
    growing_ = true;
    grownBytes_ = header_.dataSize = std::max(bytes, dataConsumed_);
    std::clearerr(file_);  // a read that met the end before may go on now
}

void WaveReader::seekData(uint32_t offset)
{
    rewind();
    offset = std::min(offset, header_.dataSize);
    if (offset > 0 && std::fseek(file_, static_cast<long>(offset), SEEK_CUR) != 0)
        throw StretchError(stretchtext::cannotRewind(path_));
    dataConsumed_ = offset;
}

// --- WaveWriter ---------------------------------------------------------

WaveWriter::WaveWriter(const std::string& path, uint32_t sampleRate, int bitsPerSample, int channels)
{
    bytesWritten_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        throw StretchError(stretchtext::cannotOpenForWriting(path));
    giveLargeBuffer(file_, buffer_);

    std::memcpy(header_.riffId, "RIFF", 4);
    header_.riffSize = 0;
    std::memcpy(header_.waveId, "WAVE", 4);
    std::memcpy(header_.formatId, "fmt ", 4);
    header_.formatLength = 16;
    header_.audioFormat = 1;
    header_.channels = static_cast<int16_t>(channels);
    header_.sampleRate = sampleRate;
    header_.blockAlign = static_cast<int16_t>(static_cast<uint16_t>((bitsPerSample * channels) >> 3));
    header_.byteRate = static_cast<uint16_t>(header_.blockAlign) * sampleRate;
    header_.bitsPerSample = static_cast<int16_t>(bitsPerSample);
    std::memcpy(header_.dataId, "data", 4);
    header_.dataSize = 0;

    if (!writeHeader()) {
        std::fclose(file_);
        file_ = nullptr;
        throw StretchError(std::string(stretchtext::writeFailed));
    }
}

WaveWriter::~WaveWriter()
{
    if (!file_)
        return;
    header_.dataSize = bytesWritten_;
    header_.riffSize = bytesWritten_ + 36;
    writeHeader();
    std::fclose(file_);
}

// Writes the header image at offset 0 and returns to the end of the file.
// Flushed at once, so that a full disk shows here and not in a later close.
bool WaveWriter::writeHeader()
{
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(&header_, 1, sizeof header_, file_) == sizeof header_ &&
           std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
}

void WaveWriter::writeBytes(const void* buffer, size_t count)
{
    if (count > kMaxWaveDataBytes - bytesWritten_)
        throw StretchError(stretchtext::outputTooLarge());
    if (count == 0)
        return;  // nothing to append (and fwrite must not see a null buffer)
    if (std::fwrite(buffer, 1, count, file_) != count)
        throw StretchError(std::string(stretchtext::writeFailed));
    bytesWritten_ += static_cast<uint32_t>(count);
}

void WaveWriter::close()
{
    if (!file_)
        return;
    header_.dataSize = bytesWritten_;
    header_.riffSize = bytesWritten_ + 36;
    const bool headerWritten = writeHeader();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!headerWritten || !closed)
        throw StretchError(std::string(stretchtext::writeFailed));
}

void WaveWriter::abandon()
{
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
}
