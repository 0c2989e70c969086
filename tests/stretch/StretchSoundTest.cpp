// The stretch command on generated sound, measured: frequency and length of
// a tone after a change, the tempo of beat tracks, and the input the command
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "stretch/StretchCommand.h"
#include "tests/stretch/WavBytes.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

std::string run(std::vector<std::string> arguments, uint8_t measureBpm = 1, float knownBpm = 0)
{
    std::vector<const char*> vector{"soundstretch"};
    for (const std::string& a : arguments)
        vector.push_back(a.c_str());
    runStretchCommand(static_cast<int>(vector.size()), vector.data(), measureBpm, knownBpm);
    return std::string(stretchFailureText());
}

std::vector<uint8_t> sampleBytes(const PcmAudio& audio)
{
    std::vector<uint8_t> bytes(audio.samples.size() * 2);
    for (size_t i = 0; i < audio.samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(audio.samples[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(audio.samples[i]) >> 8);
    }
    return bytes;
}

struct ToneCase {
    const char* name;
    int channels;
    std::vector<std::string> switches;
    uint8_t measureBpm;
    float knownBpm;
    double frequencyFactor;
    double lengthFactor;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ToneChange : public testing::TestWithParam<ToneCase> {};

// The measure every sound test relies on: a recording that dropped 40 ms
// (a starved sound server) still gives the tone's own frequency.
TEST(FrequencyEstimate, ADropoutInTheToneDoesNotLowerIt)
{
    PcmAudio tone = makeTone(415.3, 1.0, 44100, 2);
    const size_t gapStart = 20000, gapFrames = 1764;
    std::fill(tone.samples.begin() + gapStart * 2, tone.samples.begin() + (gapStart + gapFrames) * 2, int16_t(0));
    EXPECT_NEAR(estimateFrequency(tone), 415.3, 415.3 * 0.002);
}

// A 3-second 440 Hz tone at 44.1 kHz. The frequency is taken from zero
// crossings over the middle half of the output, away from the processor's
// start-up and flush; over 1.5 s of a steady tone that estimate is good to far
// better than 0.1 %, so the 1 % tolerance is the processor's own accuracy.
// The length tolerance of 1 % (30 ms) covers the silence the library's flush
// may add at the end.
TEST_P(ToneChange, FrequencyAndLengthChangeByTheirFactors)
{
    const ToneCase& c = GetParam();
    TempFolder folder;
    const PcmAudio input = makeTone(440.0, 3.0, 44100, c.channels);
    writeWav16(folder.file("in.wav"), input);
    std::vector<std::string> arguments{folder.file("in.wav"), folder.file("out.wav")};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    ASSERT_EQ(run(arguments, c.measureBpm, c.knownBpm), "");

    const PcmAudio output = readWav16(folder.file("out.wav"));
    ASSERT_EQ(output.channels, c.channels);
    ASSERT_EQ(output.sampleRate, 44100);
    EXPECT_NEAR(output.seconds() / input.seconds(), c.lengthFactor, 0.01 * c.lengthFactor);
    const size_t quarter = output.frames() / 4;
    const double frequency = estimateFrequency(output, quarter, 2 * quarter);
    EXPECT_NEAR(frequency, 440.0 * c.frequencyFactor, 0.01 * 440.0 * c.frequencyFactor);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ToneChange,
    testing::Values(ToneCase{"PitchUpAnOctaveDoublesTheFrequency", 2, {"-pitch=12"}, 1, 0, 2.0, 1.0},
                    ToneCase{"TempoUpByHalfShortensToTwoThirds", 2, {"-tempo=50"}, 1, 0, 1.0, 1.0 / 1.5},
                    ToneCase{"RateDownByHalfHalvesFrequencyAndDoublesLength", 1, {"-rate=-50"}, 1, 0, 0.5, 2.0},
                    ToneCase{"NoSwitchesCopiesTheSong", 1, {}, 1, 0, 1.0, 1.0},
                    // Cents on top of the semitones: 2 st less 50 ct is 1.5 st.
                    ToneCase{"CentsAddToTheSemitones", 1, {"-pitch=2", "-cents=-50"}, 1, 0, 1.0905077, 1.0},
                    // The finest engine: the same factors, also with the
                    // voice kept and a tempo at once.
                    ToneCase{"FinestPitchUpFiveSemitones", 2, {"-pitch=5", "-engine=finest"}, 1, 0, 1.3348399, 1.0},
                    ToneCase{"FinestTempoDownToEightyPercent", 1, {"-tempo=-20", "-engine=finest"}, 1, 0, 1.0, 1.25},
                    ToneCase{"FinestKeepingTheVoiceWithCentsAndTempo",
                             2,
                             {"-pitch=-3", "-cents=50", "-tempo=25", "-engine=finest", "-formants"},
                             1,
                             0,
                             0.8655366,
                             0.8},
                    // The known BPM of 100 against the wanted 120 replaces -tempo=-50.
                    ToneCase{"WantedBpmOverridesAnEarlierTempo", 2, {"-tempo=-50", "-bpm=120"}, 0, 100, 1.0,
                             1.0 / 1.2}),
    [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

struct BeatCase {
    const char* name;
    double bpm;
    bool oddListChunk;  // an odd-sized LIST chunk with its pad byte before the data
};

void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatTrack : public testing::TestWithParam<BeatCase> {};

// Twelve seconds of a decaying 60 Hz kick on every beat, stereo 44.1 kHz.
// The detector's result is taken within 2 %, the accuracy asked of tempo
// detection; a beat track this regular needs no more slack.
TEST_P(BeatTrack, MeasuresTheTempoWithoutWritingAnything)
{
    const BeatCase& c = GetParam();
    TempFolder folder;
    const PcmAudio track = makeBeatTrack(c.bpm, 12.0, 44100, 2);
    const std::string path = folder.file("beats.wav");
    if (c.oddListChunk)
        writeFileBytes(path,
                       WavBytes().pcm(2, 44100, 16).chunk("LIST", countingBytes(27, 'a')).data(sampleBytes(track)).bytes());
    else
        writeWav16(path, track);

    sourceBpm = -1;
    ASSERT_EQ(run({path, "-bpm"}), "");
    EXPECT_NEAR(sourceBpm, c.bpm, 0.02 * c.bpm);
    // Argument 2 is a switch: no output file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Tempos, BeatTrack,
                         testing::Values(BeatCase{"Bpm95", 95, false}, BeatCase{"Bpm120", 120, false},
                                         BeatCase{"Bpm120AfterPaddedListChunk", 120, true}),
                         [](const testing::TestParamInfo<BeatCase>& info) { return std::string(info.param.name); });

// A song measured while it decodes comes in pieces of any size, a frame
// sometimes cut between two: the meter gives exactly the tempo a run on the
// whole file gives.
TEST(TempoMeter, GivesTheRunsTempoHoweverTheFramesAreCut)
{
    TempFolder folder;
    const PcmAudio track = makeBeatTrack(104.0, 12.0, 44100, 2);
    const std::string path = folder.file("beats.wav");
    writeWav16(path, track);
    ASSERT_EQ(run({path, "-bpm"}), "");
    const float runBpm = sourceBpm;
    ASSERT_NEAR(runBpm, 104.0, 0.02 * 104.0);

    const std::vector<uint8_t> bytes = sampleBytes(track);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{4097}, size_t{18432}, bytes.size()}) {
        SCOPED_TRACE(piece);
        TempoMeter meter(path, 44100, 16, 2);
        for (size_t at = 0; at < bytes.size(); at += piece)
            meter.put(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(meter.bpm(), runBpm);
    }
}

// The meter refuses what a run refuses, in the run's words.
TEST(TempoMeter, RefusesFramesTheCommandDoesNotTake)
{
    EXPECT_THROW(TempoMeter("song.wav", 44100, 24, 2), StretchError);
    EXPECT_THROW(TempoMeter("song.wav", 44100, 16, 0), StretchError);
    EXPECT_THROW(TempoMeter("song.wav", 44100, 16, 3), StretchError);
    EXPECT_THROW(TempoMeter("song.wav", 100, 16, 2), StretchError);
    try {
        TempoMeter meter("song.wav", 44100, 24, 2);
    } catch (const StretchError& error) {
        EXPECT_NE(std::string(error.what()).find("song.wav"), std::string::npos) << error.what();
    }
}

TEST(StretchCommand, ThreeChannelsFailAfterTheOutputWasCreatedWithAnUnfinishedHeader)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440.0, 0.2, 44100, 3));
    EXPECT_EQ(run({folder.file("in.wav"), folder.file("out.wav")}), "Illegal number of channels\n");
    const std::vector<uint8_t> out = readFileBytes(folder.file("out.wav"));
    ASSERT_EQ(out.size(), 44u);
    EXPECT_EQ(u32At(out, 4), 0u);
    EXPECT_EQ(u32At(out, 40), 0u);
    EXPECT_EQ(u16At(out, 22), 3u);
}

struct RefusedCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;  // a part of the failure text
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedInput : public testing::TestWithParam<RefusedCase> {};

// Input the command is not made for fails before anything is processed, and
// no output file is made (measuring first changes nothing).
TEST_P(RefusedInput, FailsClearlyWithoutWritingAnything)
{
    const RefusedCase& c = GetParam();
    TempFolder folder;
    writeFileBytes(folder.file("in.wav"), c.file);
    for (const char* bpmSwitch : {"-bpm", "-tempo=10"}) {
        const std::string failure = run({folder.file("in.wav"), folder.file("out.wav"), bpmSwitch});
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_NE(failure.find(folder.file("in.wav")), std::string::npos) << failure;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedInput,
    testing::Values(RefusedCase{"EightBitSamples", WavBytes().pcm(1, 8000, 8).data(countingBytes(800)).bytes(),
                                "8-bit samples"},
                    RefusedCase{"NoChannels", WavBytes().pcm(0, 8000, 16).data(countingBytes(800)).bytes(),
                                "declares 0 channels"},
                    RefusedCase{"NegativeChannels", WavBytes().pcm(-2, 8000, 16).data(countingBytes(800)).bytes(),
                                "declares -2 channels"},
                    RefusedCase{"RateBelow500", WavBytes().pcm(1, 400, 16).data(countingBytes(800)).bytes(),
                                "sample rate of 400 Hz"},
                    RefusedCase{"RateAbsurdlyHigh", WavBytes().pcm(2, 4000000000u, 16).data(countingBytes(800)).bytes(),
                                "sample rate of 4000000000 Hz"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(StretchCommand, OutputThatIsTheInputIsRefusedAndTheInputKept)
{
    TempFolder folder;
    writeWav16(folder.file("song.wav"), makeTone(440.0, 0.2, 44100, 2));
    const std::vector<uint8_t> before = readFileBytes(folder.file("song.wav"));
    std::filesystem::create_symlink(folder.file("song.wav"), folder.file("link.wav"));
    for (const char* output : {"song.wav", "link.wav"}) {
        const std::string failure = run({folder.file("song.wav"), folder.file(output), "-pitch=3"});
        EXPECT_NE(failure.find("is the input file"), std::string::npos) << failure;
        EXPECT_EQ(readFileBytes(folder.file("song.wav")), before);
    }
}

TEST(StretchCommand, FullDiskFailsTheRun)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440.0, 0.2, 44100, 2));
    EXPECT_EQ(run({folder.file("in.wav"), "/dev/full"}), "Error while writing to a wav file.\n");
}

TEST(StretchCommand, CorruptInputIsReportedWithItsPath)
{
    TempFolder folder;
    writeFileBytes(folder.file("in.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_EQ(run({folder.file("in.wav"), folder.file("out.wav")}),
              "File \"" + folder.file("in.wav") + "\" is corrupt or not a WAV file\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav")));
}

}  // namespace
