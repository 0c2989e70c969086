// The finest engine (Rubber Band) through the stretch command: keeping the
// voice holds a sung vowel's formants where they were, and the engine gives
// exactly the input's length over the tempo factor, so that the live stage
// and the rendered track count the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "stretch/StretchCommand.h"
#include "stretch/StretchEngine.h"
#include "tests/support/EngineSounds.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

PcmAudio pcmOf(const std::vector<float>& sound)
{
    PcmAudio audio{int(kSoundRate), 1, 16, {}};
    for (float sample : sound)
        audio.samples.push_back(int16_t(std::lround(sample * 32767.0f)));
    return audio;
}

std::vector<float> floatsOf(const PcmAudio& audio)
{
    std::vector<float> sound;
    for (int16_t sample : audio.samples)
        sound.push_back(float(sample) / 32768.0f);
    return sound;
}

std::vector<float> stretchedFile(const TempFolder& folder, const std::vector<std::string>& switches)
{
    std::vector<const char*> arguments{"soundstretch"};
    const std::string in = folder.file("vowel.wav"), out = folder.file("out.wav");
    arguments.push_back(in.c_str());
    arguments.push_back(out.c_str());
    for (const std::string& text : switches)
        arguments.push_back(text.c_str());
    runStretchCommand(int(arguments.size()), arguments.data(), 0, 0);
    EXPECT_EQ(stretchFailureText(), "");
    return floatsOf(readWav16(out));
}

class KeepingTheVoice : public testing::TestWithParam<int> {};

// A vowel on 150 Hz (formants at 700, 1220 and 2600 Hz) transposed by the
// finest engine: its harmonics, over 300..4000 Hz, lie on the source's
// envelope closer with "-formants" than without, where the envelope moves
// with the pitch; its fundamental is the one asked for either way. The
// engine is deterministic, so the figures are the same on any machine
// (about 3 dB kept against 5-6 dB moved at 5 semitones; well under a cent);
// the margins (1.5 dB apart, 5 cents) catch formants that move with the
// pitch, or a pitch that drifts.
TEST_P(KeepingTheVoice, HoldsTheVowelsEnvelopeAtTheNewPitch)
{
    const int semitones = GetParam();
    TempFolder folder;
    writeWav16(folder.file("vowel.wav"), pcmOf(vowelSound(150.0, 2.0)));
    const std::string pitch = "-pitch=" + std::to_string(semitones);
    const std::vector<float> kept = stretchedFile(folder, {pitch, "-engine=finest", "-formants"});
    const std::vector<float> moved = stretchedFile(folder, {pitch, "-engine=finest"});

    const double wanted = 150.0 * std::exp2(semitones / 12.0);
    const double keptF0 = strongestFrequency(kept, 0.5, 1.5, wanted, 3.0);
    const double movedF0 = strongestFrequency(moved, 0.5, 1.5, wanted, 3.0);
    EXPECT_NEAR(centsBetween(wanted, keptF0), 0.0, 5.0);
    EXPECT_NEAR(centsBetween(wanted, movedF0), 0.0, 5.0);
    const double keptError = envelopeErrorDb(kept, 0.5, 1.5, keptF0);
    const double movedError = envelopeErrorDb(moved, 0.5, 1.5, movedF0);
    EXPECT_LT(keptError + 1.5, movedError) << "kept " << keptError << " dB, moved " << movedError << " dB";
}

INSTANTIATE_TEST_SUITE_P(Semitones, KeepingTheVoice, testing::Values(-5, 5),
                         [](const auto& info) { return (info.param < 0 ? "Down" : "Up") + std::to_string(std::abs(info.param)); });

// Output frame n stands for input frame n x tempo factor to the frame: the
// engine drops its own start delay and gives exactly the input's length
// over the factor, for any tempo, rendered or live, with or without a
// seek-like clear.
TEST(FinestEngine, GivesExactlyTheInputsLengthOverTheTempoFactor)
{
    const std::vector<float> tone = toneSound(440.0, 0.5, 1.5);
    for (const auto& [tempoChange, use] : {std::pair{0.0f, EngineUse::Render}, std::pair{0.0f, EngineUse::Live},
                                           std::pair{-20.0f, EngineUse::Render}, std::pair{37.0f, EngineUse::Live}}) {
        StretchParams params;
        params.finestEngine = 1;
        params.pitchChange = 3;
        params.tempoChange = tempoChange;
        const auto engine = makeStretchEngine(params, uint32_t(kSoundRate), 1, use);
        for (int pass = 0; pass < 2; ++pass) {
            engine->clear();
            size_t out = 0;
            std::vector<float> block(4096);
            auto drain = [&] {
                for (size_t got; (got = engine->receive(block.data(), block.size())) > 0;)
                    out += got;
            };
            for (size_t at = 0; at < tone.size(); at += 700) {  // pieces of no particular size
                engine->put(tone.data() + at, std::min<size_t>(700, tone.size() - at));
                drain();
            }
            engine->flush();
            drain();
            const auto wanted = size_t(std::llround(double(tone.size()) / (1.0 + tempoChange / 100.0)));
            EXPECT_EQ(out, wanted) << "tempo " << tempoChange << ", pass " << pass;
        }
    }
}

// Where the music stands: a click at input second t comes out at t over the
// tempo factor, for any key and tempo, live or rendered, keeping the voice
// or not. An engine that keeps some of its start delay puts the live stage,
// the rendered track and a loop's marks on other music than the song's
// time says. Measured here: within 1.5 ms, and up to 10 ms early at 50 %
// and 150 %, where a click is smeared most; a delay left in is tens of ms.
TEST(FinestEngine, PutsTheMusicWhereTheSongHasIt)
{
    const double period = 1.0, seconds = 4.0;
    const std::vector<float> clicks = clickSound(period, seconds);
    struct Change {
        int semitones;
        float tempoChange;
        EngineUse use;
        bool formants;
    };
    const Change changes[] = {
        {3, 20.0f, EngineUse::Live, true},   {-1, -20.0f, EngineUse::Live, true}, {2, 0.0f, EngineUse::Live, true},
        {-2, 50.0f, EngineUse::Live, false}, {3, 20.0f, EngineUse::Render, true}, {5, 0.0f, EngineUse::Render, false},
        {2, 0.0f, EngineUse::Render, true},  {0, -50.0f, EngineUse::Render, false},
    };
    for (const Change& change : changes) {
        StretchParams params;
        params.finestEngine = 1;
        params.keepFormants = change.formants ? 1 : 0;
        params.pitchChange = float(change.semitones);
        params.tempoChange = change.tempoChange;
        const auto engine = makeStretchEngine(params, uint32_t(kSoundRate), 1, change.use);
        std::vector<float> out, block(4096);
        auto drain = [&] {
            for (size_t got; (got = engine->receive(block.data(), block.size())) > 0;)
                out.insert(out.end(), block.begin(), block.begin() + long(got));
        };
        for (size_t at = 0; at < clicks.size(); at += 1024) {
            engine->put(clicks.data() + at, std::min<size_t>(1024, clicks.size() - at));
            drain();
        }
        engine->flush();
        drain();
        const double factor = 1.0 + change.tempoChange / 100.0;
        double peak = 0;
        for (float sample : out)
            peak = std::max(peak, double(std::abs(sample)));
        for (double at = period / 2; at < seconds; at += period) {
            // The click's onset: the first frame at a fifth of the loudest,
            // looked for from a quarter second before where it belongs.
            size_t onset = size_t((at - 0.25) / factor * kSoundRate);
            while (onset < out.size() && std::abs(out[onset]) < 0.2 * peak)
                ++onset;
            const double offMs = (double(onset) / kSoundRate - at / factor) * 1000.0;
            EXPECT_NEAR(offMs, 0.0, 12.0) << change.semitones << " st, tempo " << change.tempoChange << " %, "
                                          << (change.use == EngineUse::Live ? "live" : "rendered")
                                          << (change.formants ? ", keeping the voice" : "") << ", click at " << at
                                          << " s";
        }
    }
}

}  // namespace
