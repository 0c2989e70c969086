/*
 * Makes GStreamer pipelines and finds, links, stops and removes the elements inside them; the
 * long-lived pipelines sit in the shared appState. Library set-up must succeed before a pipeline
 * is made, and createStartupGraphs does both in that order. Teardown is layered: releaseGraph
 * calls emptyGraph, which calls stopGraph, so wave writers finish their files before their
 * elements leave the pipeline. Lookups return smart references that the caller holds, and an empty
 * one means nothing was found. Failures come back as result codes or empty references; only the
 * WMA check shows a message itself.
 */
#include "graphs/GraphToolkit.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/NullElement.h"
#include "graphs/WavDestElement.h"

namespace {

// GstClockTime counts nanoseconds, so this is 2,000,000,000. It bounds the wait in stopGraph.
constexpr GstClockTime kStateWait = 2 * GST_SECOND;

// Every object an iterator hands out, each as a full reference, in
// iteration order (a resync starts the list again); frees the iterator.
// Nothing is changed while the iterator is open.
template <typename T>
std::vector<GstRef<T>> collectObjects(GstIterator* iterator)
{
    std::vector<GstRef<T>> objects;
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(iterator, &item)) {
        case GST_ITERATOR_OK:
            // The GValue owns the reference it was handed, and the reset below drops it, so the
            // list must take its own first.
            objects.push_back(addRef(static_cast<T*>(g_value_get_object(&item))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            // The container changed during the walk. Starting over without clearing would list the
            // objects already collected twice.
            objects.clear();
            gst_iterator_resync(iterator);
            break;
        // Both the normal end and an iterator error land here; after an error the caller gets what
        // was collected so far.
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return objects;
}

// The elements of a bin, recursive through inner bins when `recurse` is set.
std::vector<ElementRef> collectElements(GstElement* graph, bool recurse)
{
    if (!graph || !GST_IS_BIN(graph))
        return {};
    return collectObjects<GstElement>(recurse ? gst_bin_iterate_recurse(GST_BIN(graph))
                                              : gst_bin_iterate_elements(GST_BIN(graph)));
}

bool equalsIgnoringCase(const std::string& text, const char* other)
{
    size_t i = 0;
    for (; i < text.size() && other[i]; ++i) {
        if (g_ascii_tolower(text[i]) != g_ascii_tolower(other[i]))
            return false;
    }
    // Both texts must end together: "wm" against "wma" leaves the loop at i = 2 with 'a' still
    // unread, so they differ.
    return i == text.size() && other[i] == '\0';
}

bool inCategory(GstElementFactory* factory, DeviceCategory category)
{
    switch (category) {
    case DeviceCategory::LegacyFilter:
        return true;
    case DeviceCategory::AudioDecoder:
        // The two flags combine as a narrowing test: the factory must be a decoder and also handle
        // audio.
        return gst_element_factory_list_is_type(
            factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO);
    }
    return false;
}

// The element goes to NULL first because GStreamer elements must not be disposed of in a higher
// state. The bin drops its reference on removal, so the caller must hold one of its own.
void removeFromGraph(GstElement* graph, GstElement* element)
{
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(graph), element);
}

}  // namespace

bool initGraphLibrary()
{
    GError* rawError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &rawError)) {
        GErrorPtr error(rawError);
        return false;
    }
    // A failed registration also gives false, even though GStreamer itself is up by then.
    return registerWavDestElement() && registerNullElement();
}

GstElement* newGraph(const char* name)
{
    GstElement* graph = gst_pipeline_new(name);
    if (!graph)
        return nullptr;
    // A new pipeline carries a floating reference; sinking it gives the caller a real one to
    // release later.
    gst_object_ref_sink(graph);
    attachGraphEvents(graph);
    return graph;
}

int createStartupGraphs()
{
    if (!initGraphLibrary())
        return kGstInitFailed;
    // Fills only an empty field, so a second call after a partial failure keeps the graphs that
    // were already made.
    auto make = [](GstElement*& field, const char* name) {
        if (!field)
            field = newGraph(name);
        return field != nullptr;
    };
    if (!make(appState.originalGraph, "originalGraph") || !make(appState.decodeGraph, "decodeGraph"))
        return kGstPipelineFailed;
    make(appState.captureGraph, "captureGraph");  // result not needed: the capture graph never runs
    // A pipeline answers control and seeking itself (AppState.h).
    appState.originalControl = appState.originalSeeking = appState.originalGraph;
    appState.decodeControl = appState.decodeSeeking = appState.decodeGraph;
    appState.captureControl = appState.captureSeeking = appState.captureGraph;
    return kGraphOk;
}

void releaseGraph(GstElement* graph)
{
    if (!graph)
        return;
    emptyGraph(graph);
    detachGraphEvents(graph);
    gst_object_unref(graph);
}

// The control and seeking fields are plain copies of the pipeline pointers, without a reference of
// their own, so they are cleared and never unreferenced.
void releaseGraphs()
{
    AppState& s = appState;
    s.originalSeeking = nullptr;
    s.originalControl = nullptr;
    releaseGraph(s.originalGraph);
    s.originalGraph = nullptr;

    s.decodeSeeking = nullptr;
    s.decodeControl = nullptr;
    releaseGraph(s.decodeGraph);
    s.decodeGraph = nullptr;

    for (GstElement** held : {&s.captureFilter, &s.captureWavDest, &s.captureFileWriter, &s.captureFileSink}) {
        if (*held)
            gst_object_unref(*held);
        *held = nullptr;
    }
    emptyGraph(s.captureGraph);
    s.captureSeeking = nullptr;
    s.captureControl = nullptr;
    releaseGraph(s.captureGraph);
    s.captureGraph = nullptr;
}

int stopGraph(GstElement* graph)
{
    if (!graph)
        return kGraphReported;
    // A graph just started may still be on its way to PLAYING: let it get
    // there (bounded), so that its wave writers can finish their files.
    GstState current = GST_STATE_NULL;
    // The return value is not needed: on a timeout or a failed change, current still tells the
    // state reached. A graph that has not reached PLAYING by then skips the finishing step.
    gst_element_get_state(graph, &current, nullptr, kStateWait);
    if (current == GST_STATE_PLAYING) {
        for (ElementRef& element : collectElements(graph, true)) {
            if (isWavDest(element.get()))
                wavDestFinish(element.get());
        }
    }
    if (gst_element_set_state(graph, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE)
        return kGstStateChangeFailed;
    return kGraphOk;
}

// The result of the stop is ignored: the elements are removed even if the graph refused NULL, each
// being set to NULL again on its own.
int emptyGraph(GstElement* graph)
{
    if (!graph)
        return kGraphReported;
    stopGraph(graph);
    if (GST_IS_BIN(graph)) {
        // The loop runs over a collected list, so removing elements cannot disturb an open
        // iterator. Inner bins are taken out whole, with their contents.
        for (ElementRef& element : collectElements(graph, false))
            removeFromGraph(graph, element.get());
    }
    // Comes last, so that events posted during the stop and the removals also belong to the old
    // generation.
    startNewGraphGeneration(graph);
    return kGraphOk;
}

bool findDeviceFilter(const std::string& friendlyName, DeviceCategory category, ElementRef& filter)
{
    filter.reset();
    if (category != DeviceCategory::LegacyFilter && category != DeviceCategory::AudioDecoder)
        return false;
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    // Highest rank first, then by name: the order a user's system would
    // prefer, and the same on every run.
    features = g_list_sort(features, gst_plugin_feature_rank_compare_func);
    for (GList* item = features; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (!inCategory(factory, category))
            continue;
        const gchar* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
        // The match is exact, including case; a factory without a long name is passed over.
        if (!longName || friendlyName != longName)
            continue;
        filter = adoptElement(gst_element_factory_create(factory, nullptr));
        break;  // the first equal name ends the search, made or not
    }
    gst_plugin_feature_list_free(features);
    return filter != nullptr;
}

PadRef findPinByDirection(GstElement* filter, GstPadDirection direction)
{
    if (!filter)
        return nullptr;
    for (PadRef& pad : collectObjects<GstPad>(gst_element_iterate_pads(filter))) {
        // The first pad of that direction wins. Moving it out hands its reference to the caller,
        // while the list releases the others.
        if (GST_PAD_DIRECTION(pad.get()) == direction)
            return std::move(pad);
    }
    return nullptr;
}

// The search also covers inner bins, and the result carries its own reference.
ElementRef findFilterByName(GstElement* graph, const char* name)
{
    if (!graph || !GST_IS_BIN(graph) || !name)
        return nullptr;
    return ElementRef(gst_bin_get_by_name(GST_BIN(graph), name));
}

GstPadLinkReturn connectDirect(GstPad* out, GstPad* in)
{
    if (!out || !in)
        return GST_PAD_LINK_REFUSED;
    return gst_pad_link(out, in);
}

// Tries a direct link first, then one through audioconvert and audioresample. On failure the graph
// is left without the two converters.
int connectPins(GstElement* graph, GstPad* out, GstPad* in)
{
    if (!graph || !GST_IS_BIN(graph) || !out || !in)
        return kGstLinkFailed;
    CapsRef outCaps(gst_pad_query_caps(out, nullptr));
    CapsRef inCaps(gst_pad_query_caps(in, nullptr));
    // A direct link needs every format the output may produce to be accepted by the input. An
    // output offering S16 and S24 into an S16-only input therefore gets converters, though the
    // pads share a format. ANY says nothing about the real format, so it goes that way too.
    if (outCaps && inCaps && !gst_caps_is_any(outCaps.get()) && gst_caps_is_subset(outCaps.get(), inCaps.get()) &&
        gst_pad_link(out, in) == GST_PAD_LINK_OK)
        return kGraphOk;

    // The formats may differ: convert sample format, layout and rate between.
    ElementRef convert = adoptElement(gst_element_factory_make("audioconvert", nullptr));
    ElementRef resample = adoptElement(gst_element_factory_make("audioresample", nullptr));
    if (!convert || !resample)
        return kGstLinkFailed;
    // No dither: the decode must give the decoder's samples, not added noise.
    g_object_set(convert.get(), "dithering", 0, nullptr);
    GstBin* bin = GST_BIN(graph);
    if (!gst_bin_add(bin, convert.get()))
        return kGstLinkFailed;
    if (!gst_bin_add(bin, resample.get())) {
        removeFromGraph(graph, convert.get());
        return kGstLinkFailed;
    }
    PadRef convertIn(gst_element_get_static_pad(convert.get(), "sink"));
    PadRef resampleOut(gst_element_get_static_pad(resample.get(), "src"));
    if (gst_pad_link(out, convertIn.get()) != GST_PAD_LINK_OK || !gst_element_link(convert.get(), resample.get()) ||
        gst_pad_link(resampleOut.get(), in) != GST_PAD_LINK_OK) {
        // Removing an element from its bin also unlinks its pads, so out and in are free again
        // after a half-made chain.
        removeFromGraph(graph, convert.get());
        removeFromGraph(graph, resample.get());
        return kGstLinkFailed;
    }
    // New elements start in NULL; without this they would stay there and block the data if the
    // graph is already in a higher state.
    gst_element_sync_state_with_parent(convert.get());
    gst_element_sync_state_with_parent(resample.get());
    return kGraphOk;
}

bool pathHasExtension(const std::string& path, const char* extension)
{
    size_t dot = path.rfind('.');
    // The last dot may belong to a folder: "/a.b/song" compares "b/song", which matches no plain
    // extension.
    return dot != std::string::npos && equalsIgnoringCase(path.substr(dot + 1), extension);
}

// The returns that stop the caller leave songIsWma as it was; only a go-on result can change it.
std::optional<int> checkWmaFormat(const std::string& path)
{
    if (path.rfind('.') == std::string::npos)
        return std::nullopt;
    if (!pathHasExtension(path, "wma")) {
        appState.songIsWma = false;
        return std::nullopt;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return kGraphReported;
    // Byte 24: in an ASF file, the low byte of the header's object count.
    int byte = std::fseek(file.get(), 24, SEEK_SET) == 0 ? std::fgetc(file.get()) : EOF;
    // Seeking past the end of a file succeeds, so the read is what detects a short one: 24 bytes
    // give EOF, 25 are enough. The 0 returned here still stops the caller, unlike nullopt.
    if (byte == EOF)
        return kGraphOk;
    if (byte == 11) {
        showMessage(kMsgWmaFormat, kCaptionSorry);
        return kGraphReported;
    }
    appState.songIsWma = true;
    return std::nullopt;
}
