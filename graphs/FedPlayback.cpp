#include "graphs/GraphBuilding.h"

#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"
#include "graphs/TrackPlayback.h"

int buildFedPlayback(GstElement* graph, const char* sourceName, uint32_t rate, int channels, uint64_t lengthNs,
                     const GstAppSrcCallbacks& callbacks, gpointer feed, GDestroyNotify freeFeed)
{
    emptyGraph(graph);
    nameSoundStreams(graph, StreamRole::Music);
    ElementRef source = adoptElement(gst_element_factory_make("appsrc", sourceName));
    if (!source) {
        freeFeed(feed);
        return kGstElementMissing;
    }
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), const_cast<GstAppSrcCallbacks*>(&callbacks), feed,
                              freeFeed);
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
