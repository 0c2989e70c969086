// Splitting appState.lyricsText into the lyric table.

#include <array>
#include <string_view>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/SongTags.h"

namespace {

// Slots whose line had a time tag at the last split.
std::array<bool, kLyricSlots> timedSlots{};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A time tag at the start of a line: "[mm:ss]", "[mm:ss.xx]" or "[mm:ss.xxx]"
// (one to three digits of fraction are taken). Returns the length of the tag
// including its "]", 0 when the line does not start with one; seconds gets
// 60 * mm + ss, the fraction is dropped.
size_t parseTimeTag(std::string_view line, uint32_t& seconds)
{
    if (line.size() < 7 || line[0] != '[' || line[3] != ':')
        return 0;
    if (!isDigit(line[1]) || !isDigit(line[2]) || !isDigit(line[4]) || !isDigit(line[5]))
        return 0;
    size_t end = 6;
    if (line[end] == '.') {
        size_t digits = 0;
        while (end + 1 + digits < line.size() && digits < 3 && isDigit(line[end + 1 + digits]))
            ++digits;
        if (digits == 0)
            return 0;
        end += 1 + digits;
    }
    if (end >= line.size() || line[end] != ']')
        return 0;
    const uint32_t minutes = uint32_t(line[1] - '0') * 10 + uint32_t(line[2] - '0');
    seconds = 60 * minutes + uint32_t(line[4] - '0') * 10 + uint32_t(line[5] - '0');
    return end + 1;
}

// Puts one line (without its line break) into the given slot: time tag taken
// off, text cut to kLyricLineBytes on a character boundary. Returns the text
// as stored.
const std::string& storeLine(int32_t slot, std::string_view line)
{
    uint32_t seconds = 0;
    const size_t tagLength = parseTimeTag(line, seconds);
    appState.lyricTimes[slot] = seconds;
    timedSlots[slot] = tagLength != 0;
    line.remove_prefix(tagLength);

    std::string& text = appState.lyricLines[slot];
    text.assign(line.substr(0, kLyricLineBytes + 3));
    text.resize(utf8PrefixLength(text, kLyricLineBytes));
    return text;
}

}  // namespace

int32_t splitLyrics()
{
    const std::string_view lyrics = appState.lyricsText;
    appState.lyricLineCount = 0;
    int32_t longLines = 0;
    size_t start = 0;
    while (appState.lyricLineCount < kLyricSlots) {
        const int32_t slot = appState.lyricLineCount;
        const size_t lineEnd = lyrics.find_first_of("\r\n", start);
        const bool lastLine = lineEnd == std::string_view::npos;
        // The text after the last line break is a line like any other: lyrics
        // kept in a tag as one line without a break are still lyrics.
        const std::string& text =
            storeLine(slot, lastLine ? lyrics.substr(start) : lyrics.substr(start, lineEnd - start));
        if (utf8CharacterCount(text) > 2)
            ++longLines;
        if (!text.empty())
            ++appState.lyricLineCount;
        if (lastLine)
            break;
        const bool crLf = lyrics[lineEnd] == '\r' && lineEnd + 1 < lyrics.size() && lyrics[lineEnd + 1] == '\n';
        start = lineEnd + (crLf ? 2 : 1);
    }
    return longLines;
}

bool lyricLineHasTime(int32_t slot)
{
    return slot >= 0 && slot < kLyricSlots && timedSlots[slot];
}
