// The graph toolkit: the WMA check, the registry search, emptying and
// reusing graphs, linking, and the graph event seam.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/AppState.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/WavDestElement.h"
#include "tests/graphs/GraphTestSupport.h"

namespace {

using GraphToolkit = GraphTest;

// Counts direct children only, which is where the converters added by connectPins show up: 3
// elements become 5 in the conversion test below.
int childCount(GstElement* graph)
{
    return static_cast<int>(GST_BIN_NUMCHILDREN(GST_BIN(graph)));
}

// Adds "audiotestsrc num-buffers=N ! fakesink" to the graph, linked.
void addToneToFakeSink(GstElement* graph, int buffers)
{
    // gst_element_factory_make returns floating references. gst_bin_add_many sinks them, so the
    // graph owns both elements and nothing is released here.
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(source, "num-buffers", buffers, nullptr);
    gst_bin_add_many(GST_BIN(graph), source, sink, nullptr);
    // Linking follows the adding because gst_bin_add unlinks pads that were linked beforehand. A
    // failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    ASSERT_TRUE(gst_element_link(source, sink));
}

// --- checkWmaFormat ------------------------------------------------------------

struct WmaCase {
    const char* name;
    const char* file;          // created in the test folder unless empty
    // The size also decides whether byte 24 exists: a 24-byte file ends at index 23, so 25 is the
    // smallest size at which `byte24` is written.
    int fileBytes;             // -1: no file
    int byte24;
    // Starts as the opposite of the outcome where the check has to write the flag, so that a
    // missing write shows. In NoDotLeavesFlag it starts true and has to stay true.
    bool songIsWmaBefore;
    // nullopt means no objection, also for a name that is no WMA. A number is the result to stop
    // with: 0 for a file too short to hold byte 24, 1 for a refused or missing one.
    std::optional<int> result;
    bool songIsWmaAfter;
    bool message;              // "Cannot play this WMA fileformat!" / "sorry"
};

class WmaCheck : public GraphTest, public ::testing::WithParamInterface<WmaCase> {};

TEST_P(WmaCheck, FollowsTheExtensionAndByte24)
{
    const WmaCase& c = GetParam();
    // "songs/track" stays relative: a path without any '.'.
    const std::string path = std::string(c.file).rfind("songs/", 0) == 0 ? c.file : folder.file(c.file);
    if (c.fileBytes >= 0) {
        // For "my.wma/song" the parent "my.wma" has to exist as a folder before the file can be
        // written.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The filler is 48, which no row uses for byte 24, so a check that read a neighbouring
        // byte would miss the 11 that has to be refused.
        std::vector<uint8_t> bytes(static_cast<size_t>(c.fileBytes), 0x30);
        if (c.fileBytes > 24)
            bytes[24] = static_cast<uint8_t>(c.byte24);
        writeFileBytes(path, bytes);
    }
    appState.songIsWma = c.songIsWmaBefore;
    EXPECT_EQ(checkWmaFormat(path), c.result);
    EXPECT_EQ(appState.songIsWma, c.songIsWmaAfter);
    if (c.message) {
        // ASSERT, because the next line indexes the first message and must not run on an empty
        // list.
        ASSERT_EQ(recorder->messages().size(), 1u);
        EXPECT_EQ(recorder->messages()[0], std::make_pair(std::string(kMsgWmaFormat), std::string(kCaptionSorry)));
    } else {
        EXPECT_TRUE(recorder->messages().empty());
    }
}

// The lambda makes `name` the test's suffix, so names must be unique and hold only letters, digits
// and underscores. Byte 24 is no plain minimum in these rows: 3 passes in a 64-byte file, while in
// 25-byte files 11 is refused and 12 passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WmaCheck,
    ::testing::Values(
        WmaCase{"CapitalsAreWma", "SONG.WMA", 64, 3, false, std::nullopt, true, false},
        WmaCase{"DotOnlyInFolderIsNotWma", "my.wma/song", 64, 3, true, std::nullopt, false, false},
        WmaCase{"NoDotLeavesFlag", "songs/track", -1, 0, true, std::nullopt, true, false},
        WmaCase{"OtherExtensionClearsFlag", "song.mp3", -1, 0, true, std::nullopt, false, false},
        WmaCase{"TwentyFourBytesStopsQuietlyWithZero", "short.wma", 24, 0, false, 0, false, false},
        WmaCase{"EmptyFileStopsQuietlyWithZero", "empty.wma", 0, 0, false, 0, false, false},
        WmaCase{"Byte24ElevenIsRefused", "old.wma", 25, 11, false, 1, false, true},
        WmaCase{"Byte24TwelvePasses", "new.wma", 25, 12, false, std::nullopt, true, false},
        WmaCase{"MissingFileStopsWithOne", "missing.wma", -1, 0, false, 1, false, false}),
    [](const ::testing::TestParamInfo<WmaCase>& info) { return info.param.name; });

// --- findDeviceFilter, findPinByDirection ----------------------------------------------

struct FilterCase {
    const char* name;
    const char* friendlyName;
    // An int cast in the test, so that a row can also pass a number under which nothing is found,
    // as UnknownCategory does with 5.
    int category;
    const char* factory;  // nullptr: nothing found
};

class DeviceFilterSearch : public GraphTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(DeviceFilterSearch, MatchesTheLongNameExactlyWithinTheCategory)
{
    const FilterCase& c = GetParam();
    ElementRef filter;
    bool found = findDeviceFilter(c.friendlyName, static_cast<DeviceCategory>(c.category), filter);
    // A failed search has to leave the output reference empty as well as return false.
    if (!c.factory) {
        EXPECT_FALSE(found);
        EXPECT_EQ(filter, nullptr);
        return;
    }
    ASSERT_TRUE(found);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(filter.get())), c.factory);
    // A floating reference would be taken over by the first gst_bin_add, and releasing `filter`
    // would then drop the reference the bin relies on.
    EXPECT_FALSE(g_object_is_floating(filter.get()));
}

// Two names are searched in two categories to show that the category narrows the result: the MP3
// decoder turns up under 4 and 6, the file sink under 4 but not under 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFilterSearch,
    ::testing::Values(FilterCase{"FileSink", kFileWriterFriendlyName, 4, "filesink"},
                      FilterCase{"Mp3DecoderAmongAll", kMp3DecoderFriendlyName, 4, "mpg123audiodec"},
                      FilterCase{"Mp3DecoderAmongDecoders", kMp3DecoderFriendlyName, 6, "mpg123audiodec"},
                      FilterCase{"Wma2Decoder", kWma2DecoderFriendlyName, 6, "avdec_wmav2"},
                      FilterCase{"Wma1Decoder", kWma1DecoderFriendlyName, 6, "avdec_wmav1"},
                      FilterCase{"Mp3Encoder", kMp3EncoderFriendlyName, 4, "lamemp3enc"},
                      FilterCase{"OwnWavDest", "Cantorelle WAV writer", 4, "qzwavdest"},
                      FilterCase{"LetterCaseDiffers", "File sink", 4, nullptr},
                      FilterCase{"PartOfTheName", "File", 4, nullptr},
                      FilterCase{"SinkIsNoAudioDecoder", kFileWriterFriendlyName, 6, nullptr},
                      FilterCase{"UnknownCategory", kFileWriterFriendlyName, 5, nullptr}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(GraphToolkit, FindPinByDirectionGivesTheFirstPadOfThatDirection)
{
    ElementRef sink = adoptElement(gst_element_factory_make("filesink", nullptr));
    PadRef input = findPinByDirection(sink.get(), GST_PAD_SINK);
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(input.get()), "sink");
    EXPECT_EQ(findPinByDirection(sink.get(), GST_PAD_SRC), nullptr);
    EXPECT_EQ(findPinByDirection(nullptr, GST_PAD_SRC), nullptr);

    // This element has a pad in each direction, so the search has to pass over "In" to give "Out".
    ElementRef wavDest = adoptElement(makeWavDest());
    PadRef output = findPinByDirection(wavDest.get(), GST_PAD_SRC);
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(output.get()), "Out");
}

// --- emptyGraph ------------------------------------------------------------------------

TEST_F(GraphToolkit, EmptyGraphOnNoGraphGivesOne)
{
    EXPECT_EQ(emptyGraph(nullptr), 1);
}

TEST_F(GraphToolkit, EmptyGraphRemovesLinkedElementsAndTheGraphRunsAgain)
{
    GstElement* graph = appState.decodeGraph;
    // 100000 buffers leave the stream far from its end, so emptyGraph meets linked elements with a
    // streaming thread still at work.
    addToneToFakeSink(graph, 100000);
    // A graph with a sink usually changes to PLAYING asynchronously, so ASYNC is accepted here and
    // the next line waits up to 10 s for the change to finish.
    ASSERT_NE(gst_element_set_state(graph, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_EQ(gst_element_get_state(graph, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);

    EXPECT_EQ(emptyGraph(graph), 0);
    EXPECT_EQ(childCount(graph), 0);
    // The start value differs from GST_STATE_NULL, so a match below must come from the call. Its
    // timeout of 0 asks for the present state without waiting.
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(graph, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);

    // The same pipeline, bus and fields serve the next build.
    EXPECT_EQ(appState.decodeControl, graph);
    addToneToFakeSink(graph, 5);
    ASSERT_NE(gst_element_set_state(appState.decodeControl, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    BusRef bus(gst_element_get_bus(graph));
    // Messages of other types are dropped during the wait. ERROR is in the filter so that a broken
    // run fails on the type check at once, not after 10 s. An end message left from the first run
    // would be taken for this one's, so emptyGraph must leave none.
    MessageRef end(gst_bus_timed_pop_filtered(bus.get(), 10 * GST_SECOND,
                                              static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS);
    EXPECT_EQ(emptyGraph(graph), 0);
}

TEST_F(GraphToolkit, EmptyGraphOnAnEmptyGraphStopsIt)
{
    EXPECT_EQ(emptyGraph(appState.originalGraph), 0);
    EXPECT_EQ(childCount(appState.originalGraph), 0);
}

// --- connectPins --------------------------------------------------------------------

TEST_F(GraphToolkit, ConnectPinsLinksDirectlyWhenFormatsFitAndConvertsOtherwise)
{
    GstElement* graph = appState.originalGraph;
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* wavDest = makeWavDest();
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    // Ten buffers at audiotestsrc's default of 1024 samples give 10240 frames, the length checked
    // at the end.
    g_object_set(source, "num-buffers", 10, nullptr);
    g_object_set(sink, "location", folder.file("converted.wav").c_str(), nullptr);
    gst_bin_add_many(GST_BIN(graph), source, wavDest, sink, nullptr);

    PadRef sourceOut = findPinByDirection(source, GST_PAD_SRC);
    PadRef wavIn(gst_element_get_static_pad(wavDest, "In"));
    PadRef wavOut(gst_element_get_static_pad(wavDest, "Out"));
    PadRef sinkIn = findPinByDirection(sink, GST_PAD_SINK);
    // audiotestsrc offers many sample formats: converters go between.
    ASSERT_EQ(connectPins(graph, sourceOut.get(), wavIn.get()), 0);
    // The three elements added above plus two converters. The next connection fits directly and
    // must leave the count at 5.
    EXPECT_EQ(childCount(graph), 5);
    // The WAV byte stream suits the file sink as it is.
    ASSERT_EQ(connectPins(graph, wavOut.get(), sinkIn.get()), 0);
    EXPECT_EQ(childCount(graph), 5);

    ASSERT_NE(gst_element_set_state(graph, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    BusRef bus(gst_element_get_bus(graph));
    MessageRef end(gst_bus_timed_pop_filtered(bus.get(), 10 * GST_SECOND,
                                              static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS);
    // Emptied before the file is read: stopping the file sink closes the file, so everything
    // written is there for readWav16.
    emptyGraph(graph);
    EXPECT_EQ(readWav16(folder.file("converted.wav")).frames(), 10u * 1024u);
}

TEST_F(GraphToolkit, ConnectPinsRefusesWhatNoConverterCanJoin)
{
    GstElement* graph = appState.originalGraph;
    GstElement* wavDest = makeWavDest();
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add_many(GST_BIN(graph), wavDest, sink, nullptr);
    PadRef wavOut(gst_element_get_static_pad(wavDest, "Out"));
    PadRef otherIn(gst_element_get_static_pad(wavDest, "In"));
    // Out (audio/x-wav bytes) cannot feed In (audio), not even converted.
    EXPECT_EQ(connectPins(graph, wavOut.get(), otherIn.get()), kGstLinkFailed);
    // A refused connection must leave no converter behind: only the two elements added above
    // remain.
    EXPECT_EQ(childCount(graph), 2);
    EXPECT_EQ(connectPins(graph, nullptr, otherIn.get()), kGstLinkFailed);
}

// --- Start-up and release ---------------------------------------------------------------

TEST_F(GraphToolkit, StartupGraphsFillTheFieldsAndReleaseClearsThem)
{
    // The control and seeking fields point at the pipeline itself, so equal pointers are expected
    // within one graph's fields, while different graphs must differ.
    EXPECT_NE(appState.originalGraph, nullptr);
    EXPECT_EQ(appState.originalControl, appState.originalGraph);
    EXPECT_EQ(appState.originalSeeking, appState.originalGraph);
    EXPECT_EQ(appState.decodeControl, appState.decodeGraph);
    EXPECT_EQ(appState.captureSeeking, appState.captureGraph);
    EXPECT_NE(appState.originalGraph, appState.decodeGraph);

    // The capture fields each hold a reference of their own.
    GstElement* wavDest = makeWavDest();
    gst_bin_add(GST_BIN(appState.captureGraph), wavDest);
    // gst_bin_add sinks the floating reference for the bin, and the field takes a second one.
    // releaseGraphs has to give up both.
    appState.captureWavDest = GST_ELEMENT(gst_object_ref(wavDest));

    releaseGraphs();
    for (GstElement* field : {appState.originalGraph, appState.originalControl, appState.originalSeeking,
                              appState.decodeGraph, appState.decodeControl, appState.decodeSeeking,
                              appState.captureGraph, appState.captureControl, appState.captureSeeking,
                              appState.captureWavDest})
        EXPECT_EQ(field, nullptr);
}

// --- Graph events ------------------------------------------------------------------------

TEST_F(GraphToolkit, DrainTellsEndOfStreamErrorAndAbortApart)
{
    GstElement* graph = appState.decodeGraph;
    // Registered before anything is posted: a graph without this forwards nothing, as the last
    // test shows, and the waits below would time out.
    notifyGraphEvents(graph, kDecodeGraphInstance);
    GraphEventWaiter waiter;

    addToneToFakeSink(graph, 5);
    gst_element_set_state(graph, GST_STATE_PLAYING);
    // The waiter tells which graph instance has news; what happened comes from drainGraphEvents,
    // which reads the graph's messages.
    std::optional<GraphEventMessage> event = waiter.wait(kGraphTestTimeout);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->instance, kDecodeGraphInstance);
    EXPECT_TRUE(isCurrentGraphEvent(*event));
    GraphEvents events = drainGraphEvents(graph);
    EXPECT_TRUE(events.complete);
    EXPECT_FALSE(events.error);
    EXPECT_FALSE(events.userAbort);
    emptyGraph(graph);

    // Named so that the check below can tell whether an element name gets into errorText.
    GstElement* source = gst_element_factory_make("filesrc", "missingSource");
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(source, "location", folder.file("missing.raw").c_str(), nullptr);
    gst_bin_add_many(GST_BIN(graph), source, sink, nullptr);
    gst_element_link(source, sink);
    // The result goes unchecked because the change is bound to fail on the missing file. The
    // failure has to arrive as an event.
    gst_element_set_state(graph, GST_STATE_PLAYING);
    event = waiter.wait(kGraphTestTimeout);
    ASSERT_TRUE(event);
    events = drainGraphEvents(graph);
    EXPECT_TRUE(events.error);
    EXPECT_FALSE(events.complete);
    EXPECT_EQ(events.errorText, "Resource not found.");
    EXPECT_EQ(events.errorText.find("missingSource"), std::string::npos) << "no element names";
    emptyGraph(graph);

    // The graph is empty and stopped here, and the abort still has to reach both the waiter and
    // the drain.
    postUserAbort(graph);
    event = waiter.wait(kGraphTestTimeout);
    ASSERT_TRUE(event);
    events = drainGraphEvents(graph);
    EXPECT_TRUE(events.userAbort);
    EXPECT_FALSE(events.complete);
    EXPECT_FALSE(events.error);
}

TEST_F(GraphToolkit, EventPostedBeforeEmptyingIsStale)
{
    GstElement* graph = appState.decodeGraph;
    notifyGraphEvents(graph, kDecodeGraphInstance);
    GraphEventWaiter waiter;
    postUserAbort(graph);
    std::optional<GraphEventMessage> event = waiter.wait(kGraphTestTimeout);
    ASSERT_TRUE(event);
    // The same event object is checked before and after emptyGraph. Only the emptying lies
    // between, so it is what makes the event stale, and an event delivered late can be told from
    // one of the next run.
    EXPECT_TRUE(isCurrentGraphEvent(*event));

    emptyGraph(graph);
    EXPECT_FALSE(isCurrentGraphEvent(*event));
    EXPECT_EQ(drainGraphEvents(graph).count, 0);  // its message went with the run

    // Only the instance is set, and that is enough to count as current, even right after an
    // emptying that made the graph's own event stale.
    GraphEventMessage forced;
    forced.instance = kForcedCompletionInstance;
    EXPECT_TRUE(isCurrentGraphEvent(forced));
}

TEST_F(GraphToolkit, GraphWithoutNotificationForwardsNothing)
{
    GraphEventWaiter waiter;
    postUserAbort(appState.originalGraph);
    // This wait has to run out to show that nothing arrives, so it is short. The message stays on
    // the bus, where the drain below finds it.
    EXPECT_FALSE(waiter.wait(std::chrono::milliseconds(100)));
    EXPECT_TRUE(drainGraphEvents(appState.originalGraph).userAbort);
}

}  // namespace
