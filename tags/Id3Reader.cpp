// The ID3v2 step of the lyric reader: walks the frames of the tag at the start
// of the song and takes the lyrics of its "USLT" frame.
//
// Versions 2.3 and 2.4 are read (2.2 and older give no lyrics at all):
//   - v2.3 sizes are plain 32-bit numbers; v2.4 frame sizes, like the tag
//     size of every version, are syncsafe (7 bits per byte);
//   - unsynchronisation (every 0xFF 0x00 stored for 0xFF) covers the whole tag
//     after its header in v2.3 and single frames in v2.4 (the frame flag, or
//     the tag flag for all frames);
//   - v2.4 frames may carry a group byte and a data-length indicator in front
//     of their content; compressed or encrypted frames cannot be read here
//     and are skipped.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/SongTags.h"
#include "tags/TagReader.h"

namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kFrameHeaderBytes = 10;
constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;

uint32_t plain32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

uint32_t syncsafe32(const uint8_t* b)
{
    return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

// A v2.4 frame size. Some writers stored plain numbers in v2.4 tags; a byte
// with its top bit set cannot be syncsafe and shows such a size.
uint32_t frameSize24(const uint8_t* b)
{
    if ((b[0] | b[1] | b[2] | b[3]) & 0x80)
        return plain32(b);
    return syncsafe32(b);
}

// Drops the 0x00 that unsynchronisation put after every 0xFF.
void resynchronise(std::vector<uint8_t>& bytes, bool& afterFF)
{
    size_t out = 0;
    for (uint8_t b : bytes) {
        if (afterFF && b == 0x00) {
            afterFF = false;
            continue;
        }
        bytes[out++] = b;
        afterFF = b == 0xFF;
    }
    bytes.resize(out);
}

// Sequential reading of the tag body [start, end) of the song, undoing the
// tag-wide unsynchronisation of v2.3 when asked. Counts are of decoded bytes.
class TagStream {
public:
    TagStream(ByteSource& source, uint64_t start, uint64_t end, bool unsynchronised)
        : source_(source), position_(start), end_(end), unsynchronised_(unsynchronised)
    {
    }

    // Raw bytes left in the tag: an upper bound of the decoded bytes left.
    uint64_t rawLeft() const { return end_ - position_; }

    // Reads up to count decoded bytes into out (replacing its content).
    void read(std::vector<uint8_t>& out, size_t count)
    {
        out.clear();
        while (out.size() < count && position_ < end_) {
            std::vector<uint8_t> chunk(std::min<uint64_t>(count - out.size(), end_ - position_));
            const size_t got = source_.readAt(position_, chunk.data(), chunk.size());
            position_ += got;
            chunk.resize(got);
            if (unsynchronised_)
                resynchronise(chunk, afterFF_);
            out.insert(out.end(), chunk.begin(), chunk.end());
            if (got == 0) {
                position_ = end_;  // read error or file shorter than it said
                break;
            }
        }
    }

    // Passes over count decoded bytes; false when the tag ends first.
    bool skip(uint64_t count)
    {
        if (!unsynchronised_) {
            if (count > end_ - position_)
                return false;
            position_ += count;
            return true;
        }
        std::vector<uint8_t> chunk;
        while (count > 0) {
            read(chunk, std::min<uint64_t>(count, 65536));
            if (chunk.empty())
                return false;
            count -= chunk.size();
        }
        return true;
    }

private:
    ByteSource& source_;
    uint64_t position_;
    uint64_t end_;
    bool unsynchronised_;
    bool afterFF_ = false;
};

struct FrameHeader {
    char id[4];
    uint32_t size;      // bytes of content as stored in the tag stream
    uint8_t format;     // second flag byte: the flags that change the layout
};

// Takes the layout flags off a frame's stored content: group byte,
// data-length indicator, unsynchronisation. False for frames that cannot be
// read (compressed or encrypted).
bool unpackFrameContent(std::vector<uint8_t>& content, const FrameHeader& frame, int major, bool tagUnsynchronised)
{
    size_t prefix = 0;
    if (major == 3) {
        if (frame.format & 0xC0)  // compression, encryption
            return false;
        if (frame.format & 0x20)  // group byte
            prefix = 1;
    } else {
        if (frame.format & 0x0C)  // compression, encryption
            return false;
        if (frame.format & 0x40)  // group byte
            prefix += 1;
        if (frame.format & 0x01)  // data-length indicator
            prefix += 4;
    }
    if (prefix > content.size())
        return false;
    content.erase(content.begin(), content.begin() + prefix);
    if (major >= 4 && ((frame.format & 0x02) || tagUnsynchronised)) {
        bool afterFF = false;
        resynchronise(content, afterFF);
    }
    return true;
}

// Start of the lyrics in USLT content: after encoding byte, 3 language bytes
// and the zero-terminated content description (a zero 16-bit unit for UTF-16).
// content.size() when the description has no terminator.
size_t lyricsStart(const std::vector<uint8_t>& content, TagEncoding encoding)
{
    constexpr size_t kDescription = 4;
    if (encoding == TagEncoding::Latin1 || encoding == TagEncoding::Utf8) {
        for (size_t i = kDescription; i < content.size(); ++i)
            if (content[i] == 0)
                return i + 1;
        return content.size();
    }
    for (size_t i = kDescription; i + 1 < content.size(); i += 2)
        if (content[i] == 0 && content[i + 1] == 0)
            return i + 2;
    return content.size();
}

enum class UsltResult { Taken, Unreadable, NoSongInfoFile };

// One USLT frame whose content has been read. On success the song
// information file holds its raw lyric bytes and lyricsText their UTF-8 text.
UsltResult takeUsltFrame(const std::vector<uint8_t>& content)
{
    if (content.empty() || content[0] > 3)
        return UsltResult::Unreadable;
    const auto encoding = static_cast<TagEncoding>(content[0]);
    const size_t start = lyricsStart(content, encoding);
    const uint8_t* lyrics = content.data() + start;
    const size_t lyricsBytes = content.size() - start;
    if (!writeSongInfoFile(lyrics, lyricsBytes))
        return UsltResult::NoSongInfoFile;
    std::string text = tagTextToUtf8(lyrics, lyricsBytes, encoding);
    text.resize(utf8PrefixLength(text, kLyricsTextBytes));
    appState.lyricsText = std::move(text);
    return UsltResult::Taken;
}

bool readFrameHeader(TagStream& stream, int major, FrameHeader& frame, bool& padding)
{
    std::vector<uint8_t> h;
    stream.read(h, kFrameHeaderBytes);
    if (h.size() < kFrameHeaderBytes)
        return false;
    padding = h[0] == 0;
    std::memcpy(frame.id, h.data(), 4);
    frame.size = major == 3 ? plain32(&h[4]) : frameSize24(&h[4]);
    frame.format = h[9];
    return true;
}

// Skips the extended header; false when the tag ends inside it.
bool skipExtendedHeader(TagStream& stream, int major)
{
    std::vector<uint8_t> sizeBytes;
    stream.read(sizeBytes, 4);
    if (sizeBytes.size() < 4)
        return false;
    if (major == 3)
        return stream.skip(plain32(sizeBytes.data()));  // size without its own 4 bytes
    const uint32_t size = syncsafe32(sizeBytes.data());  // v2.4: counts its own 4 bytes
    return size >= 4 && stream.skip(size - 4);
}

// Walks every frame of the tag; returns whether a USLT frame was taken.
bool walkFrames(TagStream& stream, int major, bool tagUnsynchronised)
{
    // Raw bytes enough for kLyricsTextBytes of content after the layout
    // flags: a group byte, a data-length indicator and one 0x00 per 0xFF.
    constexpr size_t kUsltRawBytes = 1 + 4 + 2 * size_t(kLyricsTextBytes);
    bool found = false;
    std::vector<uint8_t> content;
    for (;;) {
        FrameHeader frame;
        bool padding = false;
        if (!readFrameHeader(stream, major, frame, padding) || padding)
            break;
        if (frame.size > stream.rawLeft())
            break;  // a frame cannot end past the tag
        if (std::memcmp(frame.id, "USLT", 4) != 0) {
            if (!stream.skip(frame.size))
                break;
            continue;
        }
        const size_t rawBytes = std::min<size_t>(frame.size, kUsltRawBytes);
        stream.read(content, rawBytes);
        if (content.size() < rawBytes || !stream.skip(frame.size - rawBytes))
            break;
        if (!unpackFrameContent(content, frame, major, tagUnsynchronised))
            continue;
        if (content.size() > size_t(kLyricsTextBytes))
            content.resize(kLyricsTextBytes);
        const UsltResult result = takeUsltFrame(content);
        if (result == UsltResult::NoSongInfoFile) {
            setSongTagsNote("the song information file cannot be created");
            break;
        }
        found = found || result == UsltResult::Taken;
    }
    return found;
}

}  // namespace

int32_t readSongTagsFrom(ByteSource& song)
{
    std::array<uint8_t, kHeaderBytes> header{};
    const size_t got = song.readAt(0, header.data(), header.size());
    if (got < 3 || std::memcmp(header.data(), "ID3", 3) != 0) {
        const int32_t result = readLyrics3From(song);
        if (result == 0 && songTagsNote() == "no Lyrics3 v2 block")
            setSongTagsNote("no ID3v2 tag and no Lyrics3 v2 block");
        return result;
    }
    if (got < kHeaderBytes) {
        setSongTagsNote("the ID3v2 tag is cut short");
        return 0;
    }
    const int major = header[3];
    if (major < 3) {
        setSongTagsNote("ID3v2." + std::to_string(major) + " tag: lyrics are not read from it");
        return 0;
    }
    const uint8_t flags = header[5];
    const uint64_t tagEnd = std::min<uint64_t>(kHeaderBytes + uint64_t(syncsafe32(&header[6])), song.size());
    const bool tagUnsynchronised = (flags & kTagUnsynchronised) != 0;
    // v2.3 unsynchronises the whole tag body; v2.4 each frame on its own.
    TagStream stream(song, kHeaderBytes, tagEnd, major == 3 && tagUnsynchronised);
    if ((flags & kTagExtendedHeader) && !skipExtendedHeader(stream, major)) {
        setSongTagsNote("the ID3v2 extended header is cut short");
        return 0;
    }
    setSongTagsNote("the ID3v2 tag has no USLT frame");
    if (walkFrames(stream, major, tagUnsynchronised)) {
        const int32_t longLines = splitLyrics();
        if (longLines != 0) {
            setSongTagsNote("lyrics from the ID3v2 USLT frame");
            return longLines;
        }
        setSongTagsNote("the USLT lyrics have no line longer than 2 characters");
    }
    const std::string id3Note = songTagsNote();
    const int32_t result = readLyrics3From(song);
    if (result == 0 && songTagsNote() == "no Lyrics3 v2 block")
        setSongTagsNote(id3Note + ", and there is no Lyrics3 v2 block");
    return result;
}
