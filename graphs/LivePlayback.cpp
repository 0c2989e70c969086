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

GstClockTime timeOfFrame(uint64_t frame, uint32_t rate)
{
    return gst_util_uint64_scale(frame, GST_SECOND, rate);
}

constexpr const char* kSourceName = "live stage";

// The next frames, stamped with their place on the new track; none while a
// song still decoding has not come so far, and the end after the last.
GstBuffer* nextFrames(LiveStretch& stage, bool& ended)
{
    const size_t frameBytes = size_t(stage.channels()) * 2;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kChunkFrames * frameBytes, nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        ended = true;
        return nullptr;
    }
    uint64_t first = 0;
    const size_t frames = stage.read(reinterpret_cast<int16_t*>(map.data), kChunkFrames, first);
    gst_buffer_unmap(buffer, &map);
    if (frames == 0) {
        gst_buffer_unref(buffer);
        ended = !stage.waitsForSong();
        return nullptr;
    }
    gst_buffer_set_size(buffer, gssize(frames * frameBytes));
    GST_BUFFER_PTS(buffer) = timeOfFrame(first, stage.sampleRate());
    GST_BUFFER_DURATION(buffer) = timeOfFrame(first + frames, stage.sampleRate()) - GST_BUFFER_PTS(buffer);
    return buffer;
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
    FedSource fed;
    fed.next = [stage](bool& ended) { return nextFrames(*stage, ended); };
    // The stage goes to the new place.
    fed.seek = [stage](uint64_t positionNs) {
        try {
            stage->seekFrame(gst_util_uint64_scale(positionNs, stage->sampleRate(), GST_SECOND));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    };
    if (const int built = buildFedPlayback(graph, kSourceName, rate, channels, lengthNs, std::move(fed));
        built != kGraphOk)
        return built;
    keepOriginalPlace(start, ReferenceTime(lengthNs / 100));
    appState.songSeconds = songSecondsOf(ReferenceTime(lengthNs / 100));
    return kGraphOk;
}

void retimeLivePlayback(const LiveStretch& stage)
{
    const uint64_t lengthNs = timeOfFrame(stage.lengthFrames(), stage.sampleRate());
    setFedPlaybackLength(appState.originalGraph, kSourceName, lengthNs);
    keepOriginalLength(ReferenceTime(lengthNs / 100));
    appState.songSeconds = songSecondsOf(ReferenceTime(lengthNs / 100));
}
