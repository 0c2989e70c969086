// Reading lyrics from song files: ID3v2 USLT frames, Lyrics3 v2 blocks and
// the song information file. Every song is built from bytes in the test, the
// way taggers lay them out.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/AppState.h"
#include "tags/SongTags.h"
#include "tags/TagReader.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/tags/TagFixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

const Bytes kLyrics = bytes("[00:12]Hello\r\n[00:15]World\r\n");
const Bytes kLyrics3Lyrics = bytes("From Lyrics3\r\nSecond line\r\n");

// A Lyrics3 v2 block with the given indications, and the ID3v1 tag after it.
Bytes lyrics3Ending(const std::string& indications = "11")
{
    return lyrics3Block(lyrics3Field("IND", bytes(indications)) + lyrics3Field("EAR", bytes("Artist")) +
                        lyrics3Field("LYR", kLyrics3Lyrics)) +
           id3v1();
}

class SongTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        appState.dataDir = folder.file("data/cantorelle/");  // made by the reader
    }
    void TearDown() override { resetAppState(); }

    int32_t read(const Bytes& song, const std::string& name = "song.mp3")
    {
        writeFileBytes(folder.file(name), song);
        return readSongTags(folder.file(name));
    }
    Bytes songInfo() const { return readFileBytes(songInfoFilePath()); }

    TempFolder folder;
};

TEST_F(SongTagsTest, ExtensionIsTestedWithoutRegardToCase)
{
    const Bytes song = tag(3, 0, frame(3, "USLT", uslt(0, {0}, kLyrics))) + audio();
    EXPECT_EQ(read(song, "Song.MP3"), 2);
    EXPECT_EQ(read(song, "Song.Wma"), 2);
    EXPECT_EQ(read(song, "Song.ogg"), 0);
    EXPECT_EQ(read(song, "mp3"), 0);  // no extension at all
}

TEST_F(SongTagsTest, Id3v22GivesNoLyricsEvenWithALyrics3Block)
{
    EXPECT_EQ(read(tag(2, 0, bytes("TT2") + Bytes{0, 0, 5, 0} + bytes("Name")) + audio() + lyrics3Ending()), 0);
    EXPECT_EQ(readLyrics3(folder.file("song.mp3")), 2);  // the block itself is fine
}

TEST_F(SongTagsTest, Id3WithoutUsltFallsToLyrics3)
{
    const Bytes song = tag(3, 0, frame(3, "TIT2", Bytes{0} + bytes("Title")), 100) + audio() + lyrics3Ending("11");
    EXPECT_EQ(read(song), 2);
    EXPECT_EQ(appState.lyricLines[0], "From Lyrics3");
    EXPECT_EQ(songInfo(), kLyrics3Lyrics);
}

TEST_F(SongTagsTest, Lyrics3IndicationsWithoutLyricsGiveNothing)
{
    EXPECT_EQ(read(audio() + lyrics3Ending("01")), 0);
    EXPECT_EQ(read(audio() + lyrics3Ending("10")), 2);
}

// A field of size 0 reads nothing (the sanitizer run checks that no empty
// buffer is read into) and the lyrics after it are found, in a file and in
// memory as the fuzzer reads songs.
TEST_F(SongTagsTest, AnEmptyLyrics3FieldIsPassedOver)
{
    const Bytes song = audio() + lyrics3Block(lyrics3Field("IND", bytes("11")) + lyrics3Field("EAL", {}) +
                                              lyrics3Field("LYR", kLyrics3Lyrics)) +
                       id3v1();
    EXPECT_EQ(read(song), 2);
    EXPECT_EQ(appState.lyricLines[0], "From Lyrics3");
    MemoryByteSource memory(song.data(), song.size());
    EXPECT_EQ(readSongTagsFrom(memory), 2);
    EXPECT_EQ(appState.lyricLines[1], "Second line");
}

TEST_F(SongTagsTest, UsltLyricsGoToTheTableAndRawToTheSongInfoFile)
{
    EXPECT_EQ(read(tag(3, 0, frame(3, "USLT", uslt(0, bytes("Desc") + Bytes{0}, kLyrics)), 64) + audio()), 2);
    EXPECT_EQ(appState.lyricLines[1], "World");
    EXPECT_EQ(appState.lyricTimes[1], 15000u);
    EXPECT_EQ(appState.lyricsText, std::string(kLyrics.begin(), kLyrics.end()));
    EXPECT_EQ(songInfo(), kLyrics);
}

TEST_F(SongTagsTest, UsltFrameOf12000BytesKeepsItsFirst9999)
{
    Bytes lyrics;
    for (int i = 0; lyrics.size() < 12000 - 5; ++i)
        lyrics = lyrics + bytes("Line number " + std::to_string(i) + "\r\n");
    lyrics.resize(12000 - 5);
    const Bytes content = uslt(0, {0}, lyrics);  // 5 bytes in front of the lyrics
    ASSERT_EQ(content.size(), 12000u);

    EXPECT_GT(read(tag(3, 0, frame(3, "USLT", content)) + audio()), 0);
    EXPECT_EQ(appState.lyricsText, std::string(lyrics.begin(), lyrics.begin() + 9999 - 5));
    EXPECT_EQ(songInfo(), Bytes(lyrics.begin(), lyrics.begin() + 9999 - 5));

    // The walk goes on after it: a later USLT frame replaces its lyrics.
    EXPECT_EQ(read(tag(3, 0, frame(3, "USLT", content) + frame(3, "USLT", uslt(0, {0}, kLyrics))) + audio()), 2);
    EXPECT_EQ(songInfo(), kLyrics);
}

// A v2.4 tag as current taggers write it: syncsafe sizes, a 100 kB cover
// first (its size read as a plain number would be wrong, and above 65535),
// then UTF-16 lyrics with a byte-order mark.
TEST_F(SongTagsTest, V24Utf16LyricsAfterA100kBPicture)
{
    std::u16string text;
    while (text.size() < 150)
        text += u"S\u00F8ng line\r\n";
    const Bytes lyricBytes = utf16(text, false, true) + Bytes{0, 0};
    const Bytes content = uslt(1, utf16(u"", false, true) + Bytes{0, 0}, lyricBytes);
    ASSERT_GE(content.size(), 300u);
    const Bytes song = tag(4, 0,
                           frame(4, "TIT2", Bytes{3} + bytes("Title")) + frame(4, "APIC", pictureContent(100000)) +
                               frame(4, "USLT", content),
                           2048) +
                       audio();

    EXPECT_EQ(read(song), 14);
    EXPECT_EQ(appState.lyricLines[0], "S\xC3\xB8ng line");
    EXPECT_EQ(songInfo(), lyricBytes);  // raw UTF-16 bytes, as stored
}

TEST_F(SongTagsTest, LyricsAfterManyFramesAreFound)
{
    Bytes frames;
    for (int i = 0; i < 40; ++i)
        frames = frames + frame(3, "TXXX", Bytes{0} + bytes("Key" + std::to_string(i)) + Bytes{0} + bytes("Value"));
    EXPECT_EQ(read(tag(3, 0, frames + frame(3, "USLT", uslt(0, {0}, kLyrics)), 500) + audio()), 2);
}

TEST_F(SongTagsTest, V23Latin1LyricsBecomeUtf8)
{
    const Bytes lyrics = {'C', 'a', 'f', 0xE9, ' ', 'n', 'o', 'i', 'r', '\r', '\n', 0xC0, ' ', 'b', 'i', 'e', 'n', 't', 0xF4, 't', '\r', '\n'};
    EXPECT_EQ(read(tag(3, 0, frame(3, "USLT", uslt(0, bytes("Paroles") + Bytes{0}, lyrics))) + audio()), 2);
    EXPECT_EQ(appState.lyricLines[0], "Caf\xC3\xA9 noir");
    EXPECT_EQ(appState.lyricLines[1], "\xC3\x80 bient\xC3\xB4t");
    EXPECT_EQ(songInfo(), lyrics);
}

struct EncodingCase {
    const char* name;
    Bytes content;
};

// The description ends at a zero byte (single-byte encodings) or at a zero
// 16-bit unit on an even offset (UTF-16): a description in UTF-16 with ASCII
// letters has zero bytes that do not end it, and a language of zero bytes
// does not end it either.
TEST_F(SongTagsTest, DescriptionIsPassedInEveryEncoding)
{
    const EncodingCase cases[] = {
        {"UTF-16 LE description", uslt(1, utf16(u"Lyrics", false, true) + Bytes{0, 0}, utf16(u"Hello\nWorld\n", false, true))},
        {"UTF-16 BE without BOM", uslt(2, utf16(u"Lyrics", true, false) + Bytes{0, 0}, utf16(u"Hello\nWorld\n", true, false))},
        {"UTF-8", uslt(3, bytes("Lyrics") + Bytes{0}, bytes("Hello\nWorld\n"))},
        {"language of zero bytes", uslt(0, bytes("d") + Bytes{0}, bytes("Hello\nWorld\n"), std::string(3, '\0'))},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(tag(4, 0, frame(4, "USLT", c.content)) + audio()), 2);
        EXPECT_EQ(appState.lyricLines[0], "Hello");
        EXPECT_EQ(appState.lyricLines[1], "World");
    }
}

// Lyrics with 0xFF bytes (Latin-1 "ÿ") get 0x00 inserted by unsynchronisation;
// each way of flagging it must give the lyrics back unchanged.
TEST_F(SongTagsTest, UnsynchronisedFramesAreRestored)
{
    const Bytes lyrics = {'Y', 0xFF, 0xFF, 'e', 's', '\r', '\n', 0xFF, 0xE0, 'o', 'h', '\r', '\n'};
    const Bytes content = uslt(0, {0}, lyrics);
    const Bytes stored = unsynchronise(content);
    ASSERT_GT(stored.size(), content.size());
    const Bytes picture = pictureContent(3000);
    struct Case {
        const char* name;
        Bytes song;
    } cases[] = {
        {"v2.4 frame flag", tag(4, 0, frame(4, "APIC", picture) + frame(4, "USLT", stored, 0x02))},
        {"v2.4 frame flag and data-length indicator",
         tag(4, 0, frame(4, "USLT", syncsafe32(uint32_t(content.size())) + stored, 0x03))},
        {"v2.4 group byte and data-length indicator",
         tag(4, 0, frame(4, "USLT", Bytes{7} + syncsafe32(uint32_t(content.size())) + content, 0x41))},
        {"v2.4 tag flag", tag(4, 0x80, frame(4, "APIC", unsynchronise(picture)) + frame(4, "USLT", stored))},
        // v2.3: the whole body is unsynchronised, frame headers included, and
        // the frame sizes count the restored bytes.
        {"v2.3 tag flag",
         tag(3, 0x80, unsynchronise(frame(3, "APIC", picture) + frame(3, "USLT", content)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.song + audio()), 2);
        EXPECT_EQ(appState.lyricLines[0], "Y\xC3\xBF\xC3\xBF" "es");
        EXPECT_EQ(appState.lyricLines[1], "\xC3\xBF\xC3\xA0oh");
    }
}

TEST_F(SongTagsTest, ExtendedHeaderIsSkipped)
{
    const Bytes usltFrame3 = frame(3, "USLT", uslt(0, {0}, kLyrics));
    const Bytes usltFrame4 = frame(4, "USLT", uslt(0, {0}, kLyrics));
    // v2.3: size without its own 4 bytes; v2.4: syncsafe, counting them.
    EXPECT_EQ(read(tag(3, 0x40, plain32(6) + Bytes{0, 0, 0, 0, 0, 0} + usltFrame3) + audio()), 2);
    EXPECT_EQ(read(tag(4, 0x40, syncsafe32(6) + Bytes{1, 0} + usltFrame4) + audio()), 2);
}

TEST_F(SongTagsTest, WalkStopsAtPaddingAndAtTheTagEnd)
{
    const Bytes first = frame(3, "USLT", uslt(0, {0}, bytes("First lyrics\n")));
    const Bytes second = frame(3, "USLT", uslt(0, {0}, bytes("Second lyrics\n")));
    // A frame-like run after the padding's first zero is not a frame.
    EXPECT_EQ(read(tag(3, 0, first + Bytes(20, 0) + second) + audio()), 1);
    EXPECT_EQ(appState.lyricLines[0], "First lyrics");
    // A frame behind the declared tag size is audio, not a frame.
    Bytes song = tag(3, 0, first) + second + audio();
    EXPECT_EQ(read(song), 1);
    EXPECT_EQ(appState.lyricLines[0], "First lyrics");
}

TEST_F(SongTagsTest, FramesThatLieAboutTheirSizeReadNothingOutside)
{
    struct Case {
        const char* name;
        Bytes song;
    } cases[] = {
        {"frame past the tag end", tag(3, 0, frame(3, "USLT", uslt(0, {0}, kLyrics), 0, 5000)) + audio()},
        {"largest v2.3 size", tag(3, 0, frame(3, "TIT2", bytes("x"), 0, 0xFFFFFFFF) + frame(3, "USLT", uslt(0, {0}, kLyrics)))},
        {"tag larger than the file", bytes("ID3") + Bytes{4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F} + frame(4, "USLT", uslt(0, {0}, kLyrics), 0, 100000)},
        {"file ends in the header", bytes("ID3") + Bytes{3, 0}},
        {"compressed frame", tag(4, 0, frame(4, "USLT", Bytes{0, 0, 0, 20} + bytes("zlib data...."), 0x09))},
        {"unknown encoding", tag(3, 0, frame(3, "USLT", uslt(7, {0}, kLyrics)))},
        {"no description terminator", tag(3, 0, frame(3, "USLT", Bytes{0} + bytes("eng")  + bytes("Hello world")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.song), 0);
    }
}

TEST_F(SongTagsTest, Lyrics3BlockThatLiesAboutItsSizeGivesNothing)
{
    Bytes block = lyrics3Block(lyrics3Field("IND", bytes("11")) + lyrics3Field("LYR", kLyrics3Lyrics));
    Bytes tooLarge = block;
    std::copy_n("999999", 6, tooLarge.end() - 15);  // size field before "LYRICS200"
    Bytes notDigits = block;
    std::copy_n("00x0a0", 6, notDigits.end() - 15);
    Bytes fieldTooLong = lyrics3Block(lyrics3Field("IND", bytes("11")) + bytes("LYR99999") + kLyrics3Lyrics);
    for (const Bytes& b : {tooLarge, notDigits, fieldTooLong}) {
        EXPECT_EQ(read(audio(200) + b + id3v1()), 0);
        EXPECT_EQ(read(b + id3v1()), 0);
    }
    EXPECT_EQ(read(audio(200) + block + id3v1()), 2);
}

TEST_F(SongTagsTest, SongInfoFolderIsCreatedAndAFailedOneDropsUsltLyricsOnly)
{
    const Bytes id3Song = tag(3, 0, frame(3, "USLT", uslt(0, {0}, kLyrics))) + audio();
    EXPECT_EQ(read(id3Song), 2);
    EXPECT_TRUE(fs::exists(folder.file("data/cantorelle/songinfo.txt")));

    appState.dataDir.clear();  // no data folder: the file cannot be created
    EXPECT_EQ(read(id3Song), 0);
    EXPECT_EQ(read(audio() + lyrics3Ending()), 2);  // Lyrics3 lyrics count all the same

    writeFileBytes(folder.file("plain-file"), {1});
    appState.dataDir = folder.file("plain-file/sub/");
    EXPECT_EQ(read(id3Song), 0);
}

TEST_F(SongTagsTest, DeletingAMissingSongInfoFileIsFine)
{
    EXPECT_EQ(read(tag(3, 0, frame(3, "USLT", uslt(0, {0}, kLyrics))) + audio()), 2);
    deleteSongInfoFile();
    EXPECT_FALSE(fs::exists(songInfoFilePath()));
    deleteSongInfoFile();
    appState.dataDir.clear();
    deleteSongInfoFile();
    EXPECT_EQ(songInfoFilePath(), "");
    appState.dataDir = folder.file("no-slash");
    EXPECT_EQ(songInfoFilePath(), folder.file("no-slash/songinfo.txt"));
}

TEST_F(SongTagsTest, UnreadableSongsGiveNoLyrics)
{
    EXPECT_EQ(readSongTags(folder.file("missing.mp3")), 0);
    fs::create_directory(folder.file("folder.mp3"));
    EXPECT_EQ(readSongTags(folder.file("folder.mp3")), 0);
    EXPECT_EQ(read({}), 0);
}

}  // namespace
