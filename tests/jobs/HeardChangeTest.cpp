// A change of key and tempo heard at once and at the same place in the song,
// then the exactly rendered track taken over without a break, heard from the
// PulseAudio null sink. The songs tell their place by their pitch: channel 0
// is a sweep rising at a steady rate, channel 1 a beat that gives them a
// tempo.
#include <QApplication>
#include <QTest>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/Commands.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoJob.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "tags/SongTags.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/HeardPlaces.h"

namespace {

constexpr int kRate = 44100;

size_t frames(double seconds)
{
    return size_t(seconds * kRate);
}

class HeardChange : public ProgramTest {
protected:
    // Loads the song, lets it play to `seconds`, and records a change to
    // `semitones` and `tempo` (percent) made there, and 1.5 s after it.
    ChangeHeard changeWhilePlaying(const SweepSong& sweep, double songSeconds, double atSeconds, int semitones,
                                   int tempo)
    {
        load(makeSong("sweep.wav", makePlaceTellingSong(sweep, songSeconds, kRate)));
        EXPECT_TRUE(appState.songLoaded);
        EXPECT_GT(appState.songBpm, 0.0f) << "the beat gives the song a tempo";
        const int semitonesBefore = appState.pitchSemitones;
        const double factorBefore = 1.0;
        playUntil(atSeconds - 0.6);
        NullSinkRecording recording;
        EXPECT_TRUE(recording.started());
        runEventsFor(std::chrono::milliseconds(600));
        size_t okFrame = 0;
        changePitchTempo(std::to_string(semitones), std::to_string(tempo),
                         [&] { okFrame = recording.framesSoFar(); });
        EXPECT_FALSE(appState.jobFailed);
        // The clock counts the song in its new tempo.
        EXPECT_EQ(appState.songSeconds, int(songSeconds * 100 / tempo));
        runEventsFor(std::chrono::milliseconds(1500));
        const PcmAudio audio = recording.stop();
        const ChangeHeard heard =
            analyseChange(audio, sweep, okFrame, semitonesBefore, factorBefore, semitones, tempo / 100.0);
        if (std::isnan(heard.resumeError)) {
            // Kept for a look: the recording, beside the test binary.
            const std::string kept = "heard-change-" + std::to_string(semitones) + "-" + std::to_string(tempo) + ".wav";
            writeWav16(kept, audio);
            ADD_FAILURE() << "the change does not show in the recording (kept as " << kept << ", OK at frame "
                          << okFrame << ")";
        }
        return heard;
    }
};

struct ChangeCase {
    const char* name;
    int semitones;
    int tempo;
};

class ChangesWhilePlaying : public HeardChange, public ::testing::WithParamInterface<ChangeCase> {};

// The change is heard at once, in its new key and tempo, from the place the
// song had reached, and the rendered track takes over with no jump of place
// over 50 ms. How soon it is heard, how exactly the place is kept while the
// old sound stops and how long the sound breaks meanwhile depend on how busy
// the machine is: bench/jobs/ProgramBench.cpp (ChangeHeardAtOnce) holds them
// to 300 ms, 50 ms and 30 ms. Here they are held to what is wrong on any
// machine: a change heard only seconds after OK, a place half a second or
// more off (the song's start, the place not moved to the new tempo, a wrong
// key, which tells another place), a break of a second.
TEST_P(ChangesWhilePlaying, AreHeardAtOnceFromTheSamePlace)
{
    if (!nullSinkReady())
        return;
    const ChangeCase change = GetParam();
    const SweepSong sweep{300.0, 50.0};
    const ChangeHeard heard = changeWhilePlaying(sweep, 20.0, 5.0, change.semitones, change.tempo);
    EXPECT_NEAR(heard.resumeError, 0.0, 0.5) << change.name << ": not heard from the place the song had reached";
    EXPECT_LE(heard.firstSoundMs, 2000.0) << change.name << ": not heard at once";
    EXPECT_LE(heard.largestJump, 0.05) << change.name << ": the place jumped";
    EXPECT_LE(heard.longestGapMs, 1000.0) << change.name << ": the sound broke off";
    EXPECT_FALSE(pitchTempoRenderOutstanding()) << "the render is in place";
    RecordProperty("resume_error_ms", std::to_string(heard.resumeError * 1000));
    RecordProperty("first_sound_ms", std::to_string(heard.firstSoundMs));
    std::printf("%s: resume error %.1f ms, first sound %.0f ms, largest jump %.1f ms, longest gap %.1f ms\n",
                change.name, heard.resumeError * 1000, heard.firstSoundMs, heard.largestJump * 1000,
                heard.longestGapMs);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangesWhilePlaying,
                         ::testing::Values(ChangeCase{"up2", 2, 100}, ChangeCase{"slower80", 0, 80},
                                           ChangeCase{"down3faster150", -3, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// The song second heard first in a recording that starts with the song
// playing, transposed by `semitones`, moving `factor` song seconds a second.
double firstHeardSecond(const PcmAudio& audio, const SweepSong& sweep, int semitones, double factor)
{
    const size_t first = firstSoundFrame(audio, 300);
    if (first == SIZE_MAX)
        return NAN;
    const auto points = heardSongSeconds(audio, sweep, pitchRatio(semitones), first, audio.frames());
    return songSecondAt(sweep, points, factor, kRate, first, first, first + frames(0.3));
}

// Clicks the position slider at `fraction` of its track, as a user does.
void clickSlider(double fraction)
{
    const Slider& slider = appState.positionSlider;
    const int x = slider.trackX + int(fraction * slider.trackW);
    const int y = slider.trackY + slider.trackH / 2;
    onMouseDown(x, y);
    onMouseUp(x, y);
}

double sliderFraction()
{
    const Slider& slider = appState.positionSlider;
    return slider.range > 0 ? double(slider.value) / slider.range : 0.0;
}

// Stopped, the place moves with the tempo too: the thumb shows it, and Play
// plays from it.
TEST_F(HeardChange, AChangeWhileStoppedKeepsThePlaceForPlay)
{
    if (!nullSinkReady())
        return;
    const SweepSong sweep{300.0, 50.0};
    load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 20.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    handleCommand(CMD_PLAY);
    ASSERT_FALSE(appState.playing);
    clickSlider(0.5);
    const double placeBefore = trackSeconds();
    const double fractionBefore = sliderFraction();
    ASSERT_GT(placeBefore, 5.0);

    changePitchTempo("0", "50");
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_FALSE(appState.playing) << "a change made while stopped leaves the song stopped";
    EXPECT_NEAR(trackSeconds(), placeBefore * 2, 0.05) << "the same bar of music, at half the tempo";
    EXPECT_NEAR(sliderFraction(), fractionBefore, 0.02) << "the thumb stands where the music is";
    EXPECT_EQ(appState.songSeconds, 40);

    NullSinkRecording recording;
    handleCommand(CMD_PLAY);
    runEventsFor(std::chrono::milliseconds(800));
    const PcmAudio audio = recording.stop();
    EXPECT_NEAR(placeDifference(sweep, firstHeardSecond(audio, sweep, 0, 0.5), placeBefore), 0.0, 0.05);
}

// At the song's last second the change plays what is left, and the song
// ends as it always does: stopped, rewound, ready to play from its start.
TEST_F(HeardChange, AChangeAtTheLastSecondPlaysTheRestAndEnds)
{
    if (!nullSinkReady())
        return;
    const SweepSong sweep{300.0, 50.0};
    load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 12.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    playUntil(11.3);
    changePitchTempo("1", "50");
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_GT(trackSeconds(), 22.0) << "it goes on from the last second, at half the tempo";
    EXPECT_TRUE(waitUntil(
        [] {
            QCoreApplication::processEvents();
            return !appState.playing;
        },
        std::chrono::seconds(6)))
        << "the song ends";
    EXPECT_EQ(appState.positionSlider.value, 0);
    EXPECT_TRUE(recorder->messages().empty());

    NullSinkRecording recording;
    handleCommand(CMD_PLAY);
    runEventsFor(std::chrono::milliseconds(800));
    EXPECT_NEAR(firstHeardSecond(recording.stop(), sweep, 1, 0.5), 0.0, 0.05) << "played again from its start";
}

// After a tempo change the lyric line is the one at the new place: the time
// tags count in the song's own time, and the place is scaled to it.
TEST_F(HeardChange, AfterATempoChangeTheLyricLineIsTheOneAtTheNewPlace)
{
    if (!nullSinkReady())
        return;
    load(makeSong("sweep.wav", makePlaceTellingSong(SweepSong{300.0, 50.0}, 20.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    appState.lyricsText = "[00:03]at three\r\n[00:09]at nine\r\n[00:11]at eleven\r\n";
    appState.lyricsAvailable = splitLyrics() == 3;
    playUntil(5.1);
    EXPECT_EQ(textLineShown(), "at three");

    // Song second 5.1 is track second 10.2 at half the tempo, and the song
    // plays on from there while the track renders (however long that takes
    // on a busy machine): the clock counts track seconds from 10.2 on, and
    // the line shown is the one whose time has come at the song second (at
    // three until song second 9, track second 18), not at the track second
    // (at nine or later).
    const double songBefore = trackSeconds();
    const auto changed = std::chrono::steady_clock::now();
    changePitchTempo("0", "50");
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    const double trackNow = trackSeconds();
    EXPECT_GE(appState.clockSeconds, 10) << "the clock does not count in the new tempo";
    EXPECT_LE(appState.clockSeconds, int(trackNow + 0.05)) << "the clock is ahead of the song";
    // Until OK the song moved on at its own tempo, after it at half of it.
    EXPECT_GE(trackNow, 2 * songBefore - 0.05) << "the song did not go on from the same bar";
    EXPECT_LE(trackNow, 2 * (songBefore + since) + 0.05) << "the song went on from further than the same bar";
    ASSERT_LT(trackNow, 17.5) << "the render took too long to tell the lines apart";
    EXPECT_EQ(appState.lyricLine, 0);
    EXPECT_EQ(textLineShown(), "at three");
    playUntil(18.1);  // song second 9
    EXPECT_EQ(textLineShown(), "at nine");
}

// A song in which no tempo is found (a plain tone) is re-timed by percent:
// at 50 % it lasts twice as long, heard at once and rendered so, and keeps
// its key unless it is transposed.
TEST_F(HeardChange, ASongWithoutABeatIsRetimedByPercent)
{
    if (!nullSinkReady())
        return;
    load(makeSong("tone.wav", makeTone(440.0, 10.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    ASSERT_EQ(appState.songBpm, 0.0f) << "a plain tone has no beat";
    changePitchTempo("2", "50");
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_EQ(appState.tempoPercent, 50);
    EXPECT_EQ(appState.songSeconds, 20);
    ReferenceTime duration = 0;
    ASSERT_TRUE(originalDuration(duration));
    EXPECT_NEAR(double(duration) / kReferenceTimePerSecond, 20.0, 0.05) << "the rendered track is not twice as long";
    const double up2 = 440.0 * std::pow(2.0, 2 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(1.0)), up2, up2 * 0.01);
    EXPECT_EQ(songStateText(), "+2 st \u00B7 50 % \u00B7 no beat");
}


// A file of the private temporary folder as it stood at one moment.
struct FileSeen {
    uintmax_t inode = 0;
    uintmax_t size = 0;
};

std::map<std::string, FileSeen> filesIn(const std::string& folder)
{
    std::map<std::string, FileSeen> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat info {};
        if (stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            files[entry.path().string()] = {uintmax_t(info.st_ino), uintmax_t(info.st_size)};
    }
    return files;
}

// The files of `now` that are not as they stood `before`: new ones, and
// those written anew or further since.
std::map<std::string, FileSeen> changedSince(const std::map<std::string, FileSeen>& before,
                                             const std::map<std::string, FileSeen>& now)
{
    std::map<std::string, FileSeen> changed;
    for (const auto& [path, seen] : now) {
        const auto earlier = before.find(path);
        if (earlier == before.end() || earlier->second.inode != seen.inode || earlier->second.size != seen.size)
            changed[path] = seen;
    }
    return changed;
}

uintmax_t largestSize(const std::map<std::string, FileSeen>& files)
{
    uintmax_t largest = 0;
    for (const auto& [path, seen] : files)
        largest = std::max(largest, seen.size);
    return largest;
}

// Follows files while they are written, from a thread of its own (the
// user-interface thread is not always free to look): for each, the largest
// size it reached until it went away or was written anew (another file under
// its name, or a shorter one: a newer render writing the same name starts
// from nothing).
class GrowthWatch {
public:
    explicit GrowthWatch(const std::map<std::string, FileSeen>& files)
    {
        for (const auto& [path, seen] : files)
            followed_[path] = {seen.inode, seen.size, false};
        thread_ = std::thread([this] { run(); });
    }
    ~GrowthWatch() { stop(); }
    GrowthWatch(const GrowthWatch&) = delete;
    GrowthWatch& operator=(const GrowthWatch&) = delete;

    // Stops following; the largest size each file reached.
    std::map<std::string, uintmax_t> stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        std::map<std::string, uintmax_t> reached;
        for (const auto& [path, file] : followed_)
            reached[path] = file.largest;
        return reached;
    }

private:
    struct Followed {
        uintmax_t inode;
        uintmax_t largest;
        bool ended;
    };
    void run()
    {
        while (!stopping_) {
            for (auto& [path, file] : followed_) {
                struct stat info {};
                if (file.ended)
                    continue;
                if (stat(path.c_str(), &info) != 0 || uintmax_t(info.st_ino) != file.inode ||
                    uintmax_t(info.st_size) < file.largest)
                    file.ended = true;
                else
                    file.largest = uintmax_t(info.st_size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::map<std::string, Followed> followed_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A change made while the render of the one before still runs beside the
// window is heard at once, abandons that render, and only its own track is
// put in place. Meanwhile the slider moves the song, and Play pauses and
// plays it, without waiting for the render.
TEST_F(HeardChange, AChangeDuringAChangeAbandonsTheOlderRender)
{
    if (!nullSinkReady())
        return;
    const SweepSong sweep{300.0, 50.0, 20.0};
    // Ten minutes: a whole render of it takes seconds even on a fast
    // machine, while the newer change comes a moment after the older one
    // began to write.
    constexpr double kSongSeconds = 600.0;
    load(makeSong("long-sweep.wav", makePlaceTellingSong(sweep, kSongSeconds, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    // What the older render writes: the files it adds to the private
    // temporary folder (or writes anew).
    const std::map<std::string, FileSeen> beforeChanges = filesIn(appState.tempDir);
    auto olderRenderOutput = [beforeChanges] { return changedSince(beforeChanges, filesIn(appState.tempDir)); };
    // The older render's whole track: the song at +2 semitones and its own
    // tempo, 16-bit stereo.
    const uintmax_t wholeTrack = uintmax_t(kSongSeconds * kRate) * 4;
    // The newer change comes once the older render has written its first
    // megabyte, so that it finds its output being written.
    askPitchTempo("2", "100");
    (void)QTest::qWaitFor(
        [olderRenderOutput] {
            return largestSize(olderRenderOutput()) >= (1u << 20) || !pitchTempoRenderOutstanding();
        },
        60000);
    ASSERT_TRUE(pitchTempoRenderOutstanding()) << "the first render ended before the test could act";
    int rendersAtSecondOk = 0;
    std::map<std::string, FileSeen> olderAtSecondOk;
    std::unique_ptr<GrowthWatch> olderGrowth;
    askPitchTempo("5", "120", [&] {
        rendersAtSecondOk = pitchTempoRenderThreads();
        olderAtSecondOk = olderRenderOutput();
        olderGrowth = std::make_unique<GrowthWatch>(olderAtSecondOk);
    });
    EXPECT_GT(rendersAtSecondOk, 0) << "the second change came while the first rendered";
    ASSERT_FALSE(olderAtSecondOk.empty()) << "the first render had written nothing when the second change came";
    ASSERT_LT(largestSize(olderAtSecondOk), wholeTrack * 4 / 5) << "the first render was too far on to tell";
    EXPECT_EQ(appState.pitchSemitones, 5);
    EXPECT_TRUE(appState.playing);

    // Still rendering: Play stops and starts the song, and the slider moves
    // it, at once.
    handleCommand(CMD_PLAY);
    EXPECT_FALSE(appState.playing);
    handleCommand(CMD_PLAY);
    EXPECT_TRUE(appState.playing);
    NullSinkRecording aroundSeek;
    // 0.3 s heard before the seek, however long the recorder takes to start
    // on a busy machine: the place before it is measured on them.
    const auto recorderDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (aroundSeek.framesSoFar() < frames(0.3) && std::chrono::steady_clock::now() < recorderDeadline)
        runEventsFor(std::chrono::milliseconds(10));
    const size_t seekFrame = aroundSeek.framesSoFar();
    clickSlider(0.75);
    EXPECT_TRUE(pitchTempoRenderOutstanding()) << "the commands above ran beside the render";
    // The song second the thumb stands for (the track plays at 120 %).
    const double expected = trackSeconds() * 1.2;
    EXPECT_NEAR(expected, sliderFraction() * kSongSeconds, 0.05) << "the song did not move to the thumb";
    runEventsFor(std::chrono::milliseconds(700));
    const ChangeHeard seek = analyseChange(aroundSeek.stop(), sweep, seekFrame, 5, 1.2, 5, 1.2);
    // Heard from there: how exactly depends on how busy the machine is (a
    // break in the sound just before the seek misleads the analysis), and
    // bench/jobs/ProgramBench.cpp (SeekBesideTheRender) holds it to 50 ms;
    // half a second off is another place on any machine.
    EXPECT_NEAR(placeDifference(sweep, seek.firstSecondAfter, expected), 0.0, 0.5) << "heard after the seek";
    std::printf("seek beside the render: heard %.1f ms off the place sought\n",
                placeDifference(sweep, seek.firstSecondAfter, expected) * 1000);

    ASSERT_TRUE(waitUntil(
        [] {
            QCoreApplication::processEvents();
            return !pitchTempoRenderOutstanding();
        },
        std::chrono::seconds(120)));
    // The older render stopped soon after the newer change: of what it had
    // still to write then, it wrote less than half (a render left to run
    // writes all of it, and only then is its track dropped; one that stops
    // at its next block writes a few kilobytes more).
    const std::map<std::string, uintmax_t> olderReached = olderGrowth->stop();
    for (const auto& [path, atOk] : olderAtSecondOk) {
        const uintmax_t reached = olderReached.at(path);
        std::printf("older render's %s: %ju bytes at the newer change, %ju at its end, of a whole track's %ju\n",
                    std::filesystem::path(path).filename().c_str(), atOk.size, reached, wholeTrack);
        EXPECT_LT(reached, atOk.size + (wholeTrack - atOk.size) / 2)
            << path << ": the older render went on after the newer change (" << reached << " bytes of a whole track's "
            << wholeTrack << ", " << atOk.size << " when the newer change came)";
    }
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_EQ(appState.tempoPercent, 120);
    // Only the newest change's track is in place: 5 semitones up, 120 %.
    const PcmAudio track = readWav16(appState.originalWave);
    EXPECT_NEAR(track.seconds(), kSongSeconds / 1.2, 0.5);
    EXPECT_NEAR(estimateFrequency(track, 0, frames(0.5)), sweep.hzAt(0.3) * pitchRatio(5), 3.0);
}

}  // namespace
