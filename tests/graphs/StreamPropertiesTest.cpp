// The program's sound streams carry its name, icon, id and the kind of sound
// they play: first on the sound-server sink wherever it sits in a pipeline,
// then as the test sound server lists the streams of a playing track and of
// the approach sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "graphs/GstScope.h"
#include "graphs/SoundPlayer.h"
#include "graphs/StreamProperties.h"
#include "graphs/TrackPlayback.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"

namespace {

using namespace std::chrono_literals;
using Properties = std::map<std::string, std::string>;

// The stream properties a sink was given, as texts; empty when none.
Properties streamPropertiesOf(GstElement* sink)
{
    GstStructure* structure = nullptr;
    g_object_get(sink, "stream-properties", &structure, nullptr);
    Properties properties;
    if (!structure)
        return properties;
    for (int i = 0; i < gst_structure_n_fields(structure); ++i) {
        const char* field = gst_structure_nth_field_name(structure, i);
        const char* text = gst_structure_get_string(structure, field);
        properties[field] = text ? text : "(not a text)";
    }
    gst_structure_free(structure);
    return properties;
}

Properties expectedProperties(const char* role)
{
    return {{"media.role", role},
            {"application.name", "Cantorelle"},
            {"application.icon_name", "cantorelle"},
            {"application.id", "org.cantorelle.Cantorelle"}};
}

ElementRef makeSoundServerSink()
{
    ElementRef sink = adoptElement(gst_element_factory_make("pulsesink", nullptr));
    EXPECT_TRUE(sink) << "pulsesink is missing (package gstreamer1.0-pulseaudio)";
    return sink;
}

// Where the sink sits when the pipeline is hooked, and when it is put there.
struct Placement {
    const char* name;
    int depth;           // 0: in the pipeline itself; 2: in a bin inside a bin
    bool beforeTheHook;  // already there when nameSoundStreams is called
};

// Pipelines without sound: GStreamer is all these tests need.
class StreamPropertiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

class StreamPropertiesPlacementTest : public StreamPropertiesTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(StreamPropertiesPlacementTest, TheSoundServerSinkGetsTheProgramsProperties)
{
    const Placement placement = GetParam();
    ElementRef pipeline = adoptElement(gst_pipeline_new(nullptr));
    ElementRef sink = makeSoundServerSink();
    ASSERT_TRUE(sink);
    // The bins the sink goes into, outermost first; the pipeline owns them.
    GstBin* parent = GST_BIN(pipeline.get());
    for (int level = 0; level < placement.depth; ++level) {
        GstElement* bin = gst_bin_new(nullptr);
        ASSERT_TRUE(gst_bin_add(parent, bin));
        parent = GST_BIN(bin);
    }
    if (placement.beforeTheHook) {
        ASSERT_TRUE(gst_bin_add(parent, sink.get()));
    }
    nameSoundStreams(pipeline.get(), StreamRole::Music);
    if (!placement.beforeTheHook) {
        ASSERT_TRUE(gst_bin_add(parent, sink.get()));
    }

    EXPECT_EQ(streamPropertiesOf(sink.get()), expectedProperties("music"));
}

INSTANTIATE_TEST_SUITE_P(Placements, StreamPropertiesPlacementTest,
                         ::testing::Values(Placement{"AddedToThePipeline", 0, false},
                                           Placement{"AddedDeepInside", 2, false},
                                           Placement{"ThereBeforeTheHook", 0, true},
                                           Placement{"DeepInsideBeforeTheHook", 2, true}),
                         [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

TEST_F(StreamPropertiesTest, HookingAgainKeepsTheFirstRoleAndNamesEachSinkOnce)
{
    ElementRef pipeline = adoptElement(gst_pipeline_new(nullptr));
    nameSoundStreams(pipeline.get(), StreamRole::Event);
    nameSoundStreams(pipeline.get(), StreamRole::Music);
    // Other outputs have no such property and are left alone.
    GstElement* other = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(gst_bin_add(GST_BIN(pipeline.get()), other));
    ElementRef sink = makeSoundServerSink();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(gst_bin_add(GST_BIN(pipeline.get()), sink.get()));
    EXPECT_EQ(streamPropertiesOf(sink.get()), expectedProperties("event"));
}

TEST_F(StreamPropertiesTest, AnUnhookedPipelineLeavesTheSinkAsItIs)
{
    ElementRef pipeline = adoptElement(gst_pipeline_new(nullptr));
    ElementRef sink = makeSoundServerSink();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(gst_bin_add(GST_BIN(pipeline.get()), sink.get()));
    EXPECT_TRUE(streamPropertiesOf(sink.get()).empty());
}

// The streams the test sound server plays now, each as its property list
// (`pactl list sink-inputs`, in the C locale, bounded by `timeout`).
std::vector<Properties> serverStreams()
{
    std::vector<Properties> streams;
    FILE* listing = popen("LC_ALL=C timeout 5 pactl list sink-inputs 2>/dev/null", "r");
    if (!listing)
        return streams;
    char line[4096];
    while (fgets(line, sizeof line, listing)) {
        const std::string text(line);
        if (text.rfind("Sink Input #", 0) == 0) {
            streams.emplace_back();
            continue;
        }
        // Property lines: <tabs>key = "value"
        const size_t equals = text.find(" = \"");
        const size_t keyStart = text.find_first_not_of('\t');
        const size_t valueEnd = text.rfind('"');
        if (streams.empty() || equals == std::string::npos || keyStart == std::string::npos || valueEnd <= equals + 3)
            continue;
        streams.back()[text.substr(keyStart, equals - keyStart)] = text.substr(equals + 4, valueEnd - equals - 4);
    }
    pclose(listing);
    return streams;
}

// The server's streams that say they are the program's.
std::vector<Properties> programStreams()
{
    std::vector<Properties> found;
    for (const Properties& stream : serverStreams()) {
        const auto name = stream.find("application.name");
        if (name != stream.end() && name->second == "Cantorelle")
            found.push_back(stream);
    }
    return found;
}

// Polls the server until it lists one stream of the program (bounded);
// returns what it lists then.
std::vector<Properties> waitForOneProgramStream()
{
    std::vector<Properties> streams;
    waitUntil([&] { return (streams = programStreams()).size() == 1; }, 5s);
    return streams;
}

void expectServerListsTheStreamAs(const std::vector<Properties>& streams, const char* role)
{
    ASSERT_EQ(streams.size(), 1u) << "the sound server should list exactly one stream named Cantorelle";
    const Properties& stream = streams.front();
    for (const auto& [key, value] : expectedProperties(role)) {
        const auto found = stream.find(key);
        EXPECT_TRUE(found != stream.end() && found->second == value)
            << key << " should be \"" << value << "\", is "
            << (found == stream.end() ? "missing" : "\"" + found->second + "\"");
    }
}

using StreamPropertiesSoundTest = GraphTest;

TEST_F(StreamPropertiesSoundTest, APlayingTrackIsListedAsTheProgramsMusic)
{
    if (!nullSinkReady())
        return;
    const std::string track = folder.file("tone_qztemp.wav");
    writeWav16(track, makeTone(440.0, 3.0, 44100, 2, 0.1));
    ASSERT_EQ(buildOriginalPlayback(track), 0);
    ASSERT_EQ(runOriginalGraph(), 0);
    const std::vector<Properties> streams = waitForOneProgramStream();
    stopOriginalGraph();
    expectServerListsTheStreamAs(streams, "music");
}

TEST_F(StreamPropertiesSoundTest, TheApproachSoundIsListedAsTheProgramsEventSound)
{
    if (!nullSinkReady())
        return;
    writeWav16(folder.file("start.wav"), makeTone(660.0, 3.0, 44100, 2, 0.1));
    playSoundAsync(folder.file("start.wav"));
    const std::vector<Properties> streams = waitForOneProgramStream();
    stopSounds();
    expectServerListsTheStreamAs(streams, "event");
}

}  // namespace
