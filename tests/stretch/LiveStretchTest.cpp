// The live stage against the stretch command's run: from any place, its
// frames are the run's frames of that place (within the library's own
// spread), and after a switch they are the rendered track's, byte for byte,
// taken up where they line up with the stretch: a sustained tone does not
// dip at the switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stretch/LiveStretch.h"
#include "stretch/StretchCommand.h"
#include "tests/support/HeardPlaces.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kRate = 44100;
const SweepSong kSweep{300.0, 50.0};

// The switches of a change: pitch, tempo and the engine's own (none: the
// quick engine).
std::vector<std::string> switchesFor(int semitones, float tempoChange, const std::vector<std::string>& engine = {})
{
    std::vector<std::string> switches{"-pitch=" + std::to_string(semitones), "-tempo=" + std::to_string(tempoChange)};
    switches.insert(switches.end(), engine.begin(), engine.end());
    return switches;
}

std::vector<const char*> vectorOf(const std::vector<std::string>& texts)
{
    std::vector<const char*> vector{"soundstretch"};
    for (const std::string& text : texts)
        vector.push_back(text.c_str());
    return vector;
}

StretchParams paramsFor(const std::string& path, int semitones, float tempoChange,
                        const std::vector<std::string>& engine = {})
{
    std::vector<std::string> texts{path};
    for (const std::string& text : switchesFor(semitones, tempoChange, engine))
        texts.push_back(text);
    const std::vector<const char*> arguments = vectorOf(texts);
    return parseStretchParams(int(arguments.size()), arguments.data());
}

// Reads `count` frames from the stage; checks that they follow on from
// `expectedFirst`.
std::vector<int16_t> readFrames(LiveStretch& stage, size_t count, uint64_t expectedFirst)
{
    std::vector<int16_t> frames;
    std::vector<int16_t> chunk(1024 * 2);
    while (frames.size() < count * 2) {
        uint64_t first = 0;
        const size_t got = stage.read(chunk.data(), std::min<size_t>(1024, count - frames.size() / 2), first);
        EXPECT_EQ(first, expectedFirst + frames.size() / 2);
        if (got == 0)
            break;
        frames.insert(frames.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got * 2));
    }
    return frames;
}

struct LiveCase {
    const char* name;
    int semitones;
    float tempoChange;
    std::vector<std::string> engine;  // the engine's switches; none: the quick one
};

class LiveStretchAgainstTheRun : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveStretchAgainstTheRun, GivesTheRunsPlaceAndThenItsFrames)
{
    const LiveCase c = GetParam();
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    const std::string track = folder.file("track.wav");
    writeWav16(song, makePlaceTellingSong(kSweep, 12.0, kRate));
    std::vector<std::string> texts{song, track};
    for (const std::string& text : switchesFor(c.semitones, c.tempoChange, c.engine))
        texts.push_back(text);
    const std::vector<const char*> run = vectorOf(texts);
    runStretchCommand(int(run.size()), run.data(), 0, 0);
    ASSERT_TRUE(stretchFailureText().empty()) << stretchFailureText();
    const PcmAudio rendered = readWav16(track);

    LiveStretch stage(song, paramsFor(song, c.semitones, c.tempoChange, c.engine));
    const double factor = 1.0 + c.tempoChange / 100.0;
    EXPECT_NEAR(stage.tempoFactor(), factor, 1e-6);
    EXPECT_NEAR(double(stage.lengthFrames()), double(rendered.frames()), kRate * 0.05);

    // From a place in the middle: the same song second as the run's frames
    // there (a sweep tells the place by its pitch).
    const uint64_t place = uint64_t(kRate * 3.0 / factor);
    stage.seekFrame(place);
    const std::vector<int16_t> live = readFrames(stage, kRate / 2, place);
    const PcmAudio liveAudio{kRate, 2, 16, live};
    const double ratio = std::pow(2.0, c.semitones / 12.0);
    const auto livePoints = heardSongSeconds(liveAudio, kSweep, ratio, 0, liveAudio.frames());
    const auto runPoints = heardSongSeconds(rendered, kSweep, ratio, place, place + liveAudio.frames());
    const double liveSecond = songSecondAt(kSweep, livePoints, factor, kRate, 0, kRate / 20, kRate / 2);
    const double runSecond = songSecondAt(kSweep, runPoints, factor, kRate, place, place + kRate / 20, place + kRate / 2);
    EXPECT_NEAR(liveSecond, runSecond, 0.005) << c.name << ": the live stage and the run differ in place";
    std::printf("%s: live stage %.2f ms off the run; run %.2f ms off the song\n", c.name, (liveSecond - runSecond) * 1000, (runSecond - 3.0) * 1000);

    // Switched to the rendered track: its own frames from the next one on
    // (give or take the lag that lines them up with the stretch), once the
    // stretch has faded into them.
    ASSERT_TRUE(stage.switchToTrack(track));
    const uint64_t next = place + liveAudio.frames();
    const std::vector<int16_t> after = readFrames(stage, kRate / 2, next);
    EXPECT_TRUE(stage.onTrack());
    EXPECT_EQ(stage.switchedAtFrame(), next);
    ASSERT_EQ(after.size(), size_t(kRate));
    const int64_t lag = stage.switchLag();
    EXPECT_LE(std::abs(lag), int64_t(stage.mostLagFrames()));
    const size_t fade = stage.crossfadeFrames();
    const auto trackAt = [&](size_t frame) {
        return rendered.samples.begin() + std::ptrdiff_t((int64_t(frame) + lag) * 2);
    };
    EXPECT_FALSE(std::equal(after.begin(), after.begin() + 2, trackAt(next))) << "the fade starts from the stretch";
    EXPECT_TRUE(std::equal(after.begin() + std::ptrdiff_t(fade * 2), after.end(), trackAt(next + fade)));
    const int lastFaded = after[(fade - 1) * 2], trackThere = *trackAt(next + fade - 1);
    EXPECT_NEAR(lastFaded, trackThere, 200) << "the fade ends on the track";

    // A seek on the track reads the track there, as far ahead as it was
    // taken up; the end ends the reads.
    stage.seekFrame(place);
    const std::vector<int16_t> sought = readFrames(stage, 1000, place);
    EXPECT_TRUE(std::equal(sought.begin(), sought.end(), trackAt(place)));
    stage.seekFrame(uint64_t(int64_t(rendered.frames()) - lag - 100));
    EXPECT_EQ(readFrames(stage, 1000, uint64_t(int64_t(rendered.frames()) - lag - 100)).size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Changes, LiveStretchAgainstTheRun,
                         ::testing::Values(LiveCase{"up2", 2, 0.0f, {}}, LiveCase{"slower80", 0, -20.0f, {}},
                                           LiveCase{"down3faster150", -3, 50.0f, {}},
                                           // The finest engine in its real-time mode, as the live stage runs it.
                                           LiveCase{"finestUp3", 3, 0.0f, {"-engine=finest"}},
                                           LiveCase{"finestVoiceDown2Slower80", -2, -20.0f,
                                                    {"-engine=finest", "-formants"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sustained tone, switched from the stretch onto its rendered track at
// many places: the level around the switch never falls more than 1 dB below
// the tone's (the stretch and the track out of phase would cancel each
// other half-way through the fade).
TEST(LiveStretch, ASustainedToneDoesNotDipAtTheSwitch)
{
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    const std::string track = folder.file("track.wav");
    writeWav16(song, makeTone(220.0, 8.0, kRate, 2));
    for (const auto& [semitones, tempoChange] : {std::pair{2, 0.0f}, std::pair{-3, -20.0f}, std::pair{5, 25.0f}}) {
        const std::string pitch = "-pitch=" + std::to_string(semitones);
        const std::string tempo = "-tempo=" + std::to_string(tempoChange);
        const char* run[] = {"soundstretch", song.c_str(), track.c_str(), pitch.c_str(), tempo.c_str()};
        runStretchCommand(5, run, 0, 0);
        ASSERT_TRUE(stretchFailureText().empty()) << stretchFailureText();
        const double toneHz = 220.0 * std::pow(2.0, semitones / 12.0);
        // The level over four periods of the tone, in dB of the tone's own.
        const size_t window = size_t(std::lround(4 * kRate / toneHz));
        const auto levelDb = [&](const std::vector<int16_t>& frames, size_t start) {
            double sum = 0;
            for (size_t i = start; i < start + window; ++i)
                sum += double(frames[i * 2]) * frames[i * 2];
            const double toneRms = 0.5 * 32767 / std::sqrt(2.0);
            return 20 * std::log10(std::sqrt(sum / double(window)) / toneRms);
        };
        for (int step = 0; step < 12; ++step) {
            const std::string where = pitch + " " + tempo + ", switch " + std::to_string(step);
            LiveStretch stage(song, paramsFor(song, semitones, tempoChange));
            const uint64_t place = uint64_t(kRate) + uint64_t(step) * 3677;  // places a fraction of a period apart
            stage.seekFrame(place);
            std::vector<int16_t> heard = readFrames(stage, kRate / 5, place);
            ASSERT_TRUE(stage.switchToTrack(track));
            const std::vector<int16_t> after = readFrames(stage, kRate / 5, place + kRate / 5);
            heard.insert(heard.end(), after.begin(), after.end());
            ASSERT_EQ(heard.size(), size_t(2 * kRate / 5) * 2) << where;
            // Against the steadier of the levels before and after (the
            // stretch and the track may differ a little in level, which is
            // no dip).
            const double steady = std::min(levelDb(heard, kRate / 10), levelDb(heard, size_t(0.32 * kRate)));
            double lowest = steady;
            for (size_t start = size_t(0.15 * kRate); start + window < size_t(0.3 * kRate); start += window / 8)
                lowest = std::min(lowest, levelDb(heard, start));
            EXPECT_GT(lowest - steady, -1.0) << where << ": the level dips at the switch";
        }
    }
}

// Past its end the stage gives nothing; a track of another format is not
// taken.
TEST(LiveStretch, EndsAtTheSongsEndAndRefusesAnotherFormat)
{
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    const std::string mono = folder.file("mono.wav");
    writeWav16(song, makeTone(440.0, 1.0, kRate, 2));
    writeWav16(mono, makeTone(440.0, 1.0, kRate, 1));
    LiveStretch stage(song, paramsFor(song, 0, 0.0f));
    size_t total = 0;
    std::vector<int16_t> chunk(2048);
    uint64_t first = 0;
    while (const size_t got = stage.read(chunk.data(), 1024, first))
        total += got;
    EXPECT_NEAR(double(total), double(kRate), kRate * 0.05);
    EXPECT_EQ(stage.read(chunk.data(), 1024, first), 0u);
    EXPECT_FALSE(stage.switchToTrack(mono));
    EXPECT_FALSE(stage.switchToTrack(folder.file("missing.wav")));
    EXPECT_THROW(LiveStretch(folder.file("missing.wav"), paramsFor(song, 0, 0.0f)), StretchError);
}

}  // namespace
