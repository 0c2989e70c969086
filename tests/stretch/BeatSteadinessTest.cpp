// The tempo measure names a tempo only for a steady beat: generated
// material without one (sweeps, held chords, noise) gives none, whatever
// the library's detector would name (81 BPM for a sweep, 133.65 for a held
// chord), and generated beats (clicks, a kick, a drum kit over a chord, a
// kick under a sweep) keep their tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "stretch/StretchCommand.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
constexpr double kSeconds = 20.0;

// Mono material as a function of time, in full scale +-1.
using Signal = std::function<double(double seconds)>;

double noteHz(int semitonesFromA4)
{
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// A note with `overtones` harmonics at 1/k of the fundamental's level, as a
// bowed or blown instrument: in equal temperament some harmonics of a chord
// nearly meet and beat slowly against each other (C4's third and G4's
// second, 0.9 Hz apart).
double note(double hz, int overtones, double t)
{
    double v = 0;
    for (int k = 1; k <= overtones; ++k)
        v += std::sin(2 * kPi * hz * k * t) / k;
    return v;
}

double heldChord(double t, int overtones)
{
    const double c4 = noteHz(-9), e4 = noteHz(-5), g4 = noteHz(-2);
    return 0.15 * (note(c4, overtones, t) + note(e4, overtones, t) + note(g4, overtones, t));
}

// The phase of an exponential sweep from f0 to f1 over kSeconds.
double logSweep(double f0, double f1, double t)
{
    const double k = std::log(f1 / f0) / kSeconds;
    return 0.5 * std::sin(2 * kPi * f0 * (std::exp(k * t) - 1) / k);
}

double linearSweep(double f0, double f1, double t)
{
    return 0.5 * std::sin(2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * kSeconds)));
}

// Time since the last beat of a tempo, and the beat's number.
double sinceBeat(double bpm, double t)
{
    return std::fmod(t, 60.0 / bpm);
}

int beatNumber(double bpm, double t)
{
    return int(t / (60.0 / bpm));
}

// A metronome's click: a 1.5 kHz blip of 15 ms.
double click(double bpm, double t)
{
    const double since = sinceBeat(bpm, t);
    return since < 0.015 ? 0.6 * std::exp(-since / 0.004) * std::sin(2 * kPi * 1500 * since) : 0.0;
}

// A kick drum: a thump falling from 120 to 50 Hz.
double kick(double since)
{
    if (since > 0.3)
        return 0;
    const double hz = 50 + 70 * std::exp(-since / 0.03);
    return 0.7 * std::exp(-since / 0.08) * std::sin(2 * kPi * hz * since);
}

// Noise that is the same for the same time, whatever else is computed.
double noiseAt(double t, unsigned salt)
{
    uint32_t x = uint32_t(std::llround(t * kRate)) * 2654435761u ^ salt * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return double(x & 0xFFFF) / 32768.0 - 1.0;
}

// A kick on every beat, a snare (a noise burst) on 2 and 4, a closed
// hi-hat on every eighth, over a held chord.
double drumKit(double bpm, double t)
{
    const double beat = 60.0 / bpm;
    const double since = sinceBeat(bpm, t);
    const bool snareBeat = beatNumber(bpm, t) % 2 == 1;
    double v = kick(since);
    if (snareBeat && since < 0.2)
        v += 0.35 * std::exp(-since / 0.05) * noiseAt(t, 1);
    const double sinceEighth = std::fmod(t, beat / 2);
    if (sinceEighth < 0.04)
        v += 0.12 * std::exp(-sinceEighth / 0.01) * noiseAt(t, 2);
    return v + 0.5 * heldChord(t, 4);
}

// The 16-bit interleaved bytes of `signal` on `channels` equal channels.
std::vector<uint8_t> render(const Signal& signal, int channels)
{
    const size_t frames = size_t(kSeconds * kRate);
    std::vector<uint8_t> bytes;
    bytes.reserve(frames * size_t(channels) * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double v = std::clamp(signal(double(i) / kRate), -1.0, 1.0);
        const auto s = uint16_t(int16_t(std::lround(v * 32767)));
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(uint8_t(s));
            bytes.push_back(uint8_t(s >> 8));
        }
    }
    return bytes;
}

struct Material {
    const char* name;
    Signal signal;
    double bpm;  // the tempo named; 0: none
    bool steady;
};

class SteadyBeat : public testing::TestWithParam<Material> {};

TEST_P(SteadyBeat, TheTempoIsNamedOnlyForASteadyBeat)
{
    const Material& m = GetParam();
    const std::vector<uint8_t> bytes = render(m.signal, 2);
    TempoMeter meter("material.wav", kRate, 16, 2);
    meter.put(bytes.data(), bytes.size());
    const float bpm = meter.bpm();
    const BeatSteadinessReading reading = meter.steadiness();
    std::printf("%s: %.2f BPM, prominence %.3f, rise %.2f dB at %.3f s\n", m.name, double(bpm),
                double(reading.peakProminence), double(reading.beatRiseDb), double(reading.periodSeconds));
    EXPECT_EQ(reading.steady, m.steady);
    if (m.bpm == 0) {
        EXPECT_EQ(bpm, 0.0f) << "a tempo that is not a steady beat's";
    } else {
        // 2 %, as the stretch tool's own measure of a beat track.
        EXPECT_NEAR(bpm, m.bpm, 0.02 * m.bpm);
    }
}

// Four seconds of a beat (six beats at 95 BPM) are enough to name it;
// three are not.
TEST(SteadyBeatLength, FourSecondsOfABeatNameItsTempoAndThreeDoNot)
{
    for (const auto& [seconds, named] : {std::pair{4.0, true}, std::pair{3.0, false}}) {
        SCOPED_TRACE(seconds);
        std::vector<uint8_t> bytes = render([](double t) { return kick(sinceBeat(95, t)); }, 2);
        bytes.resize(size_t(seconds * kRate) * 4);
        TempoMeter meter("material.wav", kRate, 16, 2);
        meter.put(bytes.data(), bytes.size());
        const float bpm = meter.bpm();
        if (named)
            EXPECT_NEAR(bpm, 95.0, 0.02 * 95.0);
        else
            EXPECT_EQ(bpm, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Material, SteadyBeat,
    testing::Values(
        // Without a beat.
        Material{"LinearSweepUp", [](double t) { return linearSweep(300, 1500, t); }, 0, false},
        Material{"LinearSweepDown", [](double t) { return linearSweep(2000, 200, t); }, 0, false},
        Material{"ExponentialSweep", [](double t) { return logSweep(50, 8000, t); }, 0, false},
        Material{"HeldChordOfSines", [](double t) { return heldChord(t, 1); }, 0, false},
        Material{"HeldChordWithOvertones", [](double t) { return heldChord(t, 8); }, 0, false},
        Material{"ChordSwellingEveryFiveSeconds",
                 [](double t) { return heldChord(t, 4) * (0.55 - 0.45 * std::cos(2 * kPi * t / 5.0)); }, 0, false},
        Material{"SteadyNoise", [](double t) { return 0.3 * noiseAt(t, 3); }, 0, false},
        Material{"Silence", [](double) { return 0.0; }, 0, false},
        // With one.
        Material{"Clicks60", [](double t) { return click(60, t); }, 60, true},
        Material{"Clicks95", [](double t) { return click(95, t); }, 95, true},
        Material{"Clicks128", [](double t) { return click(128, t); }, 128, true},
        Material{"Clicks170", [](double t) { return click(170, t); }, 170, true},
        Material{"Kick100", [](double t) { return kick(sinceBeat(100, t)); }, 100, true},
        Material{"DrumKitOverAChord90", [](double t) { return drumKit(90, t); }, 90, true},
        Material{"DrumKitOverAChord124", [](double t) { return drumKit(124, t); }, 124, true},
        Material{"KickUnderASweep110",
                 [](double t) { return kick(sinceBeat(110, t)) + 0.4 * linearSweep(300, 1500, t); }, 110, true},
        // A beat the library's detector misses (it names the chord's 133.65
        // BPM, the tempo it names for a chord alone): no tempo rather than
        // a wrong one.
        Material{"SoftKickUnderALoudChord116",
                 [](double t) { return 0.5 * kick(sinceBeat(116, t)) + heldChord(t, 6); }, 0, true}),
    [](const testing::TestParamInfo<Material>& info) { return std::string(info.param.name); });

}  // namespace
