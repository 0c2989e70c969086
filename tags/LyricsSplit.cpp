// Splitting appState.lyricsText into the lyric table.

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/SongTags.h"

namespace {

// Slots whose line had a time tag at the last split.
std::array<bool, kLyricSlots> timedSlots{};

// One line of the table before it is stored.
struct LyricEntry {
    std::string text;
    bool timed = false;
    uint32_t milliseconds = 0;
    uint32_t order = 0;  // where it stands in time: its own, or that of the timed line before it
    size_t source = 0;   // which line of the lyrics it comes from (a line with several times gives several)
};

// A line of the timed lyrics' own header ("[ar:Artist]", "[ti:Title]",
// "[offset:+200]"): a tag of letters, a colon and a value, and nothing
// after it. It is about the lyrics, not a line of them.
bool isHeaderTag(std::string_view line)
{
    if (line.size() < 4 || line.front() != '[' || line.back() != ']')
        return false;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon < 2 || line.find(']') != line.size() - 1)
        return false;
    return std::all_of(line.begin() + 1, line.begin() + long(colon),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The lines of the lyrics in their order: a line with several time tags
// ("[00:12][01:30]Chorus") once for each of its times; empty lines and the
// header lines of timed lyrics left out.
std::vector<LyricEntry> lyricEntries(std::string_view lyrics)
{
    std::vector<LyricEntry> entries;
    uint32_t lastTime = 0;
    size_t start = 0;
    size_t source = 0;
    while (start <= lyrics.size()) {
        const size_t lineEnd = lyrics.find_first_of("\r\n", start);
        const bool lastLine = lineEnd == std::string_view::npos;
        // The text after the last line break is a line like any other: lyrics
        // kept in a tag as one line without a break are still lyrics.
        std::string_view line = lastLine ? lyrics.substr(start) : lyrics.substr(start, lineEnd - start);
        std::vector<uint32_t> times;
        uint64_t milliseconds = 0;
        int digits = 0;
        while (const size_t tag = readLyricTimeTag(line, milliseconds, digits)) {
            times.push_back(uint32_t(std::min<uint64_t>(milliseconds, UINT32_MAX)));
            line.remove_prefix(tag);
        }
        // The whole line, however long: the window and the lyrics view wrap
        // or page it, never cut it.
        const std::string text(line);
        if (!text.empty() && !(times.empty() && isHeaderTag(line))) {
            if (times.empty())
                entries.push_back({text, false, 0, lastTime, source});
            for (const uint32_t time : times)
                entries.push_back({text, true, time, time, source});
            if (!times.empty())
                lastTime = *std::max_element(times.begin(), times.end());
        }
        ++source;
        if (lastLine)
            break;
        const bool crLf = lyrics[lineEnd] == '\r' && lineEnd + 1 < lyrics.size() && lyrics[lineEnd + 1] == '\n';
        start = lineEnd + (crLf ? 2 : 1);
    }
    return entries;
}

}  // namespace

int32_t splitLyrics()
{
    std::vector<LyricEntry> entries = lyricEntries(appState.lyricsText);
    // Timed lyrics are shown and stepped through in the order they are sung;
    // a line without a time stays after the timed line it follows.
    if (std::any_of(entries.begin(), entries.end(), [](const LyricEntry& e) { return e.timed; })) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const LyricEntry& a, const LyricEntry& b) { return a.order < b.order; });
    }
    const size_t count = std::min<size_t>(entries.size(), kLyricSlots);
    // A long line is a line of the lyrics as written: one sung at several
    // times ("[00:12][01:30]Chorus") counts once, however many slots it takes.
    std::set<size_t> longSources;
    timedSlots = {};
    for (size_t slot = 0; slot < count; ++slot) {
        if (utf8CharacterCount(entries[slot].text) > 2)
            longSources.insert(entries[slot].source);
        appState.lyricLines[slot] = std::move(entries[slot].text);
        appState.lyricTimes[slot] = entries[slot].milliseconds;
        timedSlots[slot] = entries[slot].timed;
    }
    const auto longLines = int32_t(longSources.size());
    appState.lyricLineCount = int32_t(count);
    return longLines;
}

bool lyricLineHasTime(int32_t slot)
{
    return slot >= 0 && slot < kLyricSlots && timedSlots[slot];
}
