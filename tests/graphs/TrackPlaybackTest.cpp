// Track playback: the OriginalTrack built into the playback pipeline, heard
// through the test sound server's null sink, and the operations the clock and
// the commands use.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "core/AppState.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/TrackPlayback.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sweep of the seek tests: 200 Hz rising linearly to 2000 Hz over 10 s,
// so the frequency heard tells the place in the track (180 Hz per second).
constexpr double kSweepStartHz = 200.0;
constexpr double kSweepEndHz = 2000.0;
constexpr double kSweepSeconds = 10.0;

double sweepSecondsAt(double frequencyHz)
{
    return (frequencyHz - kSweepStartHz) / (kSweepEndHz - kSweepStartHz) * kSweepSeconds;
}

// Top-level elements of the playback pipeline, counted by factory name.
std::map<std::string, int> elementsByFactory()
{
    std::map<std::string, int> count;
    GstIterator* iterator = gst_bin_iterate_elements(GST_BIN(appState.originalGraph));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        ++count[factory ? GST_OBJECT_NAME(factory) : "?"];
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return count;
}

// The name of the element whose source pad feeds the element named `name`.
std::string feederOf(const char* name)
{
    ElementRef element = findFilterByName(appState.originalGraph, name);
    if (!element)
        return "(no " + std::string(name) + ")";
    PadRef input(gst_element_get_static_pad(element.get(), "sink"));
    PadRef peer(input ? gst_pad_get_peer(input.get()) : nullptr);
    ElementRef feeder(peer ? gst_pad_get_parent_element(peer.get()) : nullptr);
    return feeder ? GST_OBJECT_NAME(feeder.get()) : "(nothing)";
}

class TrackPlaybackTest : public GraphTest {
protected:
    void TearDown() override
    {
        setPlaybackSinkFactory(nullptr);
        GraphTest::TearDown();
    }
    // Structure tests need no sound: a sink that keeps time like a device.
    void useSilentSink()
    {
        setPlaybackSinkFactory([] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
    }
    std::string writeTrack(const std::string& name, const PcmAudio& audio)
    {
        const std::string path = folder.file(name);
        writeWav16(path, audio);
        return path;
    }
};

TEST_F(TrackPlaybackTest, ABuiltTrackPlaysThroughMyNullIntoTheDefaultAudioDevice)
{
    if (!nullSinkReady())
        return;
    const std::string track = writeTrack("tone_qztemp.wav", makeTone(440.0, 2.0, 44100, 2));
    ASSERT_EQ(buildOriginalPlayback(track), 0);
    EXPECT_EQ(feederOf(kRendererName), kNullName);
    EXPECT_EQ(appState.songSeconds, 2);
    EXPECT_EQ(playingPlace(), 0);

    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(runOriginalGraph(), 0);
    // The track ends by itself: wait for the position to stop short of the
    // end no longer (bounded), then a little for the output to drain.
    waitUntil([] { return playingPlace() >= 2 * kReferenceTimePerSecond - 200'000; }, 5s);
    sleepMilliseconds(300);
    const PcmAudio heard = recording.stop();
    stopOriginalGraph();

    // A second of steady tone, measured by zero crossings: far better than
    // 1 %, and the sink plays the file at its own rate.
    const size_t first = firstSoundFrame(heard);
    ASSERT_NE(first, SIZE_MAX) << "nothing was heard";
    EXPECT_NEAR(estimateFrequency(heard, first + 4410, 44100), 440.0, 2.0);
    EXPECT_TRUE(recorder->messages().empty());
}

TEST_F(TrackPlaybackTest, PlaybackAfterASeekToTheMiddleOfASweepIsHeardFromTheMiddle)
{
    if (!nullSinkReady())
        return;
    const std::string track = writeTrack(
        "sweep_qztemp.wav", makeSweep(kSweepStartHz, kSweepEndHz, kSweepSeconds, 44100, 2));
    const ReferenceTime middle = 5 * kReferenceTimePerSecond;
    struct Case {
        const char* what;
        bool stopFirst;
    };
    for (const Case& c : {Case{"paused after the build", false}, Case{"stopped, as the play button leaves it", true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(buildOriginalPlayback(track), 0);
        if (c.stopFirst) {
            ASSERT_EQ(stopOriginalGraph(), 0);
            ReferenceTime duration = 0;
            ASSERT_TRUE(originalDuration(duration));  // the slider asks while stopped
            EXPECT_EQ(duration, 10 * kReferenceTimePerSecond);
        }
        ASSERT_EQ(seekOriginalGraph(middle), 0);
        ReferenceTime current = -1, stop = -1;
        ASSERT_TRUE(originalPositions(current, stop));
        EXPECT_EQ(current, middle);
        EXPECT_EQ(stop, 10 * kReferenceTimePerSecond);  // the seek left the stop alone

        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        if (pauseOriginalGraph() == kPausePending) {
            ASSERT_TRUE(waitOriginalGraphPaused());
        }
        ASSERT_EQ(runOriginalGraph(), 0);
        waitUntil([&] { return playingPlace() >= middle + 6'000'000; }, 5s);
        const PcmAudio heard = recording.stop();
        stopOriginalGraph();

        // The first 50 ms heard: the sweep moves 9 Hz in that time, so the
        // estimate places it within a few milliseconds; 100 ms allows for
        // the accurate seek's own rounding and the estimate at the onset.
        const size_t first = firstSoundFrame(heard);
        ASSERT_NE(first, SIZE_MAX) << "nothing was heard";
        const double heardAt = sweepSecondsAt(estimateFrequency(heard, first + 100, 2205)) - 0.025;
        EXPECT_NEAR(heardAt, 5.0, 0.1);
    }
}

TEST_F(TrackPlaybackTest, PositionsAdvanceWithTheWallClock)
{
    if (!nullSinkReady())
        return;
    const std::string track = writeTrack("quiet_qztemp.wav", makeTone(330.0, 4.0, 44100, 2, 0.05));
    ASSERT_EQ(buildOriginalPlayback(track), 0);
    ASSERT_EQ(runOriginalGraph(), 0);
    // The clock starts once the output runs; measure from the first moving
    // position on, over 2 s of wall time.
    ASSERT_TRUE(waitUntil([] { return playingPlace() > 1'000'000; }, 5s));
    const ReferenceTime startPosition = playingPlace();
    const auto startTime = Clock::now();
    sleepMilliseconds(2000);
    const ReferenceTime endPosition = playingPlace();
    const auto endTime = Clock::now();
    stopOriginalGraph();

    const double wallMs = std::chrono::duration<double, std::milli>(endTime - startTime).count();
    const double trackMs = (endPosition - startPosition) / 10'000.0;
    EXPECT_NEAR(trackMs, wallMs, 50.0);
}

TEST_F(TrackPlaybackTest, SongSecondsDropTheFraction)
{
    useSilentSink();
    // 3 min 5.9 s of quiet mono at 8 kHz keeps the file small (3 MB).
    const std::string track = writeTrack("long_qztemp.wav", makeTone(100.0, 185.9, 8000, 1, 0.01));
    ASSERT_EQ(buildOriginalPlayback(track), 0);
    EXPECT_EQ(appState.songSeconds, 185);
    ReferenceTime duration = 0;
    ASSERT_TRUE(originalDuration(duration));
    EXPECT_EQ(duration, 1'859'000'000);
}

TEST_F(TrackPlaybackTest, RebuildingLeavesExactlyOneChain)
{
    useSilentSink();
    const std::string track = writeTrack("tone_qztemp.wav", makeTone(440.0, 1.0, 44100, 2));
    const std::map<std::string, int> oneChain = {{"filesrc", 1},       {"wavparse", 1}, {"audioconvert", 1},
                                                 {"audioresample", 1}, {"mynull", 1},   {"fakesink", 1}};
    for (int build = 1; build <= 3; ++build) {
        SCOPED_TRACE(build);
        ASSERT_EQ(buildOriginalPlayback(track), 0);
        EXPECT_EQ(elementsByFactory(), oneChain);
        EXPECT_EQ(feederOf(kRendererName), kNullName);
        EXPECT_EQ(playingPlace(), 0);
        if (build == 2) {
            ASSERT_EQ(runOriginalGraph(), 0);  // a playing graph is rebuilt as well
        }
    }
}

TEST_F(TrackPlaybackTest, AFileThatCannotBeRenderedIsReportedWithItsPath)
{
    useSilentSink();
    const std::string garbage = folder.file("garbage_qztemp.wav");
    writeFileBytes(garbage, std::vector<uint8_t>(4000, 0x5a));
    const std::string missing = folder.file("missing_qztemp.wav");
    for (const std::string& path : {garbage, missing}) {
        SCOPED_TRACE(path);
        recorder.reset();  // the old recorder puts its predecessor back
        recorder = std::make_unique<MessageRecorder>();
        EXPECT_LT(buildOriginalPlayback(path), 0);
        ASSERT_EQ(recorder->messages().size(), 1u);
        EXPECT_EQ(recorder->messages()[0].first, "Cannot render this file!");
        EXPECT_EQ(recorder->messages()[0].second, path);
    }
}

TEST_F(TrackPlaybackTest, StoppingKeepsThePlaceForTheNextPause)
{
    useSilentSink();
    const std::string track = writeTrack("tone_qztemp.wav", makeTone(440.0, 3.0, 44100, 2));
    ASSERT_EQ(buildOriginalPlayback(track), 0);
    ASSERT_EQ(seekOriginalGraph(2 * kReferenceTimePerSecond), 0);
    ASSERT_EQ(stopOriginalGraph(), 0);
    EXPECT_EQ(playingPlace(), 2 * kReferenceTimePerSecond);

    // What the play button's stop does: stop, then rewind while stopped.
    ASSERT_EQ(seekOriginalGraph(0), 0);
    EXPECT_EQ(playingPlace(), 0);
    ASSERT_EQ(seekOriginalGraph(kReferenceTimePerSecond), 0);
    const int paused = pauseOriginalGraph();
    ASSERT_GE(paused, 0);
    if (paused == kPausePending) {
        ASSERT_TRUE(waitOriginalGraphPaused());
    }
    EXPECT_EQ(playingPlace(), kReferenceTimePerSecond);

    // An emptied graph (a load) has no place to tell.
    ASSERT_EQ(stopOriginalGraph(), 0);
    ASSERT_NE(playingPlace(), -1);
    emptyGraph(appState.originalGraph);
    EXPECT_EQ(playingPlace(), -1);
}

TEST_F(TrackPlaybackTest, InsertingTheNullElementReportsWhatIsMissing)
{
    ElementRef renderer = adoptElement(gst_element_factory_make("fakesink", nullptr));
    ElementRef nullFilter = adoptElement(makeNullElement());
    ElementRef other = adoptElement(gst_element_factory_make("fakesink", nullptr));
    ASSERT_TRUE(renderer && nullFilter && other);
    GstBin* graph = GST_BIN(appState.originalGraph);
    gst_bin_add_many(graph, GST_ELEMENT(gst_object_ref(renderer.get())), GST_ELEMENT(gst_object_ref(nullFilter.get())),
                     GST_ELEMENT(gst_object_ref(other.get())), nullptr);
    PadRef rendererInput(gst_element_get_static_pad(renderer.get(), "sink"));

    // Nothing feeds the renderer.
    EXPECT_FALSE(insertNullFilter(rendererInput.get(), nullFilter.get()));
    ASSERT_EQ(recorder->texts(), std::vector<std::string>{"Pin not found!"});

    // A source feeds it, but the null element's output is taken already.
    ElementRef source = adoptElement(gst_element_factory_make("audiotestsrc", nullptr));
    gst_bin_add(graph, GST_ELEMENT(gst_object_ref(source.get())));
    ASSERT_TRUE(gst_element_link(source.get(), renderer.get()));
    ASSERT_TRUE(gst_element_link(nullFilter.get(), other.get()));
    EXPECT_FALSE(insertNullFilter(rendererInput.get(), nullFilter.get()));
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{"Pin not found!", "Cannot render this pin!"}));
}

}  // namespace
