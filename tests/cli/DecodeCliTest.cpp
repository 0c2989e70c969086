// "cantorelle decode SONG OUT.wav": exit status, output file, messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "cli/CommandLine.h"
#include "core/AppState.h"
#include "graphs/GraphMessages.h"
#include "stretch/WaveFile.h"
#include "tests/graphs/GraphTestSupport.h"

namespace {

// Calls the decode command inside the test process and judges it by its return value, the files on
// disk and the recorded messages. The global application state is reset around each test and
// pointed at the fixture's temporary folder, which also holds the songs and outputs. Most tests go
// through run(), which turns two paths into a command line.
class DecodeCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        appState.tempDir = folder.path();
        appState.dataDir = folder.file("data/");
    }
    void TearDown() override { resetAppState(); }

    int run(const std::string& song, const std::string& out)
    {
        // The command takes writable char pointers, so the const paths are copied; the copies live
        // until the call returns. The count of 2 leaves out the closing null.
        std::string songArg = song;
        std::string outArg = out;
        char* argv[] = {songArg.data(), outArg.data(), nullptr};
        return runDecodeCli(2, argv);
    }

    TempFolder folder;
    MessageRecorder recorder;
};

TEST_F(DecodeCli, Mp3DecodesToTheOutputFileAndLeavesNoTrackFile)
{
    const std::string song = folder.file("tone.mp3");
    ASSERT_EQ(writeMp3(song, makeTone(440.0, 1.0, 44100, 2), false), "");
    const std::string out = folder.file("out.wav");
    EXPECT_EQ(run(song, out), 0);
    WaveReader reader(out);
    EXPECT_EQ(reader.sampleRate(), 44100u);
    EXPECT_EQ(reader.channelCount(), 2);
    // The song's folder is also appState.tempDir, so a track left behind under this name would
    // show up here.
    EXPECT_FALSE(std::filesystem::exists(folder.file("tone_qztemp.wav")));
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(DecodeCli, WavSongIsCopied)
{
    const std::string song = folder.file("tone.wav");
    writeWav16(song, makeTone(440.0, 0.5, 22050, 1));
    const std::string out = folder.file("copy.wav");
    EXPECT_EQ(run(song, out), 0);
    EXPECT_EQ(readFileBytes(out), readFileBytes(song));
}

TEST_F(DecodeCli, CorruptSongFailsWithAMessageAndNoOutput)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(32 * 1024);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    const std::string song = folder.file("noise.mp3");
    writeFileBytes(song, bytes);
    const std::string out = folder.file("out.wav");
    EXPECT_EQ(run(song, out), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Stops the test on an empty list, where back() would be undefined.
    ASSERT_FALSE(recorder.messages().empty());
    EXPECT_EQ(recorder.messages().back(), std::make_pair(std::string(kMsgDecodeFailed), std::string("noise")));
}

TEST_F(DecodeCli, MissingSongFails)
{
    EXPECT_EQ(run(folder.file("missing.mp3"), folder.file("out.wav")), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav")));
}

TEST_F(DecodeCli, WrongArgumentCountShowsUsage)
{
    char song[] = "song.mp3";
    // Only the song is given, so the count is 1; status 2 sets this apart from the 1 of a failed
    // decode.
    char* argv[] = {song, nullptr};
    EXPECT_EQ(runDecodeCli(1, argv), 2);
}

}  // namespace
