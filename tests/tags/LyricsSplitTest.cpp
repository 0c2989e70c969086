// Splitting lyricsText into the lyric table, and the text conversions the
// reader feeds it with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/SongTags.h"

namespace {

class LyricsSplitTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppState(); }
    void TearDown() override { resetAppState(); }

    int32_t split(const std::string& text)
    {
        appState.lyricsText = text;
        return splitLyrics();
    }
    std::vector<std::string> countedLines() const
    {
        return {appState.lyricLines.begin(), appState.lyricLines.begin() + appState.lyricLineCount};
    }
};

TEST_F(LyricsSplitTest, TimedLinesGetTheirStartTimes)
{
    EXPECT_EQ(split("[00:12]Hello\r\n[00:15]World\r\n"), 2);
    EXPECT_EQ(appState.lyricLineCount, 2);
    EXPECT_EQ(appState.lyricLines[0], "Hello");
    EXPECT_EQ(appState.lyricLines[1], "World");
    EXPECT_EQ(appState.lyricTimes[0], 12000u);
    EXPECT_EQ(appState.lyricTimes[1], 15000u);
    EXPECT_TRUE(lyricLineHasTime(0));
}

struct LastLineCase {
    const char* lyrics;
    int32_t longLines;
    std::vector<std::string> lines;
};

// The text after the last line break counts like any other line, so lyrics
// stored in a tag as one line without a break are lyrics all the same; an
// empty rest (lyrics ending in a break) adds nothing.
TEST_F(LyricsSplitTest, LastLineWithoutBreakCountsLikeAnyOther)
{
    const LastLineCase cases[] = {
        {"Hi\r\nThere", 1, {"Hi", "There"}},
        {"One line of lyrics, never broken", 1, {"One line of lyrics, never broken"}},
        {"[00:09]Only timed", 1, {"Only timed"}},
        {"Hi\r\nYo", 0, {"Hi", "Yo"}},  // two characters each: not long
        {"Ends\r\nin a break\r\n", 2, {"Ends", "in a break"}},
        {"", 0, {}},
    };
    for (const LastLineCase& c : cases) {
        SCOPED_TRACE(c.lyrics);
        EXPECT_EQ(split(c.lyrics), c.longLines);
        EXPECT_EQ(countedLines(), c.lines);
    }
    split("[00:09]Only timed");
    EXPECT_EQ(appState.lyricTimes[0], 9000u);
    EXPECT_TRUE(lyricLineHasTime(0));
}

// A full table ends the split, also when the last line has no break.
TEST_F(LyricsSplitTest, LastLineBeyondAFullTableIsDropped)
{
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "Line " + std::to_string(i) + "\n";
    EXPECT_EQ(split(text + "Line 101"), 100);
    EXPECT_EQ(appState.lyricLines[99], "Line 100");
}

// Every line-end convention splits the same lyrics into the same table; the
// first letter of a line after a lone CR is kept.
TEST_F(LyricsSplitTest, CrLfLfAndCrAloneAllEndLines)
{
    const std::vector<std::string> expected = {"First line", "Second line", "Third"};
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CRLF");
        EXPECT_EQ(split("First line" + eol + "Second line" + eol + eol + "Third" + eol), 3);
        EXPECT_EQ(countedLines(), expected);
    }
    // Mixed in one text, as pasted lyrics often are.
    EXPECT_EQ(split("one\ntwo\r\nthree\rfour\n"), 4);
    EXPECT_EQ(countedLines(), (std::vector<std::string>{"one", "two", "three", "four"}));
}

struct TimeTagCase {
    const char* line;
    const char* text;
    bool timed;
    uint32_t milliseconds;
};

TEST_F(LyricsSplitTest, TimeTagForms)
{
    const TimeTagCase cases[] = {
        {"[01:02]Text", "Text", true, 62000},
        {"[01:02.34]Text", "Text", true, 62340},    // hundredths kept
        {"[01:02.345]Text", "Text", true, 62345},   // thousandths kept
        {"[99:59]Late", "Late", true, (99 * 60 + 59) * 1000},
        {"[120:00]Very late", "Very late", true, 120 * 60 * 1000},
        {"[00:00]Start", "Start", true, 0},
        {"[1:02]Text", "[1:02]Text", false, 0},    // not two digits
        {"[ab:cd]Text", "[ab:cd]Text", false, 0},  // not digits
        {"[01:02.]Text", "[01:02.]Text", false, 0},
        {"[01:02.3456]Text", "[01:02.3456]Text", false, 0},
        {"Text [01:02]", "Text [01:02]", false, 0},  // only at the start of a line
    };
    for (const TimeTagCase& c : cases) {
        SCOPED_TRACE(c.line);
        appState.lyricTimes[0] = 777;  // left from an earlier song
        split(std::string(c.line) + "\n");
        EXPECT_EQ(appState.lyricLines[0], c.text);
        EXPECT_EQ(lyricLineHasTime(0), c.timed);
        EXPECT_EQ(appState.lyricTimes[0], c.milliseconds);
    }
}

TEST_F(LyricsSplitTest, TagFollowedByLineEndGivesAnEmptyLineThatIsNotCounted)
{
    EXPECT_EQ(split("[00:05]\r\n[00:07]Words\r\nUntimed\r\n"), 2);
    EXPECT_EQ(countedLines(), (std::vector<std::string>{"Words", "Untimed"}));
    EXPECT_EQ(appState.lyricTimes[0], 7000u);
    EXPECT_FALSE(lyricLineHasTime(1));
    EXPECT_EQ(appState.lyricTimes[1], 0u);
}

// A line sung several times carries a time tag for each ("[00:12][01:30]");
// it shows at each of them, and timed lyrics go in the order they are sung.
// The header lines of timed lyrics ("[ar:Artist]") are no lines of them.
TEST_F(LyricsSplitTest, ALineWithSeveralTimesShowsAtEachInTheOrderSung)
{
    // Four lines of lyrics: the chorus, sung twice, counts once.
    EXPECT_EQ(split("[ti:A Song]\r\n[ar:Someone]\r\n[00:12][01:30.5]Chorus\r\n[00:20]Verse\r\nand on\r\n"
                    "[01:00]Bridge\r\n"),
              4);
    EXPECT_EQ(countedLines(), (std::vector<std::string>{"Chorus", "Verse", "and on", "Bridge", "Chorus"}));
    const uint32_t times[] = {12000, 20000, 0, 60000, 90500};
    const bool timed[] = {true, true, false, true, true};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(appState.lyricTimes[size_t(i)], times[i]) << i;
        EXPECT_EQ(lyricLineHasTime(i), timed[i]) << i;
    }
    // Untimed lyrics keep their order, brackets and all.
    EXPECT_EQ(split("[Chorus]\r\nB line\r\nA line\r\n"), 3);
    EXPECT_EQ(countedLines(), (std::vector<std::string>{"[Chorus]", "B line", "A line"}));
}

// A line is kept whole, however long: the window pages it and the lyrics
// view wraps it, neither may lose its end.
TEST_F(LyricsSplitTest, ALongLineIsKeptWhole)
{
    std::string accented;
    for (int i = 0; i < 300; ++i)
        accented += "\xC3\xA9";  // é, two bytes
    const std::string words = "We sing this line of the chorus right to its very end, past the hundredth "
                              "letter and well past the two hundredth, where the last words still belong to it";
    const std::string lines[] = {std::string(150, 'a'), accented, std::string(98, 'b') + "\xE2\x82\xAC" + "tail", words};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 20));
        EXPECT_EQ(split("[00:01]" + line + "\r\nNext\r\n"), 2);
        EXPECT_EQ(countedLines(), (std::vector<std::string>{line, "Next"}));
    }
}

TEST_F(LyricsSplitTest, TableHoldsAtMost100Lines)
{
    std::string text;
    for (int i = 1; i <= 130; ++i)
        text += "Line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(split(text), 100);
    EXPECT_EQ(appState.lyricLineCount, 100);
    EXPECT_EQ(appState.lyricLines[0], "Line 1");
    EXPECT_EQ(appState.lyricLines[99], "Line 100");
}

TEST_F(LyricsSplitTest, ShortLinesCountInTheTableButNotInTheResult)
{
    // Characters, not bytes: "Çà" is 2 characters in 4 bytes.
    EXPECT_EQ(split("ab\n\xC3\x87\xC3\xA0\nabc\n"), 1);
    EXPECT_EQ(appState.lyricLineCount, 3);
}

struct ConversionCase {
    const char* name;
    std::vector<uint8_t> bytes;
    TagEncoding encoding;
    std::string utf8;
};

TEST(LyricsTextTest, TagTextBecomesUtf8)
{
    const ConversionCase cases[] = {
        {"Latin-1", {'C', 'a', 'f', 0xE9, 0, 'x'}, TagEncoding::Latin1, "Caf\xC3\xA9"},
        {"UTF-8", {'C', 'a', 'f', 0xC3, 0xA9}, TagEncoding::Utf8, "Caf\xC3\xA9"},
        {"UTF-8 with BOM", {0xEF, 0xBB, 0xBF, 'O', 'K'}, TagEncoding::Utf8, "OK"},
        {"UTF-8 invalid byte", {'a', 0xFF, 'b'}, TagEncoding::Utf8, "a\xEF\xBF\xBD" "b"},
        {"UTF-16 LE BOM", {0xFF, 0xFE, 'H', 0, 'i', 0, 0, 0, 'x', 0}, TagEncoding::Utf16Bom, "Hi"},
        {"UTF-16 BE BOM", {0xFE, 0xFF, 0, 'H', 0x20, 0xAC}, TagEncoding::Utf16Bom, "H\xE2\x82\xAC"},
        {"UTF-16 BE", {0, 'H', 0, 'i'}, TagEncoding::Utf16Be, "Hi"},
        {"UTF-16 without its BOM", {'H', 0, 'i', 0}, TagEncoding::Utf16Bom, "Hi"},
        {"UTF-16 surrogate pair", {0xFF, 0xFE, 0x3D, 0xD8, 0xB5, 0xDC}, TagEncoding::Utf16Bom, "\xF0\x9F\x92\xB5"},
        {"UTF-16 lone surrogate", {0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}, TagEncoding::Utf16Bom, "\xEF\xBF\xBD" "a"},
        {"UTF-16 odd byte", {0xFF, 0xFE, 'a', 0, 'b'}, TagEncoding::Utf16Bom, "a"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagTextToUtf8(c.bytes.data(), c.bytes.size(), c.encoding), c.utf8);
    }
}

TEST(LyricsTextTest, Lyrics3TextIsKeptAsUtf8OrReadAsLatin1)
{
    const std::string utf8 = "S\xC3\xB8ren";
    EXPECT_EQ(lyrics3TextToUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()), utf8);
    const uint8_t latin1[] = {'S', 0xF8, 'r', 'e', 'n'};
    EXPECT_EQ(lyrics3TextToUtf8(latin1, sizeof latin1), utf8);
}

}  // namespace
