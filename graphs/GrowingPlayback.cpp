#include "graphs/GrowingPlayback.h"

#include <gst/app/gstappsrc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"

namespace {

// Frames handed over at a time: about 23 ms at 44.1 kHz, as the live stage.
constexpr size_t kChunkFrames = 1024;
// How often the feeding thread looks for frames the graph waits for.
constexpr auto kFeedLook = std::chrono::milliseconds(5);
constexpr const char* kSourceName = "growing track";

uint32_t readLe(const uint8_t* bytes, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

GstClockTime timeOfFrame(uint64_t frame, uint32_t rate)
{
    return gst_util_uint64_scale(frame, GST_SECOND, rate);
}

// What the graph's source reads from: the track, where the next read starts,
// and whether the graph waits for frames not written yet. The streaming
// thread (need-data), the seeking thread (seek-data) and the feeding thread
// share it under its lock; the feeding thread keeps it alive until it ends.
struct FeedState {
    std::shared_ptr<GrowingTrack> track;
    GWeakRef source;  // the appsrc, without keeping it alive
    std::mutex mutex;
    std::FILE* file = nullptr;
    uint64_t nextFrame = 0;
    bool wanted = false;
    bool stopping = false;

    FeedState(std::shared_ptr<GrowingTrack> grown, GstElement* appsrc) : track(std::move(grown))
    {
        g_weak_ref_init(&source, appsrc);
    }
    ~FeedState()
    {
        if (file)
            std::fclose(file);
        g_weak_ref_clear(&source);
    }

    // Any of the three threads, under the lock: hands the graph its next
    // frames when it waits for them and they are written; ends the stream
    // once the whole track has been handed over.
    void feedLocked(GstAppSrc* appsrc)
    {
        if (stopping || !wanted)
            return;
        const bool over = track->finished();
        const uint64_t written = over ? track->lengthFrames() : track->writtenFrames();
        if (nextFrame >= written) {
            if (over) {
                wanted = false;
                gst_app_src_end_of_stream(appsrc);
            }
            return;  // the decode has not come so far yet: the feeding thread looks again
        }
        if (!file && !(file = std::fopen(track->path().c_str(), "rb")))
            return;
        const uint64_t frameBytes = track->frameBytes();
        const size_t frames = size_t(std::min<uint64_t>(kChunkFrames, written - nextFrame));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * frameBytes, nullptr);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (buffer)
                gst_buffer_unref(buffer);
            return;
        }
        size_t got = 0;
        if (std::fseek(file, long(kGrowingTrackHeaderBytes + nextFrame * frameBytes), SEEK_SET) == 0)
            got = std::fread(map.data, 1, frames * frameBytes, file) / frameBytes;
        gst_buffer_unmap(buffer, &map);
        if (got == 0) {
            gst_buffer_unref(buffer);
            std::clearerr(file);
            return;
        }
        gst_buffer_set_size(buffer, gssize(got * frameBytes));
        GST_BUFFER_PTS(buffer) = timeOfFrame(nextFrame, track->sampleRate());
        GST_BUFFER_DURATION(buffer) = timeOfFrame(nextFrame + got, track->sampleRate()) - GST_BUFFER_PTS(buffer);
        nextFrame += got;
        wanted = false;
        gst_app_src_push_buffer(appsrc, buffer);  // takes the buffer
    }
};

// Feeding thread: frames that came after the graph asked for them. The
// graph's source is held only while it is fed, and let go outside the lock
// (the last reference may end here).
void feedWhileWaiting(std::shared_ptr<FeedState> state)
{
    for (;;) {
        std::this_thread::sleep_for(kFeedLook);
        GstElement* appsrc = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->stopping)
                return;
            if (!state->wanted)
                continue;
            appsrc = static_cast<GstElement*>(g_weak_ref_get(&state->source));
            if (appsrc)
                state->feedLocked(GST_APP_SRC(appsrc));
        }
        if (appsrc)
            gst_object_unref(appsrc);
    }
}

// The source's own part: the shared state and its feeding thread, which
// ends with the source.
struct Feed {
    std::shared_ptr<FeedState> state;
    std::thread feeder;

    ~Feed()
    {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->stopping = true;
        }
        // The source may go on the feeding thread itself (it held the last
        // reference): that thread then ends by itself.
        if (feeder.get_id() == std::this_thread::get_id())
            feeder.detach();
        else if (feeder.joinable())
            feeder.join();
    }
};

// Streaming thread of the graph: the next frames, or a wait for them.
void needData(GstAppSrc* source, guint, gpointer data)
{
    FeedState& feed = *static_cast<Feed*>(data)->state;
    std::lock_guard<std::mutex> lock(feed.mutex);
    feed.wanted = true;
    feed.feedLocked(source);
}

// The thread that seeks: the next read starts at the new place (in
// nanoseconds).
gboolean seekData(GstAppSrc*, guint64 position, gpointer data)
{
    FeedState& feed = *static_cast<Feed*>(data)->state;
    std::lock_guard<std::mutex> lock(feed.mutex);
    feed.nextFrame = gst_util_uint64_scale(position, feed.track->sampleRate(), GST_SECOND);
    return TRUE;
}

void freeFeed(gpointer data)
{
    delete static_cast<Feed*>(data);
}

ReferenceTime referenceTimeOf(uint64_t frames, uint32_t rate)
{
    return rate ? ReferenceTime(timeOfFrame(frames, rate) / 100) : 0;
}

// The track the graph was last built for; the user-interface thread's.
std::weak_ptr<GrowingTrack> trackPlayed;

ElementRef growingSource()
{
    if (!appState.originalGraph || trackPlayed.expired())
        return nullptr;
    return ElementRef(gst_bin_get_by_name(GST_BIN(appState.originalGraph), kSourceName));
}

}  // namespace

bool GrowingTrack::readFormat()
{
    if (sampleRate_.load() != 0)
        return true;
    uint8_t header[kGrowingTrackHeaderBytes];
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "rb"), std::fclose);
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0)
        return false;
    const uint32_t format = readLe(header + 20, 2), channels = readLe(header + 22, 2);
    const uint32_t rate = readLe(header + 24, 4), bits = readLe(header + 34, 2);
    if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0)
        return false;
    channels_.store(int(channels));
    sampleRate_.store(rate);
    return true;
}

uint64_t GrowingTrack::writtenFrames() const
{
    struct stat status;
    if (frameBytes() == 0 || stat(path_.c_str(), &status) != 0 || uint64_t(status.st_size) < kGrowingTrackHeaderBytes)
        return 0;
    return (uint64_t(status.st_size) - kGrowingTrackHeaderBytes) / frameBytes();
}

int buildGrowingPlayback(std::shared_ptr<GrowingTrack> track, ReferenceTime start)
{
    GstElement* graph = appState.originalGraph;
    if (!graph)
        return kGstNoGraph;
    trackPlayed.reset();
    const uint32_t rate = track->sampleRate();
    const ReferenceTime length = referenceTimeOf(track->lengthFrames(), rate);
    auto* feed = new Feed;
    feed->state = std::make_shared<FeedState>(track, nullptr);
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    if (const int built = buildFedPlayback(graph, kSourceName, rate, track->channels(), uint64_t(length) * 100,
                                           callbacks, feed, freeFeed);
        built != kGraphOk)
        return built;
    // The feeding thread holds the source only while it feeds it.
    ElementRef source(gst_bin_get_by_name(GST_BIN(graph), kSourceName));
    g_weak_ref_set(&feed->state->source, source.get());
    feed->feeder = std::thread(feedWhileWaiting, feed->state);
    trackPlayed = track;
    keepOriginalPlace(start, length);
    appState.songSeconds = songSecondsOf(length);
    return kGraphOk;
}

void setGrowingPlaybackLength(uint64_t frames)
{
    const std::shared_ptr<GrowingTrack> track = trackPlayed.lock();
    ElementRef source = growingSource();
    if (!track || !source)
        return;
    const ReferenceTime length = referenceTimeOf(frames, track->sampleRate());
    g_object_set(source.get(), "duration", guint64(length * 100), nullptr);
    keepOriginalLength(length);
    appState.songSeconds = songSecondsOf(length);
}

bool playsGrowingTrack()
{
    return growingSource() != nullptr;
}
