#include "graphs/LivePlayback.h"

#include <gst/app/gstappsrc.h>

#include "core/AppState.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"
#include "stretch/LiveStretch.h"

namespace {

// Frames the stage hands over at a time: about 23 ms at 44.1 kHz, so that
// the first sound needs little work and a seek little waiting.
constexpr size_t kChunkFrames = 1024;

struct Feed {
    std::shared_ptr<LiveStretch> stage;
};

GstClockTime timeOfFrame(uint64_t frame, uint32_t rate)
{
    return gst_util_uint64_scale(frame, GST_SECOND, rate);
}

// Streaming thread of the graph: the next frames, stamped with their place
// on the new track; the end of the stream after the last.
void needData(GstAppSrc* source, guint, gpointer data)
{
    LiveStretch& stage = *static_cast<Feed*>(data)->stage;
    const size_t frameBytes = size_t(stage.channels()) * 2;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kChunkFrames * frameBytes, nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        gst_app_src_end_of_stream(source);
        return;
    }
    uint64_t first = 0;
    const size_t frames = stage.read(reinterpret_cast<int16_t*>(map.data), kChunkFrames, first);
    if (frames == 0) {
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
        gst_app_src_end_of_stream(source);
        return;
    }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_set_size(buffer, gssize(frames * frameBytes));
    GST_BUFFER_PTS(buffer) = timeOfFrame(first, stage.sampleRate());
    GST_BUFFER_DURATION(buffer) = timeOfFrame(first + frames, stage.sampleRate()) - GST_BUFFER_PTS(buffer);
    gst_app_src_push_buffer(source, buffer);  // takes the buffer
}

// The thread that seeks: the stage goes to the new place (in nanoseconds).
gboolean seekData(GstAppSrc*, guint64 position, gpointer data)
{
    LiveStretch& stage = *static_cast<Feed*>(data)->stage;
    try {
        stage.seekFrame(gst_util_uint64_scale(position, stage.sampleRate(), GST_SECOND));
    } catch (const std::exception&) {
        return FALSE;
    }
    return TRUE;
}

void freeFeed(gpointer data)
{
    delete static_cast<Feed*>(data);
}

}  // namespace

int buildLivePlayback(std::shared_ptr<LiveStretch> stage, ReferenceTime start)
{
    GstElement* graph = appState.originalGraph;
    if (!graph)
        return kGstNoGraph;
    const uint64_t lengthNs = timeOfFrame(stage->lengthFrames(), stage->sampleRate());
    const uint32_t rate = stage->sampleRate();
    const int channels = stage->channels();
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    if (const int built = buildFedPlayback(graph, "live stage", rate, channels, lengthNs, callbacks,
                                           new Feed{std::move(stage)}, freeFeed);
        built != kGraphOk)
        return built;
    keepOriginalPlace(start, ReferenceTime(lengthNs / 100));
    appState.songSeconds = songSecondsOf(ReferenceTime(lengthNs / 100));
    return kGraphOk;
}

void retimeLivePlayback(const LiveStretch& stage)
{
    GstElement* graph = appState.originalGraph;
    if (!graph)
        return;
    const uint64_t lengthNs = timeOfFrame(stage.lengthFrames(), stage.sampleRate());
    ElementRef source = adoptElement(gst_bin_get_by_name(GST_BIN(graph), "live stage"));
    if (source)
        g_object_set(source.get(), "duration", guint64(lengthNs), nullptr);
    appState.songSeconds = songSecondsOf(ReferenceTime(lengthNs / 100));
}
