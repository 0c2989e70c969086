// Recording input set-up: the capture graph held, never run, from start-up
// to exit, and a machine without capture device or mixer.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/AppState.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/InputMixer.h"
#include "graphs/RecordingInput.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"

namespace {

// Elements of the capture graph by name, with their present state.
std::map<std::string, GstState> captureElements()
{
    std::map<std::string, GstState> elements;
    GstIterator* iterator = gst_bin_iterate_elements(GST_BIN(appState.captureGraph));
    GValue item = G_VALUE_INIT;
    // Any result but GST_ITERATOR_OK ends the walk, a resync after a change to the bin included,
    // so the map is whole only while nothing adds or removes elements.
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        elements[GST_OBJECT_NAME(element)] = GST_STATE(element);
        // Drops the reference the iterator put into the value but keeps its type, so the next pass
        // can fill it again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return elements;
}

// Start-up's order for the recording input.
void startRecordingInput()
{
    openCaptureDevice();
    // Only a result of 0 sets the flag; any other leaves it as it was.
    if (selectInputLine("mic") == 0)
        appState.inputLineSwitched = true;
    buildCaptureGraph();
}

// Runs each test on the base fixture's graphs and undoes the device class and mixer settings
// afterwards, before the base tears down, so that they don't reach the next test.
class RecordingInputTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        buildFixedFileNames();
    }
    void TearDown() override
    {
        setCaptureDeviceClassForTesting(nullptr);
        installInputMixer(nullptr);
        GraphTest::TearDown();
    }
};

TEST_F(RecordingInputTest, TheCaptureGraphIsBuiltButNeverOpensTheDevice)
{
    if (!prepareNullSink())
        FAIL() << "this test needs the PulseAudio server, whose null sink's monitor is an audio source";
    startRecordingInput();
    ASSERT_NE(appState.captureFilter, nullptr) << "no audio source found";
    EXPECT_STREQ(GST_OBJECT_NAME(appState.captureFilter), "myaudiorec");

    const std::map<std::string, GstState> elements = captureElements();
    // These checks come before the loop, which would pass without testing anything on an empty
    // map.
    ASSERT_TRUE(elements.count("myaudiorec"));
    ASSERT_TRUE(elements.count("QZWavDest"));
    ASSERT_TRUE(elements.count(appState.recordingWave));
    // An element opens its device or file only on leaving the NULL state, so NULL throughout means
    // that nothing was touched.
    for (const auto& [name, state] : elements)
        EXPECT_EQ(state, GST_STATE_NULL) << name;

    // Connected from the capture element through QZWavDest to the file
    // writer bound to recordingWave, which is never written.
    PadRef writerIn(gst_element_get_static_pad(appState.captureFileWriter, "sink"));
    EXPECT_TRUE(gst_pad_is_linked(writerIn.get()));
    GCharPtr location;
    // g_object_get hands out a newly allocated string, which the caller has to free; location
    // takes it over.
    g_object_get(appState.captureFileSink, "location", &location, nullptr);
    EXPECT_EQ(std::string(location.get()), appState.recordingWave);
    EXPECT_FALSE(std::filesystem::exists(appState.recordingWave));
    EXPECT_TRUE(recorder->messages().empty());

    // Exit's half of the sequence: the input line is put back first, then the graphs go, after
    // which captureFilter must be null.
    restoreRecordingInput();
    releaseGraphs();
    EXPECT_EQ(appState.captureFilter, nullptr);
    EXPECT_FALSE(std::filesystem::exists(appState.recordingWave));
}

TEST_F(RecordingInputTest, AMachineWithoutCaptureDeviceOrMixerStartsAndEndsQuietly)
{
    // No device has this class, so the search finds none and the capture graph must stay empty.
    setCaptureDeviceClassForTesting("Cantorelle/NoSuchDevice");
    installInputMixer(nullptr);
    startRecordingInput();
    EXPECT_EQ(appState.captureFilter, nullptr);
    EXPECT_TRUE(captureElements().empty());
    EXPECT_TRUE(appState.savedInputLine.empty());

    restoreRecordingInput();
    releaseGraphs();
    EXPECT_TRUE(recorder->messages().empty());
}

TEST_F(RecordingInputTest, ARefusedLinkToTheFileWriterShowsTwoMessagesAndStillReturns0)
{
    // A capture element of our own, and the file writer's name taken in the
    // graph, so that the writer stays outside and cannot be linked.
    appState.captureFilter = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("audiotestsrc", "myaudiorec")));
    // The bin takes its own reference; the one sunk above stays with appState.captureFilter.
    gst_bin_add(GST_BIN(appState.captureGraph), appState.captureFilter);
    gst_bin_add(GST_BIN(appState.captureGraph), gst_element_factory_make("identity", appState.recordingWave.c_str()));

    EXPECT_EQ(buildCaptureGraph(), 0);
    // The whole list is compared, so a missing, additional or reordered message fails too.
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{"Cannot render pin out 1!", "Cannot render pin out 2!"}));
}

// A fakesink has a sink pad only, so the search for an output pad fails although the capture
// element exists. Unlike the refused link, this gives a negative result, and the three pointers
// checked at the end must still be null.
TEST_F(RecordingInputTest, ACaptureElementWithoutSourcePadIsReported)
{
    appState.captureFilter = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesink", "myaudiorec")));
    gst_bin_add(GST_BIN(appState.captureGraph), appState.captureFilter);
    EXPECT_LT(buildCaptureGraph(), 0);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"Capture out pin not found!"});
    EXPECT_EQ(appState.captureWavDest, nullptr);
    EXPECT_EQ(appState.captureFileWriter, nullptr);
    EXPECT_EQ(appState.captureFileSink, nullptr);
}

}  // namespace
