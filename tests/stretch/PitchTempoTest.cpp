// The tempo measure a load and "cantorelle render" share: the beat found in
// a finished track, and every block of it handed on (the load's untouched
// copy is written from them).
#include <gtest/gtest.h>

#include <vector>

#include "stretch/PitchTempo.h"
#include "stretch/WaveFile.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(PitchTempo, AFinishedTrackIsMeasuredAndEveryBlockHandedOn)
{
    TempFolder folder;
    const std::string track = folder.file("beats.wav");
    // 12 s so that the detector sees enough beats; 2 % as the stretch tool's test.
    const PcmAudio beats = makeBeatTrack(120.0, 12.0, 44100, 2);
    writeWav16(track, beats);
    EXPECT_NEAR(measureWaveTempo(track), 120.0, 2.4);

    WaveReader reader(track);
    std::vector<uint8_t> handed;
    const float bpm = measureWaveTempo(reader, track, [&](const uint8_t* bytes, size_t count) {
        handed.insert(handed.end(), bytes, bytes + count);
    });
    EXPECT_EQ(bpm, measureWaveTempo(track)) << "the blocks' hand-over changes nothing measured";
    ASSERT_EQ(handed.size(), beats.samples.size() * sizeof(int16_t));
    EXPECT_TRUE(std::equal(handed.begin(), handed.end(), reinterpret_cast<const uint8_t*>(beats.samples.data())));
}

TEST(PitchTempo, AToneHasNoBeatAndIsRetimedByPercent)
{
    TempFolder folder;
    const std::string track = folder.file("tone.wav");
    writeWav16(track, makeTone(440.0, 6.0, 44100, 1));
    const float songBpm = measureWaveTempo(track);
    EXPECT_EQ(songBpm, 0.0f);
    EXPECT_EQ(tempoSwitch(80, targetBpmFor(80, songBpm), songBpm), "-tempo=-20");
    // With a beat, the switch is the target tempo in single precision.
    EXPECT_EQ(tempoSwitch(110, targetBpmFor(110, 120.0f), 120.0f), "-bpm=132.000000");
}

}  // namespace
