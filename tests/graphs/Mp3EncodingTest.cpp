// MP3 encoding: a WAV file compressed into a RIFF WAVE file holding the
// MPEG Layer III stream, the teardown's deletions and end steps, and the
// failures with their messages and results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/support/Signals.h"

namespace {

// The size the "data" chunk declares, or -1 when there is none.
long dataChunkSize(const std::vector<uint8_t>& bytes)
{
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32At(bytes, at + 4) + (u32At(bytes, at + 4) & 1)) {
        if (std::memcmp(&bytes[at], "data", 4) == 0)
            return static_cast<long>(u32At(bytes, at + 4));
    }
    return -1;
}

class Mp3EncodingTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        // The job's files: the save copy is the encoder's input.
        input = folder.file("song1_combined0_qztemp.wav");
        appState.combinedWave = input;
        output = folder.file("Song.mp3");
        appState.compressing = true;
        previousEndSteps = setEncodeEndSteps([this] {
            ++endStepsRun;
            appState.compressing = false;
        });
    }
    void TearDown() override
    {
        setEncodeEndSteps(previousEndSteps);
        setEncoderLongNameForTesting("");
        GraphTest::TearDown();
    }
    // The teardown ran: the input gone, end steps run once.
    void expectTornDown()
    {
        EXPECT_FALSE(std::filesystem::exists(input));
        EXPECT_EQ(endStepsRun, 1);
        EXPECT_FALSE(appState.compressing);
    }

    std::string input, output;
    int endStepsRun = 0;
    EncodeEndSteps previousEndSteps;
};

TEST_F(Mp3EncodingTest, A30SecondStereoWavBecomesAnMp3InARiffWaveFile)
{
    writeWav16(input, makeTone(440.0, 30.0, 44100, 2));
    ASSERT_EQ(encodeMp3(input, output), 0);
    EXPECT_TRUE(recorder->messages().empty());
    expectTornDown();

    const std::vector<uint8_t> bytes = readFileBytes(output);
    ASSERT_GT(bytes.size(), 100000u);  // about 30 s at the encoder's own rate, far beyond a header
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
    EXPECT_EQ(u16At(bytes, 20), 0x0055);  // MPEG Layer III
    EXPECT_EQ(u16At(bytes, 22), 2);       // stereo
    EXPECT_EQ(u32At(bytes, 24), 44100u);
    // Every size filled in: the RIFF chunk spans the file, the data chunk its rest.
    EXPECT_EQ(u32At(bytes, 4) + 8, bytes.size() + (bytes.size() & 1));
    EXPECT_GT(dataChunkSize(bytes), 100000);

    // Decoded back, the encoder's delay and padding add at most two frames
    // of 1152 samples (52 ms) to the 30 s; 100 ms leaves room for the
    // decoder's own trimming.
    const PcmAudio decoded = decodeWithGStreamer(output);
    EXPECT_NEAR(decoded.seconds(), 30.0, 0.1);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_NEAR(estimateFrequency(decoded, 44100, 44100), 440.0, 2.0);
}

TEST_F(Mp3EncodingTest, AMissingEncoderIsReportedAndTheFilesAreStillDeleted)
{
    writeWav16(input, makeTone(440.0, 1.0, 44100, 2));
    setEncoderLongNameForTesting("No Such MP3 Encoder");
    EXPECT_EQ(encodeMp3(input, output), 0);  // so "Cannot compress wave sound!" is not shown
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"Encoder filter not found!"});
    expectTornDown();
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(Mp3EncodingTest, AMissingInputReturns1AtOnceAndLeavesTheDialogToTheJobRunner)
{
    const int result = encodeMp3(input, output);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(encodeEndStepsDone(result));  // the job runner ends the dialog itself
    EXPECT_EQ(endStepsRun, 0);
    EXPECT_TRUE(appState.compressing);
    EXPECT_TRUE(recorder->messages().empty());
}

// Two saves compress side by side, each on a graph of its own: both files
// are whole, and the end of one does not touch the other's input.
TEST_F(Mp3EncodingTest, TwoEncodingsSideBySideEachWriteTheirWholeFile)
{
    const std::string secondInput = folder.file("song2_combined0_qztemp.wav");
    const std::string secondOutput = folder.file("Second.mp3");
    writeWav16(input, makeTone(440.0, 5.0, 44100, 2));
    writeWav16(secondInput, makeTone(660.0, 20.0, 44100, 2));
    int secondResult = -100;
    std::thread second([&] { secondResult = encodeMp3(secondInput, secondOutput, Mp3Form::Plain); });
    EXPECT_EQ(encodeMp3(input, output, Mp3Form::Plain), 0);
    second.join();
    EXPECT_EQ(secondResult, 0);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_NEAR(decodeWithGStreamer(output).seconds(), 5.0, 0.1);
    const PcmAudio secondDecoded = decodeWithGStreamer(secondOutput);
    EXPECT_NEAR(secondDecoded.seconds(), 20.0, 0.1);
    EXPECT_NEAR(estimateFrequency(secondDecoded, 44100, 44100), 660.0, 2.0);
}

// A save the user cancels: its own stop request ends its encoding without a
// word, however long the song; another encoding is not touched.
TEST_F(Mp3EncodingTest, ItsOwnStopRequestEndsAnEncodingWithoutAWord)
{
    writeWav16(input, makeTone(440.0, 600.0, 44100, 2));
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // Once the encoder writes, it is asked to stop.
        while (!std::filesystem::exists(output) || std::filesystem::file_size(output) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    EXPECT_EQ(encodeMp3(input, output, Mp3Form::Plain, &stop), 1);
    stopper.join();
    EXPECT_TRUE(recorder->messages().empty());
    // Ten minutes of sound at the encoder's rate would be several megabytes.
    EXPECT_LT(std::filesystem::file_size(output), 4'000'000u);
}

TEST_F(Mp3EncodingTest, AnOutputNameThatIsRefusedShowsCaption2)
{
    writeWav16(input, makeTone(440.0, 1.0, 44100, 2));
    EXPECT_EQ(encodeMp3(input, ""), 0);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages()[0].first, "Cannot set file name");
    EXPECT_EQ(recorder->messages()[0].second, "2");
    expectTornDown();
}

TEST_F(Mp3EncodingTest, AnInputThatIsNoWaveEndsTheRunWithAMessageInsteadOfHanging)
{
    writeFileBytes(input, std::vector<uint8_t>(20000, 0x33));
    EXPECT_EQ(encodeMp3(input, output), 0);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages()[0].first.rfind("Cannot compress wave sound!", 0), 0u)
        << recorder->messages()[0].first;
    EXPECT_EQ(recorder->messages()[0].second, output);
    expectTornDown();
}

TEST_F(Mp3EncodingTest, AnUnwritableOutputIsReported)
{
    writeWav16(input, makeTone(440.0, 1.0, 44100, 2));
    const std::string unwritable = folder.file("no-such-folder/Song.mp3");
    EXPECT_EQ(encodeMp3(input, unwritable), 0);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages()[0].first.rfind("Cannot compress wave sound!", 0), 0u);
    EXPECT_EQ(recorder->messages()[0].second, unwritable);
    expectTornDown();
}

}  // namespace
