// The finest engine (Rubber Band) through the stretch command: keeping the
// voice holds a sung vowel's formants where they were, and the engine gives
// exactly the input's length over the tempo factor, so that the live stage
// and the rendered track count the same frames.
#include <gtest/gtest.h>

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

}  // namespace
