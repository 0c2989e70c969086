#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "graphs/GraphBuilding.h"
#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"
#include "graphs/TrackPlayback.h"

namespace {

// How often the feeding thread asks again while the graph waits for frames.
constexpr auto kFeedLook = std::chrono::milliseconds(5);

// The source's side of a fed graph: what makes its buffers, and whether the
// graph waits for one. The streaming thread (need-data), the thread that
// seeks (seek-data) and the feeding thread share it under its lock; the
// feeding thread keeps it alive until it ends.
struct FeedState {
    FedSource fed;
    GWeakRef source;  // the appsrc, without keeping it alive
    std::mutex mutex;
    bool wanted = false;
    bool stopping = false;

    explicit FeedState(FedSource given) : fed(std::move(given)) { g_weak_ref_init(&source, nullptr); }
    ~FeedState() { g_weak_ref_clear(&source); }

    // Any of the three threads, under the lock: hands the graph its next
    // buffer, or its end, when it waits for one.
    void feedLocked(GstAppSrc* appsrc)
    {
        if (stopping || !wanted)
            return;
        bool ended = false;
        if (GstBuffer* buffer = fed.next(ended)) {
            wanted = false;
            gst_app_src_push_buffer(appsrc, buffer);  // takes the buffer
        } else if (ended) {
            wanted = false;
            gst_app_src_end_of_stream(appsrc);
        }
    }
};

// Feeding thread: buffers whose frames came after the graph asked for them.
// The source is held only while it is fed, and let go outside the lock (the
// last reference may end here).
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

// Owned by the source: the shared state and the feeding thread, which ends
// with the source.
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

// Streaming thread of the graph: the next buffer, or a wait for it.
void needData(GstAppSrc* source, guint, gpointer data)
{
    FeedState& feed = *static_cast<Feed*>(data)->state;
    std::lock_guard<std::mutex> lock(feed.mutex);
    feed.wanted = true;
    feed.feedLocked(source);
}

// The thread that seeks.
gboolean seekData(GstAppSrc*, guint64 position, gpointer data)
{
    FeedState& feed = *static_cast<Feed*>(data)->state;
    std::lock_guard<std::mutex> lock(feed.mutex);
    return feed.fed.seek(position) ? TRUE : FALSE;
}

void freeFeed(gpointer data)
{
    delete static_cast<Feed*>(data);
}

}  // namespace

int buildFedPlayback(GstElement* graph, const char* sourceName, uint32_t rate, int channels, uint64_t lengthNs,
                     FedSource fed)
{
    emptyGraph(graph);
    nameSoundStreams(graph, StreamRole::Music);
    ElementRef source = adoptElement(gst_element_factory_make("appsrc", sourceName));
    if (!source)
        return kGstElementMissing;
    auto* feed = new Feed;
    feed->state = std::make_shared<FeedState>(std::move(fed));
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, feed, freeFeed);
    g_weak_ref_set(&feed->state->source, source.get());
    feed->feeder = std::thread(feedWhileWaiting, feed->state);

    ElementRef convert = adoptElement(gst_element_factory_make("audioconvert", nullptr));
    ElementRef resample = adoptElement(gst_element_factory_make("audioresample", nullptr));
    ElementRef nullFilter = adoptElement(makeNullElement());
    ElementRef renderer = adoptElement(makePlaybackRenderer());
    if (!convert || !resample || !nullFilter || !renderer)
        return kGstElementMissing;

    CapsRef caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                     "interleaved", "rate", G_TYPE_INT, int(rate), "channels", G_TYPE_INT, channels,
                                     nullptr));
    g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "stream-type",
                 GST_APP_STREAM_TYPE_SEEKABLE, "duration", guint64(lengthNs), nullptr);
    for (GstElement* element : {source.get(), convert.get(), resample.get(), nullFilter.get(), renderer.get()}) {
        if (!gst_bin_add(GST_BIN(graph), element)) {
            emptyGraph(graph);
            return kGstAddFailed;
        }
    }
    setTrackNumber(nullFilter.get(), 1);
    if (!gst_element_link_many(source.get(), convert.get(), resample.get(), nullFilter.get(), renderer.get(),
                               nullptr)) {
        emptyGraph(graph);
        return kGstLinkFailed;
    }
    return kGraphOk;
}

void setFedPlaybackLength(GstElement* graph, const char* sourceName, uint64_t lengthNs)
{
    if (!graph)
        return;
    ElementRef source(gst_bin_get_by_name(GST_BIN(graph), sourceName));
    if (source)
        g_object_set(source.get(), "duration", guint64(lengthNs), nullptr);
}
