#include "graphs/TrackPlayback.h"

#include <optional>
#include <utility>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"

namespace {

// Place kept while the pipeline is stopped (NULL), where it cannot answer
// position queries or take a seek.
struct KeptPlace {
    ReferenceTime current = 0;
    ReferenceTime stop = 0;
    ReferenceTime duration = 0;
};
std::optional<KeptPlace> keptPlace;

// Prerolling a WAV file takes a few milliseconds (the first connection to
// the sound server some tens); this only bounds a hung output.
constexpr GstClockTime kPrerollTimeout = 5 * GST_SECOND;

std::function<GstElement*()>& sinkFactory()
{
    static std::function<GstElement*()> factory;
    return factory;
}

ReferenceTime toReferenceTime(gint64 nanoseconds)
{
    return nanoseconds / 100;
}

gint64 toNanoseconds(ReferenceTime position)
{
    return position * 100;
}

GstState currentState(GstElement* graph)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(graph, &state, nullptr, 0);
    return state;
}

bool isStopped(GstElement* graph)
{
    return currentState(graph) < GST_STATE_PAUSED && GST_STATE_TARGET(graph) < GST_STATE_PAUSED;
}

// The kept place of a stopped graph; dropped once the graph has been emptied
// (a load does that) since it then belongs to no track.
std::optional<KeptPlace>& keptPlaceOf(GstElement* graph)
{
    if (keptPlace && GST_BIN_NUMCHILDREN(GST_BIN(graph)) == 0)
        keptPlace.reset();
    return keptPlace;
}

bool waitForPreroll(GstElement* graph)
{
    return gst_element_get_state(graph, nullptr, nullptr, kPrerollTimeout) == GST_STATE_CHANGE_SUCCESS;
}

// The practice loop on the track: start and end places, -1 when not set.
struct TrackLoop {
    ReferenceTime start = -1;
    ReferenceTime end = -1;
    bool active() const { return start >= 0 && end > start; }
};
TrackLoop trackLoop;

// Whether the running stretch of the graph stops at the loop's end (the
// graph then reports that end as its segment's stop, not the track's).
bool stopsAtLoopEnd = false;

// The end of a run from `position`: the loop's end when the place is before
// it, else the end of the track (GStreamer's "none").
gint64 runEndFrom(ReferenceTime position)
{
    return trackLoop.active() && position < trackLoop.end ? toNanoseconds(trackLoop.end) : gint64(-1);
}

GstSeekFlags seekFlags(GstSeekFlags flags, gint64 end)
{
    return static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_ACCURATE | (end >= 0 ? GST_SEEK_FLAG_SEGMENT : 0));
}

// A flushing, accurate seek to `position`, that stops at the loop's end when
// the place is before it.
bool seekTo(GstElement* graph, ReferenceTime position)
{
    const gint64 end = runEndFrom(position);
    const bool sought = gst_element_seek(graph, 1.0, GST_FORMAT_TIME, seekFlags(GST_SEEK_FLAG_FLUSH, end),
                                         GST_SEEK_TYPE_SET, toNanoseconds(position), GST_SEEK_TYPE_SET, end);
    if (sought)
        stopsAtLoopEnd = end >= 0;
    return sought;
}

// For a graph that plays: a seek without a flush, which lets the sound
// already on its way play out and goes on from where the run has got to
// (`from` < 0) or from `from`, up to `end` (see runEndFrom). Nothing is
// dropped and nothing is waited for: no break is heard.
bool continueRun(GstElement* graph, ReferenceTime from, gint64 end)
{
    const bool sought = gst_element_seek(graph, 1.0, GST_FORMAT_TIME, seekFlags(GST_SEEK_FLAG_NONE, end),
                                         from < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                                         from < 0 ? gint64(-1) : toNanoseconds(from), GST_SEEK_TYPE_SET, end);
    if (sought)
        stopsAtLoopEnd = end >= 0;
    return sought;
}

// The stop position of the running segment; the end of the track when no
// stop was set.
bool querySegmentStop(GstElement* graph, ReferenceTime& stop)
{
    if (stopsAtLoopEnd) {
        // The track still ends where it ends: the loop's end is not the
        // song's.
        gint64 duration = -1;
        if (!gst_element_query_duration(graph, GST_FORMAT_TIME, &duration) || duration < 0)
            return false;
        stop = toReferenceTime(duration);
        return true;
    }
    GstQuery* query = gst_query_new_segment(GST_FORMAT_TIME);
    bool answered = gst_element_query(graph, query);
    if (answered) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gint64 segmentStop = -1;
        gst_query_parse_segment(query, nullptr, &format, nullptr, &segmentStop);
        answered = format == GST_FORMAT_TIME && segmentStop >= 0;
        if (answered)
            stop = toReferenceTime(segmentStop);
    }
    gst_query_unref(query);
    if (answered)
        return true;
    gint64 duration = -1;
    if (!gst_element_query_duration(graph, GST_FORMAT_TIME, &duration) || duration < 0)
        return false;
    stop = toReferenceTime(duration);
    return true;
}

// Whether the renderer plays somewhere. The automatic audio output, finding
// no device it can open (no sound server, no sound card), plays into a fake
// sink of its own and only warns; a renderer that is no such bin is taken as
// it is.
bool rendererHasOutput(GstElement* graph)
{
    ElementRef renderer = findFilterByName(graph, kRendererName);
    if (!renderer || !GST_IS_BIN(renderer.get()))
        return true;
    bool fake = false;
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(renderer.get()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0)
            fake = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return !fake;
}

// From stopped: preroll, then move to the kept place. Leaves the pipeline
// paused (possibly still prerolling after the seek).
int cueKeptPlace(GstElement* graph)
{
    const ReferenceTime place = keptPlace ? keptPlace->current : 0;
    if (gst_element_set_state(graph, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !waitForPreroll(graph))
        return kGstStateChangeFailed;
    keptPlace.reset();
    if ((place != 0 || trackLoop.active()) && !seekTo(graph, place))
        return kGstStateChangeFailed;
    return kGraphOk;
}

// Renders the OriginalTrack, a PCM WAV file: source named by the path,
// parser, converters, renderer. The chain
// is prerolled once to learn whether the file can be played at all, then
// left in READY so that the null element can be put in.
int renderFile(GstElement* graph, const std::string& path)
{
    ElementRef source = adoptElement(gst_element_factory_make("filesrc", path.c_str()));
    ElementRef parser = adoptElement(gst_element_factory_make("wavparse", nullptr));
    ElementRef convert = adoptElement(gst_element_factory_make("audioconvert", nullptr));
    ElementRef resample = adoptElement(gst_element_factory_make("audioresample", nullptr));
    ElementRef renderer = adoptElement(makePlaybackRenderer());
    if (!source || !parser || !convert || !resample || !renderer)
        return kGstElementMissing;
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    for (GstElement* element : {source.get(), parser.get(), convert.get(), resample.get(), renderer.get()}) {
        if (!gst_bin_add(GST_BIN(graph), element))
            return kGstAddFailed;
    }
    if (!gst_element_link_many(source.get(), parser.get(), convert.get(), resample.get(), renderer.get(), nullptr))
        return kGstLinkFailed;
    if (gst_element_set_state(graph, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !waitForPreroll(graph)) {
        gst_element_set_state(graph, GST_STATE_NULL);
        return kGstStateChangeFailed;
    }
    gst_element_set_state(graph, GST_STATE_READY);
    return kGraphOk;
}

// The end of a build: preroll with the null element in place, rewind
// (its result is the build's) and read the duration; the graph stays paused.
int cueAtStart(GstElement* graph)
{
    if (gst_element_set_state(graph, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !waitForPreroll(graph))
        return kGstStateChangeFailed;
    const int rewound = seekTo(graph, 0) ? kGraphOk : kGstStateChangeFailed;
    waitForPreroll(graph);
    ReferenceTime duration = 0;
    if (originalDuration(duration))
        appState.songSeconds = songSecondsOf(duration);
    gst_element_set_state(graph, GST_STATE_PAUSED);
    return rewound;
}

}  // namespace

int buildOriginalPlayback(const std::string& path)
{
    GstElement* graph = appState.originalGraph;
    if (!graph)
        return kGstNoGraph;
    keptPlace.reset();
    emptyGraph(graph);
    stopsAtLoopEnd = false;
    nameSoundStreams(graph, StreamRole::Music);  // once per pipeline; later builds keep it
    if (const std::optional<int> stop = checkWmaFormat(path))
        return *stop;

    if (const int rendered = renderFile(graph, path); rendered != kGraphOk) {
        showMessage(kMsgCannotRender, path);
        return rendered;
    }
    ElementRef nullFilter = adoptElement(makeNullElement());
    if (!nullFilter) {
        showMessage(kMsgNullNotFound);
        emptyGraph(graph);
        return kGstElementMissing;
    }
    gst_bin_add(GST_BIN(graph), nullFilter.get());
    setTrackNumber(nullFilter.get(), 1);  // the OriginalTrack

    ElementRef renderer = findFilterByName(graph, kRendererName);
    PadRef rendererInput(renderer ? gst_element_get_static_pad(renderer.get(), "sink") : nullptr);
    if (!insertNullFilter(rendererInput.get(), nullFilter.get())) {
        emptyGraph(graph);
        return kGraphReported;
    }
    return cueAtStart(graph);
}

bool insertNullFilter(GstPad* rendererInput, GstElement* nullFilter)
{
    PadRef upstream(rendererInput ? gst_pad_get_peer(rendererInput) : nullptr);
    if (upstream)
        gst_pad_unlink(upstream.get(), rendererInput);
    if (!upstream) {
        showMessage(kMsgPinNotFound);
        return false;
    }
    PadRef nullInput = findPinByDirection(nullFilter, GST_PAD_SINK);
    PadRef nullOutput = findPinByDirection(nullFilter, GST_PAD_SRC);
    connectDirect(upstream.get(), nullInput.get());  // its result is not looked at
    if (connectDirect(nullOutput.get(), rendererInput) != GST_PAD_LINK_OK) {
        showMessage(kMsgCannotRenderPin);
        return false;
    }
    return true;
}

int runOriginalGraph()
{
    GstElement* graph = appState.originalControl;
    if (!graph)
        return kGstNoGraph;
    if (isStopped(graph)) {
        if (const int cued = cueKeptPlace(graph); cued < 0)
            return cued;
    }
    if (!rendererHasOutput(graph))
        return kGstNoSoundOutput;
    return gst_element_set_state(graph, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? kGstStateChangeFailed
                                                                                       : kGraphOk;
}

int pauseOriginalGraph()
{
    GstElement* graph = appState.originalControl;
    if (!graph)
        return kGstNoGraph;
    if (isStopped(graph)) {
        if (const int cued = cueKeptPlace(graph); cued < 0)
            return cued;
    } else if (gst_element_set_state(graph, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        return kGstStateChangeFailed;
    }
    GstState state = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn change = gst_element_get_state(graph, &state, nullptr, 0);
    return change == GST_STATE_CHANGE_SUCCESS && state == GST_STATE_PAUSED ? kPauseComplete : kPausePending;
}

bool waitOriginalGraphPaused(std::chrono::milliseconds timeout)
{
    GstElement* graph = appState.originalControl;
    if (!graph)
        return false;
    GstState state = GST_STATE_VOID_PENDING;
    const GstClockTime limit = static_cast<GstClockTime>(timeout.count()) * GST_MSECOND;
    return gst_element_get_state(graph, &state, nullptr, limit) == GST_STATE_CHANGE_SUCCESS
           && state == GST_STATE_PAUSED;
}

int stopOriginalGraph()
{
    GstElement* graph = appState.originalControl;
    if (!graph)
        return 0;
    if (!isStopped(graph)) {
        waitForPreroll(graph);  // a seek or pause under way must land before its place is kept
        KeptPlace place;
        if (originalPositions(place.current, place.stop) && originalDuration(place.duration))
            keptPlace = place;
    }
    gst_element_set_state(graph, GST_STATE_NULL);
    stopsAtLoopEnd = false;
    return 0;
}

bool originalPositions(ReferenceTime& current, ReferenceTime& stop)
{
    GstElement* graph = appState.originalSeeking;
    if (!graph)
        return false;
    if (isStopped(graph)) {
        const std::optional<KeptPlace>& kept = keptPlaceOf(graph);
        if (!kept)
            return false;
        current = kept->current;
        stop = kept->stop;
        return true;
    }
    gint64 position = -1;
    if (!gst_element_query_position(graph, GST_FORMAT_TIME, &position) || position < 0)
        return false;
    current = toReferenceTime(position);
    return querySegmentStop(graph, stop);
}

bool originalDuration(ReferenceTime& duration)
{
    GstElement* graph = appState.originalSeeking;
    if (!graph)
        return false;
    if (isStopped(graph)) {
        const std::optional<KeptPlace>& kept = keptPlaceOf(graph);
        if (!kept)
            return false;
        duration = kept->duration;
        return true;
    }
    gint64 length = -1;
    if (!gst_element_query_duration(graph, GST_FORMAT_TIME, &length) || length < 0)
        return false;
    duration = toReferenceTime(length);
    return true;
}

int seekOriginalGraph(ReferenceTime position)
{
    GstElement* graph = appState.originalSeeking;
    if (!graph)
        return kGstNoGraph;
    if (isStopped(graph)) {
        std::optional<KeptPlace>& kept = keptPlaceOf(graph);
        if (!kept)
            return kGstStateChangeFailed;
        kept->current = position;
        return kGraphOk;
    }
    if (!seekTo(graph, position))
        return kGstStateChangeFailed;
    // The flush re-prerolls the pipeline; until that is done it cannot tell
    // its position, and the clock's next tick asks for it.
    waitForPreroll(graph);
    return kGraphOk;
}

GstElement* makePlaybackRenderer()
{
    GstElement* renderer = sinkFactory() ? sinkFactory()() : gst_element_factory_make("autoaudiosink", nullptr);
    if (renderer)
        gst_object_set_name(GST_OBJECT(renderer), kRendererName);
    return renderer;
}

void keepOriginalPlace(ReferenceTime current, ReferenceTime duration)
{
    keptPlace = KeptPlace{current, duration, duration};
    stopsAtLoopEnd = false;
}

void keepOriginalLength(ReferenceTime duration)
{
    if (keptPlace) {
        keptPlace->duration = duration;
        keptPlace->stop = duration;
    }
}

void setOriginalLoop(ReferenceTime start, ReferenceTime end)
{
    trackLoop = TrackLoop{start, end};
    GstElement* graph = appState.originalSeeking;
    if (!graph || isStopped(graph))
        return;  // the next pause or run starts with it
    ReferenceTime current = 0, stop = 0;
    if (!originalPositions(current, stop))
        return;
    if (trackLoop.active() && current >= trackLoop.end) {
        // Past the end it was just given: the loop starts over now.
        seekTo(graph, trackLoop.start);
        waitForPreroll(graph);
    } else if (currentState(graph) == GST_STATE_PLAYING && GST_STATE_TARGET(graph) == GST_STATE_PLAYING) {
        if (trackLoop.active() || stopsAtLoopEnd)
            continueRun(graph, -1, runEndFrom(current));
    } else {
        seekTo(graph, current);  // paused: a flush costs nothing heard
        waitForPreroll(graph);
    }
}

void continueOriginalLoop()
{
    GstElement* graph = appState.originalSeeking;
    if (!graph || currentState(graph) != GST_STATE_PLAYING)
        return;
    if (trackLoop.active())
        continueRun(graph, trackLoop.start, runEndFrom(trackLoop.start));
    else
        continueRun(graph, -1, -1);  // the loop was cleared: the song plays on
}

void continueOriginalLoopOn(ReferenceTime start, ReferenceTime end)
{
    trackLoop = TrackLoop{start, end};
    continueOriginalLoop();
}

void setPlaybackSinkFactory(std::function<GstElement*()> makeSink)
{
    sinkFactory() = std::move(makeSink);
}
