// The playback clock with real sound through the test server's null sink:
// a seek while stopped is where the next play starts, a song plays to its
// end, and the time left counts down while the thumb follows the song.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <vector>

#include "app/PlaybackClock.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "graphs/GraphEventWaiter.h"
#include "graphs/GraphEvents.h"
#include "graphs/TrackPlayback.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The instance value under which the playback graph's ends are forwarded to
// a test's waiter (the program itself leaves that graph's bus to the clock).
constexpr long kWatchedPlayback = 7;

// Waits, at most `limit`, until the graph that `waiter` hears from posts its
// end of stream. The message stays on the graph's bus for the program.
bool waitForEndOfStream(GraphEventWaiter& waiter, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const std::optional<GraphEventMessage> event = waiter.wait(left);
        if (event && event->instance == kWatchedPlayback && event->message &&
            GST_MESSAGE_TYPE(event->message.get()) == GST_MESSAGE_EOS)
            return true;
    }
}

// The slider values drawn, in order (recorded when the slider reports its
// rectangle changed).
std::vector<int32_t> drawnValues;

class PlaybackClockTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        appState.programDir = sourceDataDir();
        appState.positionSlider = makeSlider(37, 37, 223, 11, 37, 37, 7, 11, 216, 0);
        drawnValues.clear();
        createWindowSurface(1.0, [](const QRect& rect) {
            const Slider& slider = appState.positionSlider;
            if (rect == QRect(slider.trackX, slider.trackY, slider.trackW, slider.trackH))
                drawnValues.push_back(slider.value);
        });
        paintMainWindow();
    }
    void TearDown() override
    {
        stopOriginalGraph();
        releaseSkin();
        GraphTest::TearDown();
    }
    // Plays from where the track stands, as the play button does.
    void play()
    {
        if (pauseOriginalGraph() == kPausePending) {
            ASSERT_TRUE(waitOriginalGraphPaused());
        }
        ASSERT_EQ(runOriginalGraph(), 0);
        appState.playing = true;
    }
    // The 30 ms timer, until `done` or `limit`.
    template <typename Done>
    void runClock(Done done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            clockTick();
            QCoreApplication::processEvents();
            sleepMilliseconds(30);
        }
    }
};

TEST_F(PlaybackClockTest, SeekWhileStoppedToTheSlidersMiddleThenPlayIsHeardFromTheMiddle)
{
    if (!nullSinkReady())
        return;
    // 200 Hz rising to 2000 Hz over 10 s: the frequency heard tells the place.
    const std::string path = folder.file("sweep_qztemp.wav");
    writeWav16(path, makeSweep(200.0, 2000.0, 10.0, 44100, 2));
    ASSERT_EQ(buildOriginalPlayback(path), 0);
    ASSERT_EQ(stopOriginalGraph(), 0);  // stopped, as the play button leaves it

    // The thumb at 0: a click at x = 152 puts its right edge there, value 108
    // of 216, the middle.
    onMouseDown(152, 42);
    onMouseUp(152, 42);
    ASSERT_EQ(appState.positionSlider.value, 108);
    EXPECT_EQ(playingPlace(), 5 * kReferenceTimePerSecond);

    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    play();
    runClock([] { return playingPlace() >= 56'000'000; }, 5000ms);
    const PcmAudio heard = recording.stop();
    EXPECT_GE(appState.positionSlider.value, 108);  // the thumb followed from the middle on
    EXPECT_EQ(appState.clockSeconds, 5);

    // The first 50 ms heard: the sweep moves 9 Hz meanwhile; 100 ms of
    // tolerance covers the seek's rounding and the estimate at the onset.
    const size_t first = firstSoundFrame(heard);
    ASSERT_NE(first, SIZE_MAX) << "nothing was heard";
    const double hz = estimateFrequency(heard, first + 100, 2205);
    EXPECT_NEAR((hz - 200.0) / 180.0 - 0.025, 5.0, 0.1);
}

// A song plays to its end: the last notes are heard, the thumb reaches the
// right end for the last tick, and playback stops and rewinds by itself.
TEST_F(PlaybackClockTest, SongPlaysToItsLastNote)
{
    if (!nullSinkReady())
        return;
    // 1.6 s of 440 Hz, then the last 0.4 s at 1000 Hz.
    PcmAudio song = makeTone(440.0, 1.6, 44100, 2);
    const PcmAudio ending = makeTone(1000.0, 0.4, 44100, 2);
    song.samples.insert(song.samples.end(), ending.samples.begin(), ending.samples.end());
    const std::string path = folder.file("song_qztemp.wav");
    writeWav16(path, song);
    ASSERT_EQ(buildOriginalPlayback(path), 0);
    // A slider of 4 steps: ending one step before the end would cut the last
    // quarter of the song, the whole 1000 Hz ending.
    appState.positionSlider = makeSlider(37, 37, 11, 11, 37, 37, 7, 11, 4, 0);

    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    play();
    runClock([] { return !appState.playing; }, 6000ms);
    sleepMilliseconds(300);  // let the output drain into the recording
    const PcmAudio heard = recording.stop();

    EXPECT_FALSE(appState.playing) << "playback did not end by itself";
    EXPECT_EQ(appState.positionSlider.value, 0);
    EXPECT_EQ(playingPlace(), 0);
    ASSERT_GE(drawnValues.size(), 2u);
    EXPECT_EQ(drawnValues[drawnValues.size() - 2], 4);  // the right end for the last tick
    EXPECT_EQ(drawnValues.back(), 0);                   // then back to the start

    const size_t first = firstSoundFrame(heard), last = lastSoundFrame(heard);
    ASSERT_NE(first, SIZE_MAX) << "nothing was heard";
    // The whole song: 2 s within 50 ms, and its last 0.3 s are the ending.
    EXPECT_NEAR(double(last - first) / kRecordRate, 2.0, 0.05);
    EXPECT_NEAR(estimateFrequency(heard, last - 13230, 11025), 1000.0, 5.0);
}

// The time left counts down on every tick, the elapsed whole seconds go to
// clockSeconds, and a held thumb stops both.
TEST_F(PlaybackClockTest, TimeLeftCountsDown)
{
    if (!nullSinkReady())
        return;
    const std::string path = folder.file("quiet_qztemp.wav");
    writeWav16(path, makeTone(330.0, 3.0, 44100, 2, 0.05));
    ASSERT_EQ(buildOriginalPlayback(path), 0);
    play();
    const QRect clock(260, 35, 47, 14);
    for (int second = 0; second < 3; ++second) {
        SCOPED_TRACE(::testing::Message() << "at " << second << " s");
        runClock([&] { return playingPlace() >= second * kReferenceTimePerSecond + 3'000'000; }, 5000ms);
        clockTick();
        ASSERT_EQ(appState.clockSeconds, second);
        const QImage shown = windowSurface().copy(clock);
        drawClock(3 - second);
        EXPECT_EQ(shown, windowSurface().copy(clock)) << "the clock does not show " << 3 - second << " s left";
        // The thumb at the place of the tick (the track has moved on a little
        // since).
        EXPECT_NEAR(appState.positionSlider.value, 216 * playingPlace() / (3 * kReferenceTimePerSecond), 2);
        if (second == 1) {
            appState.positionDragging = true;  // the user holds the thumb
            const int32_t value = appState.positionSlider.value;
            runClock([] { return playingPlace() >= 23'000'000; }, 5000ms);
            EXPECT_EQ(appState.positionSlider.value, value);
            EXPECT_EQ(appState.clockSeconds, 1);
            appState.positionDragging = false;
        }
    }
}

// The track runs out while the user holds the thumb; releasing it in the
// middle plays on from there instead of ending.
TEST_F(PlaybackClockTest, ReleaseAfterTheEndPlaysOnFromTheThumb)
{
    if (!nullSinkReady())
        return;
    const std::string path = folder.file("short_qztemp.wav");
    writeWav16(path, makeTone(330.0, 1.0, 44100, 2, 0.05));
    ASSERT_EQ(buildOriginalPlayback(path), 0);
    // The end of stream, heard as it is posted, must wait on the playback
    // bus when the thumb is let go.
    GraphEventWaiter ends;
    notifyGraphEvents(appState.originalGraph, kWatchedPlayback);
    play();
    onMouseDown(40, 42);  // on the thumb at 0: the drag starts
    ASSERT_TRUE(appState.positionDragging);
    ASSERT_TRUE(waitUntil([] { return playingPlace() >= 9'900'000; }, 5000ms));
    ASSERT_TRUE(waitForEndOfStream(ends, 10s)) << "the track did not report its end";
    onMouseMove(150, 42);
    onMouseUp(150, 42);  // value 110 of 216: about 0.51 s
    EXPECT_EQ(appState.positionSlider.value, 110);
    runClock([] { return playingPlace() >= 7'000'000; }, 3000ms);
    EXPECT_TRUE(appState.playing);
    EXPECT_GE(playingPlace(), 7'000'000);
}

}  // namespace
