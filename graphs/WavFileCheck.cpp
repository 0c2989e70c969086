/*
 * Walks the chunks of a RIFF file with reads at explicit offsets and gathers the format fields and
 * the place of the sample data into a WavLayout. The first failure ends the walk and leaves its
 * reason in the layout's problem text, which later steps test before they use other fields.
 * inspectWav runs the walk and then judges the collected values; wavReadableAsIs only looks at a
 * finished layout and touches no file.
 */
#include "graphs/WavFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/UserFiles.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kFormatFieldsBytes = 16;
constexpr uint32_t kExtensibleBytes = 40;  // with the sub-format GUID
constexpr int kMaxChunks = 1000;           // a header of junk chunks ends here

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches a sign bit.
// Bytes 44 AC 00 00 (hex) give 44100 on a host of any byte order.
uint32_t le32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

class File {
public:
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; readWavHeader then
    // refuses it as not a regular file.
    explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }
    // Exactly count bytes at offset, or false.
    bool readAt(uint64_t offset, void* buffer, size_t count) const
    {
        // pread may deliver less than asked, so the loop continues from what has arrived. End of
        // file (0) counts as failure, and the buffer may then be partly filled.
        size_t done = 0;
        while (done < count) {
            const ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, count - done,
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// The format chunk's fields; false (with problem set) when it cannot serve.
bool readFormat(const File& file, uint64_t at, uint32_t length, WavLayout& layout)
{
    if (length < kFormatFieldsBytes) {
        layout.problem = "its format chunk is too short";
        return false;
    }
    uint8_t fields[kExtensibleBytes] = {};
    // A length of 18 reads just the 16 common bytes; the caller skips the rest by the chunk's
    // declared length.
    const uint32_t wanted = length >= kExtensibleBytes ? kExtensibleBytes : kFormatFieldsBytes;
    if (!file.readAt(at, fields, wanted)) {
        layout.problem = "its header is cut short";
        return false;
    }
    layout.formatTag = le16(fields);
    layout.channels = le16(fields + 2);
    layout.sampleRate = le32(fields + 4);
    layout.blockAlign = le16(fields + 12);
    layout.bitsPerSample = le16(fields + 14);
    if (layout.formatTag == kFormatExtensible) {
        layout.extensible = true;
        // The tag is the first two bytes of the GUID at offset 24. A chunk too short to hold it
        // gives 0, which checkFormat refuses.
        layout.formatTag = wanted == kExtensibleBytes ? le16(fields + 24) : 0;  // the sub-format's tag
    }
    return true;
}

std::string checkFormat(const WavLayout& layout)
{
    if (layout.formatTag != kFormatPcm && layout.formatTag != kFormatFloat)
        return "it uses an encoding other than PCM or float samples";
    if (layout.channels == 0)
        return "it declares no channels";
    if (layout.bitsPerSample == 0 || layout.bitsPerSample > 64)
        return "it declares a sample width of " + std::to_string(layout.bitsPerSample) + " bits";
    // Widths round up to whole bytes: 24-bit stereo needs 2 * ((24 + 7) / 8) = 6. With zero
    // channels and widths refused above, a passing blockAlign is at least 1.
    if (layout.blockAlign != layout.channels * ((layout.bitsPerSample + 7) / 8))
        return "its frame size does not fit its channels and sample width";
    if (layout.sampleRate < kLowestSampleRate || layout.sampleRate > kHighestSampleRate)
        return "its sample rate of " + std::to_string(layout.sampleRate) + " Hz is outside " +
               std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) + " Hz";
    return {};
}

}  // namespace

WavLayout readWavHeader(const std::string& path)
{
    WavLayout layout;
    File file(path);
    struct stat info {};
    if (file.fd() < 0 || fstat(file.fd(), &info) != 0) {
        layout.problem = systemErrorText(errno);
        return layout;
    }
    if (!S_ISREG(info.st_mode)) {
        layout.problem = "not a regular file";
        return layout;
    }
    layout.fileBytes = static_cast<uint64_t>(info.st_size);
    uint8_t head[12];
    // The RIFF size in bytes 4 to 7 is not examined, so a header left with size 0 still passes.
    if (!file.readAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        layout.problem = "it is not a RIFF WAVE file";
        return layout;
    }
    bool haveFormat = false;
    uint64_t at = sizeof head;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint8_t label[8];
        if (!file.readAt(at, label, sizeof label)) {
            layout.problem = haveFormat ? "it has no data chunk" : "its header is cut short";
            return layout;
        }
        const uint32_t length = le32(label + 4);
        at += sizeof label;
        if (std::memcmp(label, "data", 4) == 0) {
            if (!haveFormat) {
                layout.problem = "it has no format chunk before its data";
                return layout;
            }
            layout.dataOffset = at;
            // Kept as declared, even when it runs past the end of the file; dataWhole and
            // soundBytes settle that later.
            layout.dataBytes = length;
            return layout;
        }
        if (std::memcmp(label, "fmt ", 4) == 0) {
            if (!readFormat(file, at, length, layout))
                return layout;
            haveFormat = true;
        }
        // Widened to 64 bits so that a length of 0xFFFFFFFF plus its pad byte cannot wrap to 0 and
        // stall the walk.
        at += uint64_t{length} + (length & 1u);  // RIFF pads odd chunks
    }
    layout.problem = "it has no data chunk";
    return layout;
}

WavLayout inspectWav(const std::string& path)
{
    WavLayout layout = readWavHeader(path);
    if (!layout.problem.empty())
        return layout;
    layout.problem = checkFormat(layout);
    // The offset is compared first because soundBytes subtracts it from the file size, unsigned.
    // Less than one whole frame counts as no sound: 3 bytes with a blockAlign of 4.
    if (layout.problem.empty() && (layout.dataOffset > layout.fileBytes || layout.soundBytes() < layout.blockAlign))
        layout.problem = "it holds no sound";
    return layout;
}

bool wavReadableAsIs(const WavLayout& layout)
{
    // Extensible files need their own test, since their formatTag already holds the sub-format's
    // 1. A cut-off data chunk can pass inspectWav but fails dataWhole here.
    return layout.problem.empty() && !layout.extensible && layout.formatTag == kFormatPcm &&
           layout.bitsPerSample == 16 && (layout.channels == 1 || layout.channels == 2) && layout.dataWhole();
}
