// The live stage against the stretch command's run: from any place, its
// frames are the run's frames of that place (within the library's own
// spread), and after a switch they are the rendered track's, byte for byte.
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

StretchParams paramsFor(const std::string& path, int semitones, float tempoChange)
{
    const std::string pitch = "-pitch=" + std::to_string(semitones);
    const std::string tempo = "-tempo=" + std::to_string(tempoChange);
    const char* arguments[] = {"soundstretch", path.c_str(), pitch.c_str(), tempo.c_str()};
    return parseStretchParams(4, arguments);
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
};

class LiveStretchAgainstTheRun : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveStretchAgainstTheRun, GivesTheRunsPlaceAndThenItsFrames)
{
    const LiveCase c = GetParam();
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    const std::string track = folder.file("track.wav");
    writeWav16(song, makePlaceTellingSong(kSweep, 12.0, kRate));
    const std::string pitch = "-pitch=" + std::to_string(c.semitones);
    const std::string tempo = "-tempo=" + std::to_string(c.tempoChange);
    const char* run[] = {"soundstretch", song.c_str(), track.c_str(), pitch.c_str(), tempo.c_str()};
    runStretchCommand(5, run, 0, 0);
    ASSERT_TRUE(stretchFailureText().empty()) << stretchFailureText();
    const PcmAudio rendered = readWav16(track);

    LiveStretch stage(song, paramsFor(song, c.semitones, c.tempoChange));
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

    // Switched to the rendered track: its own frames from the next one on,
    // once the stretch has faded into them over 10 ms (441 frames).
    ASSERT_TRUE(stage.switchToTrack(track));
    const uint64_t next = place + liveAudio.frames();
    const std::vector<int16_t> after = readFrames(stage, kRate / 2, next);
    EXPECT_TRUE(stage.onTrack());
    EXPECT_EQ(stage.switchedAtFrame(), next);
    ASSERT_EQ(after.size(), size_t(kRate));
    const auto trackAt = [&](size_t frame) { return rendered.samples.begin() + std::ptrdiff_t(frame * 2); };
    EXPECT_FALSE(std::equal(after.begin(), after.begin() + 2, trackAt(next))) << "the fade starts from the stretch";
    EXPECT_TRUE(std::equal(after.begin() + 441 * 2, after.end(), trackAt(next + 441)));
    const int lastFaded = after[440 * 2], trackThere = *trackAt(next + 440);
    EXPECT_NEAR(lastFaded, trackThere, 100) << "the fade ends on the track";

    // A seek on the track reads the track there; the end ends the reads.
    stage.seekFrame(rendered.frames() - 100);
    EXPECT_EQ(readFrames(stage, 1000, rendered.frames() - 100).size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Changes, LiveStretchAgainstTheRun,
                         ::testing::Values(LiveCase{"up2", 2, 0.0f}, LiveCase{"slower80", 0, -20.0f},
                                           LiveCase{"down3faster150", -3, 50.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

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
