// "cantorelle lyrics SONG", run in the test process as the dispatcher runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/CommandLine.h"
#include "core/AppState.h"
#include "tags/SavedTags.h"
#include "tags/SongTags.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/tags/TagFixtures.h"

using namespace fixtures;

namespace {

class LyricsCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        appState.dataDir = folder.path();
    }
    void TearDown() override { resetAppState(); }

    // Runs the command on a song made of the given bytes; returns the exit
    // code and leaves what it printed in out.
    int run(const Bytes& song, const std::string& name = "song.mp3")
    {
        const std::string path = folder.file(name);
        writeFileBytes(path, song);
        std::string argument = path;
        char* argv[] = {argument.data(), nullptr};
        testing::internal::CaptureStdout();
        const int code = runLyricsCli(1, argv);
        out = testing::internal::GetCapturedStdout();
        return code;
    }

    TempFolder folder;
    std::string out;
};

TEST_F(LyricsCliTest, PrintsTheTableWithTimesAndTheLongLineCount)
{
    // The escape sequence in the tag must not reach the terminal.
    const Bytes lyrics = bytes("[00:12]Hello\r\nNo time here\r\n[01:05.50]World\r\nEsc\x1B[2J\r\nLast");
    EXPECT_EQ(run(tag(3, 0, frame(3, "USLT", uslt(0, {0}, lyrics))) + audio()), 0);
    EXPECT_EQ(out, "[00:12] Hello\nNo time here\n[01:05.500] World\nEsc?[2J\nLast\n5 long lines\n");
    EXPECT_EQ(readFileBytes(songInfoFilePath()), lyrics);
}

// Four lines of lyrics, two of them far longer than a hundred characters
// and the chorus sung twice: every line prints whole, and the song has
// four long lines, not one for each time the chorus is sung.
TEST_F(LyricsCliTest, PrintsLongLinesWholeAndCountsEachLineOnce)
{
    const std::string verse = "Down by the river where the willows lean and the water runs slow, we sang until "
                              "the lanterns went out one by one and the night was still";
    const std::string chorus = "Oh carry me home, carry me over the hills and over the sea, carry me home to the "
                               "place where the morning begins";
    ASSERT_GT(verse.size(), 100u);
    ASSERT_GT(chorus.size(), 100u);
    const Bytes lyrics = bytes("[00:05]" + verse + "\r\n[00:20][01:10]" + chorus + "\r\n[00:40]Bridge\r\n[00:50]End");
    EXPECT_EQ(run(tag(3, 0, frame(3, "USLT", uslt(0, {0}, lyrics))) + audio()), 0);
    EXPECT_EQ(out, "[00:05] " + verse + "\n[00:20] " + chorus + "\n[00:40] Bridge\n[00:50] End\n[01:10] " + chorus +
                       "\n4 long lines\n");
}

// The tag a saved MP3 gets (ID3v2.4 in UTF-8, written by TagLib) is read
// back with its lyrics at their new times.
TEST_F(LyricsCliTest, ReadsTheLyricsOfASavedMp3)
{
    const std::string path = folder.file("saved.mp3");
    writeFileBytes(path, audio());
    SavedSongTags tags;
    tags.title = "Gr\xc3\xa2""ce";
    tags.lyrics = scaleLyricTimes("[00:10.00]Am\xc3\xa2zing\r\n[00:20.00]grace", 1.25);
    ASSERT_EQ(writeMp3Tags(path, tags), "");
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(runLyricsCli(1, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[00:12.500] Am\xc3\xa2zing\n[00:25] grace\n2 long lines\n");
}

TEST_F(LyricsCliTest, SongWithoutLyricsExitsWith1AndDropsTheSongInfoFile)
{
    writeFileBytes(folder.file("songinfo.txt"), bytes("lyrics of the song before"));
    EXPECT_EQ(run(tag(3, 0, frame(3, "USLT", uslt(0, {0}, bytes("Hi\r\nOh")))) + audio()), 1);
    EXPECT_EQ(out, "Hi\nOh\n0 long lines\n");
    EXPECT_FALSE(appState.lyricsAvailable);
    EXPECT_TRUE(appState.lyricsText.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("songinfo.txt")));

    EXPECT_EQ(run(audio(), "plain.mp3"), 1);
    EXPECT_EQ(out, "0 long lines\n");
}

TEST_F(LyricsCliTest, WrongCommandLineAndMissingSongAreReported)
{
    EXPECT_EQ(runLyricsCli(0, nullptr), 2);
    std::string missing = folder.file("missing.mp3");
    char* argv[] = {missing.data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(runLyricsCli(1, argv), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.mp3: No such file or directory"), std::string::npos);
}

// The lyrics are shown even when the song information file cannot be
// written (a data folder that cannot be made: its parent is a file), and
// nothing is left in the temporary folder.
TEST_F(LyricsCliTest, LyricsAreShownWhenTheSongInfoFileCannotBeWritten)
{
    TempFolder temp;
    writeFileBytes(folder.file("home"), bytes("a file, not a folder"));
    appState.dataDir = folder.file("home/data/");
    appState.tempDir = temp.path();
    EXPECT_EQ(run(tag(3, 0, frame(3, "USLT", uslt(0, {0}, bytes("Hello\r\nWorld")))) + audio()), 0);
    EXPECT_EQ(out, "Hello\nWorld\n2 long lines\n");
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    EXPECT_EQ(appState.dataDir, folder.file("home/data/"));
}

// A FIFO or a folder is refused at once (a blocking open would hang here).
TEST_F(LyricsCliTest, SongsThatAreNoRegularFilesAreRefusedAtOnce)
{
    const std::string fifo = folder.file("fifo.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.file("folder.mp3"));
    for (std::string path : {fifo, folder.file("folder.mp3")}) {
        SCOPED_TRACE(path);
        char* argv[] = {path.data(), nullptr};
        testing::internal::CaptureStderr();
        EXPECT_EQ(runLyricsCli(1, argv), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(path + ": not a regular file"), std::string::npos);
    }
}

}  // namespace
