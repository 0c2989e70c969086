#include "graphs/GraphEvents.h"

#include <cerrno>

#include <atomic>
#include <mutex>
#include <utility>

#include "core/AppState.h"
#include "core/UserFiles.h"
#include "graphs/GstScope.h"

namespace {

// Per-pipeline record, attached to the pipeline object; read by the bus sync
// handler on streaming threads, hence the atomics. A new record is handed
// to those threads under recordsMutex: the pipeline's own locks, inside the
// library, are not what the program relies on.
struct GraphRecord {
    std::atomic<uint64_t> generation{1};
    std::atomic<long> instance{0};
};
std::mutex recordsMutex;

constexpr const char* kRecordKey = "cantorelle-graph-record";
constexpr const char* kUserAbortName = "cantorelle-user-abort";

std::mutex sinkMutex;
GraphEventSink currentSink;

GraphRecord* recordOf(GstElement* graph)
{
    if (!graph)
        return nullptr;
    return static_cast<GraphRecord*>(g_object_get_data(G_OBJECT(graph), kRecordKey));
}

bool isUserAbort(GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION)
        return false;
    const GstStructure* structure = gst_message_get_structure(message);
    return structure && gst_structure_has_name(structure, kUserAbortName);
}

bool endsRun(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
        return true;
    default:
        return isUserAbort(message);
    }
}

// Set while forwardBusMessage re-posts a message on this thread.
thread_local bool reposting = false;

// Called on the thread that posted the message (a streaming thread, mostly).
// Forwards only. A forwarded message must already wait on the bus when the
// event is handled, since the handler drains the bus at once; but a sync
// handler runs *before* the bus queues its message. So the message is
// queued here first (posted again, which passes this handler untouched),
// the event goes out, and the original post is dropped.
GstBusSyncReply forwardBusMessage(GstBus* bus, GstMessage* message, gpointer data)
{
    if (reposting)
        return GST_BUS_PASS;
    auto* record = static_cast<GraphRecord*>(data);
    long instance = 0;
    {
        std::lock_guard<std::mutex> lock(recordsMutex);
        instance = record->instance.load();
    }
    if (instance == 0 || !endsRun(message))
        return GST_BUS_PASS;
    GraphEventSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
    }
    if (!sink)
        return GST_BUS_PASS;
    GraphEventMessage event;
    event.instance = instance;
    event.generation = record->generation.load();
    event.message.reset(gst_message_ref(message));
    reposting = true;
    gst_bus_post(bus, gst_message_ref(message));
    reposting = false;
    sink(std::move(event));
    return GST_BUS_DROP;
}

}  // namespace

std::string describeGraphError(GstMessage* message)
{
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &rawError, &rawDebug);
    else
        gst_message_parse_error(message, &rawError, &rawDebug);
    GErrorPtr error(rawError);
    GCharPtr debug(rawDebug);
    std::string text = error && error->message ? error->message : "unknown error";
    if (error && error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) {
            text = systemErrorText(ENOSPC);
        } else if (debug) {
            // The debug text is the element's place (a first line naming the
            // element) and, on the lines after it, the element's own detail;
            // the file elements end that with the system's words, after the
            // last ": " ("Error while writing to file descriptor 13: File too
            // large"). An error without detail adds nothing.
            const std::string full = debug.get();
            const size_t placeEnd = full.find('\n');
            const std::string detail = placeEnd == std::string::npos ? std::string() : full.substr(placeEnd + 1);
            const size_t colon = detail.rfind(": ");
            if (colon != std::string::npos && detail.find('\n', colon) == std::string::npos) {
                while (!text.empty() && text.back() == '.')
                    text.pop_back();
                text += ": " + detail.substr(colon + 2);
            }
        }
    }
    // What is wrong with the song in plain words; the user never sees the
    // name of the element that failed.
    if (error && error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return "It holds no sound that Cantorelle can read.";
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return "The decoder it needs is not installed.";
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_FAILED:
            return "Its sound is damaged, cut short or in a form that Cantorelle cannot decode.";
        default:
            break;
        }
    }
    if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return "The decoder it needs is not installed.";
    return text;
}

GraphEventSink setGraphEventSink(GraphEventSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    GraphEventSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

void notifyGraphEvents(GstElement* graph, long instance)
{
    if (GraphRecord* record = recordOf(graph))
        record->instance.store(instance);
}

GraphEvents drainGraphEvents(GstElement* graph)
{
    GraphEvents events;
    if (!graph || !GST_IS_PIPELINE(graph))
        return events;
    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    if (!bus)
        return events;
    while (MessageRef message{gst_bus_pop(bus.get())}) {
        ++events.count;
        switch (GST_MESSAGE_TYPE(message.get())) {
        case GST_MESSAGE_EOS:
            events.complete = true;
            break;
        case GST_MESSAGE_SEGMENT_DONE:
            events.segmentDone = true;
            break;
        case GST_MESSAGE_ERROR:
            if (!events.error)
                events.errorText = describeGraphError(message.get());
            events.error = true;
            break;
        case GST_MESSAGE_WARNING:
            if (events.warningText.empty())
                events.warningText = describeGraphError(message.get());
            break;
        default:
            if (isUserAbort(message.get()))
                events.userAbort = true;
            break;
        }
    }
    return events;
}

bool takeSegmentDone(GstElement* graph)
{
    if (!graph || !GST_IS_PIPELINE(graph))
        return false;
    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    bool done = false;
    while (bus && MessageRef{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_SEGMENT_DONE)})
        done = true;
    return done;
}

void postUserAbort(GstElement* graph)
{
    if (!graph)
        return;
    GstStructure* structure = gst_structure_new_empty(kUserAbortName);
    gst_element_post_message(graph, gst_message_new_application(GST_OBJECT(graph), structure));
}

GstElement* graphForInstance(long instance)
{
    return instance == kDecodeGraphInstance ? appState.decodeGraph : nullptr;
}

bool isCurrentGraphEvent(const GraphEventMessage& event)
{
    GstElement* graph = graphForInstance(event.instance);
    if (!graph)
        return true;
    return event.generation == graphGeneration(graph);
}

uint64_t graphGeneration(GstElement* graph)
{
    GraphRecord* record = recordOf(graph);
    return record ? record->generation.load() : 0;
}

void attachGraphEvents(GstElement* graph)
{
    if (!graph || !GST_IS_PIPELINE(graph) || recordOf(graph))
        return;
    GraphRecord* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(recordsMutex);
        record = new GraphRecord;
    }
    g_object_set_data_full(G_OBJECT(graph), kRecordKey, record,
                           [](gpointer data) { delete static_cast<GraphRecord*>(data); });
    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    gst_bus_set_sync_handler(bus.get(), forwardBusMessage, record, nullptr);
}

void detachGraphEvents(GstElement* graph)
{
    if (!graph || !GST_IS_PIPELINE(graph) || !recordOf(graph))
        return;
    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

void startNewGraphGeneration(GstElement* graph)
{
    if (!graph || !GST_IS_PIPELINE(graph))
        return;
    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    if (bus) {
        // Flushing drops what waits and refuses posts meanwhile; the graph is
        // in NULL here, so nothing of a run can be lost.
        gst_bus_set_flushing(bus.get(), TRUE);
        gst_bus_set_flushing(bus.get(), FALSE);
    }
    if (GraphRecord* record = recordOf(graph))
        record->generation.fetch_add(1);
}

void HeldMessageRelease::operator()(GstMessage* message) const
{
    if (message)
        gst_message_unref(message);
}
