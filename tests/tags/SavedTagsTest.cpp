// The tag of a saved MP3: lyric times moved to the new tempo, and a tag
// written over whatever the file had, read back by the program's own reader.
#include <gtest/gtest.h>

#include "core/AppState.h"
#include "tags/SavedTags.h"
#include "tags/SongTags.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/tags/TagFixtures.h"

namespace {

TEST(ScaleLyricTimes, MovesEveryTimeTagAtALineStartAndKeepsTheRest)
{
    const struct {
        const char* lyrics;
        double factor;
        const char* want;
    } cases[] = {
        {"[00:10.00]a\r\n[01:00.50]b", 1.25, "[00:12.50]a\r\n[01:15.63]b"},
        {"[00:10]a\n[00:11.5]b\r[00:12.125]c", 2.0, "[00:20]a\n[00:23.0]b\r[00:24.250]c"},
        {"[00:30.00][01:00.00]chorus", 0.5, "[00:15.00][00:30.00]chorus"},
        {"[00:59.996]carry", 1.0, "[00:59.996]carry"},
        {"[00:59.99]carry", 1.0001, "[01:00.00]carry"},
        {"[50:00]long", 2.5, "[125:00]long"},
        {"[ar:The Choir]\n[00:01]x", 2.0, "[ar:The Choir]\n[00:02]x"},
        {"text [00:10.00] inside\n[0:10]short\n[00:10.]no digits", 2.0,
         "text [00:10.00] inside\n[0:10]short\n[00:10.]no digits"},
        {"", 1.5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleLyricTimes(c.lyrics, c.factor), c.want) << c.lyrics;
}

class WriteMp3Tags : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        appState.dataDir = folder.path();
    }
    void TearDown() override { resetAppState(); }
    TempFolder folder;
};

// A file that had a tag gets only the new one; the reader finds its lyrics.
TEST_F(WriteMp3Tags, ReplacesTheOldTagAndTheReaderFindsTheLyrics)
{
    using namespace fixtures;
    const std::string path = folder.file("song.mp3");
    writeFileBytes(path, tag(3, 0, frame(3, "USLT", uslt(0, {0}, bytes("Old words")))) + audio());
    SavedSongTags tags;
    tags.title = "T\xc3\xaft";
    tags.lyrics = "[00:01.00]New words\nline two";
    ASSERT_EQ(writeMp3Tags(path, tags), "");
    const std::vector<uint8_t> written = readFileBytes(path);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), std::string("ID3\x04"));
    ASSERT_EQ(readSongTags(path), 2);
    EXPECT_EQ(appState.lyricsText, tags.lyrics);
    EXPECT_EQ(readSongNames(path).title, tags.title);
}

// The saved name and the tag's comment say what changed: semitones, cents
// on top of them, the tempo; the comment also names the engine.
TEST(SongChangeTexts, NameAndCommentSayTheChangeAndItsEngine)
{
    struct Case {
        SongChange change;
        const char* name;
        const char* comment;
    } const cases[] = {
        {{3, 0, 80, false, false}, "tune (+3, 80 %)", "Changed with Cantorelle: +3 semitones, 80 % of its tempo, the quick engine"},
        {{3, 20, 80, true, false}, "tune (+3 +20 ct, 80 %)",
         "Changed with Cantorelle: +3 semitones +20 cents, 80 % of its tempo, the finest engine"},
        {{0, -15, 100, true, true}, "tune (-15 ct)",
         "Changed with Cantorelle: 0 semitones -15 cents, 100 % of its tempo, the finest engine keeping the voice"},
        {{-2, 50, 0, false, false}, "tune (-2 +50 ct)", "Changed with Cantorelle: -2 semitones +50 cents, its own tempo, the quick engine"},
        {{0, 0, 100, true, false}, "tune", "Changed with Cantorelle: 0 semitones, 100 % of its tempo, the finest engine"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changedSongName("tune", c.change), c.name);
        EXPECT_EQ(savedSongTags("missing.mp3", c.change, 0.0f, "").comment, c.comment);
    }
}

TEST_F(WriteMp3Tags, SaysWhatWentWrongWithAFileItCannotTag)
{
    EXPECT_EQ(writeMp3Tags(folder.file("missing.mp3"), {}), "it cannot be read as an MP3 file");
    EXPECT_EQ(writeMp3Tags(folder.path(), {}), "it cannot be written");
}

}  // namespace
