// The song's tuning offset from A = 440 Hz, measured on generated songs
// whose offset is known, and refused on sound without steady pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "stretch/TuningMeter.h"
#include "tests/support/Signals.h"

namespace {

// The distance between two offsets on the circle of one semitone: -49 and
// +49 cents are 2 cents apart.
double centsApart(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 100.0);
    return std::min(d, 100.0 - d);
}

TuningReading measure(const PcmAudio& audio, size_t pieceBytes = 0)
{
    TuningMeter meter(static_cast<uint32_t>(audio.sampleRate), audio.channels);
    const auto* bytes = reinterpret_cast<const uint8_t*>(audio.samples.data());
    const size_t total = audio.samples.size() * 2;
    const size_t step = pieceBytes ? pieceBytes : total;
    for (size_t at = 0; at < total; at += step)
        meter.put(bytes + at, std::min(step, total - at));
    return meter.reading();
}

// What a listener would call the song's tuning: within 3 cents, the
// accuracy a singer tuning a keyboard to the song needs (a clash is heard
// from about 5 cents).
constexpr double kToleranceCents = 3.0;

TEST(TuningMeter, MeasuresTheOffsetOfSongsInAnyKey)
{
    struct Case {
        int key;
        double cents;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {0, 0.0, 44100, 2},   {2, -45.0, 44100, 2}, {5, 45.0, 44100, 1}, {7, -20.0, 48000, 2},
        {9, 33.0, 22050, 2},  {11, -8.0, 44100, 2},
        // Either side of the wrap: a song 49 cents sharp is 51 cents flat
        // of the next note up, and reads as +49 or -50 alike.
        {4, 49.0, 44100, 2},  {10, -49.0, 44100, 2},
    };
    for (const Case& c : cases) {
        const TuningReading reading = measure(makeTunedSong(c.key, c.cents, 4.0, c.rate, c.channels));
        ASSERT_TRUE(reading.known) << "key " << c.key << ", " << c.cents << " ct";
        EXPECT_LE(centsApart(reading.cents, c.cents), kToleranceCents)
            << "key " << c.key << ", " << c.cents << " ct: measured " << reading.cents;
        EXPECT_GE(reading.cents, -50.0f);
        EXPECT_LE(reading.cents, 50.0f);
    }
}

TEST(TuningMeter, GivesTheSameReadingHoweverTheFramesAreCut)
{
    const PcmAudio song = makeTunedSong(3, 21.0, 4.0, 44100, 2);
    const TuningReading whole = measure(song);
    ASSERT_TRUE(whole.known);
    for (size_t piece : {1u, 3u, 4097u}) {
        const TuningReading cut = measure(song, piece);
        EXPECT_TRUE(cut.known) << piece;
        EXPECT_EQ(cut.cents, whole.cents) << "in pieces of " << piece << " bytes";
    }
}

TEST(TuningMeter, KnowsNoOffsetForSoundWithoutSteadyPitch)
{
    PcmAudio clicks{44100, 2, 16, std::vector<int16_t>(44100 * 2 * 4, 0)};
    for (size_t frame = 0; frame < clicks.frames(); frame += 22050) {
        clicks.samples[frame * 2] = 30000;
        clicks.samples[frame * 2 + 1] = 30000;
    }
    struct Case {
        const char* name;
        PcmAudio audio;
    };
    const Case cases[] = {
        {"silence", PcmAudio{44100, 2, 16, std::vector<int16_t>(44100 * 2 * 4, 0)}},
        {"noise", makeNoise(4.0, 44100, 2)},
        {"clicks", clicks},
        {"nothing", PcmAudio{44100, 2, 16, {}}},
    };
    for (const Case& c : cases) {
        const TuningReading reading = measure(c.audio);
        EXPECT_FALSE(reading.known) << c.name << " measured at " << reading.cents << " ct";
        EXPECT_EQ(reading.cents, 0.0f) << c.name;
    }
}

}  // namespace
