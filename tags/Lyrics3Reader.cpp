// The Lyrics3 v2 step of the lyric reader. The block sits in front of the
// 128-byte ID3v1 tag at the end of the song:
//   "LYRICSBEGIN" fields... size(6 decimal digits) "LYRICS200" ID3v1(128)
// where the size counts "LYRICSBEGIN" and the fields, and each field is a
// 3-letter identifier, a 5-digit decimal data size and the data.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/SongTags.h"
#include "tags/TagReader.h"

namespace {

constexpr uint64_t kId3v1Bytes = 128;
constexpr uint64_t kEndMarkerBytes = 9;   // "LYRICS200"
constexpr uint64_t kSizeDigits = 6;
constexpr uint64_t kBeginMarkerBytes = 11;  // "LYRICSBEGIN"
constexpr uint64_t kTrailerBytes = kId3v1Bytes + kEndMarkerBytes + kSizeDigits;  // 143
constexpr int kMaxFields = 20;

// A decimal number of exactly the given digits; false for any non-digit.
bool readDecimal(const uint8_t* text, size_t digits, uint64_t& value)
{
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The indications field: its first two characters as a decimal number (a
// non-digit ends the number); 10 or more means the block holds lyrics.
bool indicatesLyrics(const std::vector<uint8_t>& data)
{
    int value = 0;
    for (size_t i = 0; i < 2 && i < data.size() && data[i] >= '0' && data[i] <= '9'; ++i)
        value = value * 10 + (data[i] - '0');
    return value >= 10;
}

// The bytes [offset, offset + count) of the song; false on a short read.
// Nothing to read (a field of size 0) reads nothing: an empty vector has no
// buffer to read into.
bool readBytes(ByteSource& song, uint64_t offset, uint64_t count, std::vector<uint8_t>& out)
{
    out.resize(count);
    if (count == 0)
        return true;
    return song.readAt(offset, out.data(), count) == count;
}

enum class FieldWalk { NoLyrics, Lyrics, IndicatesNone };

// Walks the fields in [first, end): takes the first "LYR" field.
FieldWalk walkFields(ByteSource& song, uint64_t position, uint64_t end)
{
    std::vector<uint8_t> head;
    std::vector<uint8_t> data;
    for (int field = 0; field < kMaxFields && end - position >= 8; ++field) {
        uint64_t size = 0;
        if (!readBytes(song, position, 8, head) || !readDecimal(&head[3], 5, size))
            return FieldWalk::NoLyrics;
        position += 8;
        if (size > end - position)
            return FieldWalk::NoLyrics;  // a field cannot end past the block
        if (std::memcmp(head.data(), "IND", 3) == 0) {
            if (!readBytes(song, position, size, data))
                return FieldWalk::NoLyrics;
            if (!indicatesLyrics(data))
                return FieldWalk::IndicatesNone;
        } else if (std::memcmp(head.data(), "LYR", 3) == 0) {
            if (!readBytes(song, position, std::min<uint64_t>(size, kLyricsTextBytes), data))
                return FieldWalk::NoLyrics;
            // The lyrics count even when the song information file fails.
            writeSongInfoFile(data.data(), data.size());
            std::string text = lyrics3TextToUtf8(data.data(), data.size());
            text.resize(utf8PrefixLength(text, kLyricsTextBytes));
            appState.lyricsText = std::move(text);
            return FieldWalk::Lyrics;
        }
        position += size;
    }
    return FieldWalk::NoLyrics;
}

}  // namespace

int32_t readLyrics3From(ByteSource& song)
{
    setSongTagsNote("no Lyrics3 v2 block");
    const uint64_t end = song.size();
    if (end <= kTrailerBytes + kBeginMarkerBytes)
        return 0;
    std::vector<uint8_t> trailer;
    if (!readBytes(song, end - kTrailerBytes, kSizeDigits + kEndMarkerBytes, trailer))
        return 0;
    uint64_t blockSize = 0;
    if (std::memcmp(&trailer[kSizeDigits], "LYRICS200", kEndMarkerBytes) != 0 ||
        !readDecimal(trailer.data(), kSizeDigits, blockSize))
        return 0;
    const uint64_t blockEnd = end - kTrailerBytes;
    std::vector<uint8_t> begin;
    if (blockSize < kBeginMarkerBytes || blockSize > blockEnd ||
        !readBytes(song, blockEnd - blockSize, kBeginMarkerBytes, begin) ||
        std::memcmp(begin.data(), "LYRICSBEGIN", kBeginMarkerBytes) != 0) {
        setSongTagsNote("the Lyrics3 v2 block is damaged");
        return 0;
    }
    switch (walkFields(song, blockEnd - blockSize + kBeginMarkerBytes, blockEnd)) {
    case FieldWalk::IndicatesNone:
        setSongTagsNote("the Lyrics3 v2 indications say there are no lyrics");
        return 0;
    case FieldWalk::NoLyrics:
        setSongTagsNote("the Lyrics3 v2 block has no LYR field");
        return 0;
    case FieldWalk::Lyrics:
        break;
    }
    const int32_t longLines = splitLyrics();
    setSongTagsNote(longLines != 0 ? "lyrics from the Lyrics3 v2 LYR field"
                                   : "the Lyrics3 lyrics have no line longer than 2 characters");
    return longLines;
}
