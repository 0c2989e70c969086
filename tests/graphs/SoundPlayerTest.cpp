// The one-shot approach sound, heard through the test sound server's null
// sink.
#include <gtest/gtest.h>

#include <chrono>

#include "graphs/SoundPlayer.h"
#include "tests/graphs/GraphTestSupportSound.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

TEST(SoundPlayerTest, AMissingFilePlaysNothing)
{
    TempFolder folder;
    playSoundAsync(folder.file("start.wav"));
    playSoundAsync(folder.path());  // a folder is no sound either
    EXPECT_EQ(soundsPlaying(), 0);
}

TEST(SoundPlayerTest, PlaysWhileTheCallerGoesOnAndCleansUpAtTheEnd)
{
    if (!prepareNullSink())
        FAIL() << "this test needs the PulseAudio server with the null sink: eval \"$(bash scripts/pulse.sh start)\"";
    TempFolder folder;
    writeWav16(folder.file("start.wav"), makeTone(660.0, 0.6, 44100, 2));
    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());

    playSoundAsync(folder.file("start.wav"));
    EXPECT_EQ(soundsPlaying(), 1);  // returned while the sound still plays
    EXPECT_TRUE(waitUntil([] { return soundsPlaying() == 0; }, 5s));
    const PcmAudio heard = recording.stop();

    // The zero-crossing estimate over 0.3 s of a clean tone is far better
    // than 1 %; the sink resamples nothing (the file is at the sink's rate).
    const size_t first = firstSoundFrame(heard);
    ASSERT_NE(first, SIZE_MAX) << "nothing was heard";
    EXPECT_NEAR(estimateFrequency(heard, first + 2205, 13230), 660.0, 3.0);
}

TEST(SoundPlayerTest, StopSoundsEndsALongSoundAtOnce)
{
    TempFolder folder;
    writeWav16(folder.file("long.wav"), makeTone(440.0, 20.0, 44100, 1, 0.1));
    playSoundAsync(folder.file("long.wav"));
    EXPECT_EQ(soundsPlaying(), 1);
    EXPECT_TRUE(stopSounds(3000ms));
    EXPECT_EQ(soundsPlaying(), 0);
}

}  // namespace
