// What the graph builders inside graphs/ share on top of the toolkit
// (graphs/GraphToolkit.h): finding element factories, pads and elements, and
// linking pads. These speak GStreamer's own types, so only graphs/ includes
// this header.
//
// Threads: any thread, once createStartupGraphs (or initGraphLibrary) has run.
#pragma once

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <functional>
#include <string>

#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"

// Where findDeviceFilter looks.
enum class DeviceCategory : int {
    LegacyFilter = 4,  // every registered element
    AudioDecoder = 6,  // elements whose class marks them as audio decoders
};

// Looks for the element factory whose long name equals friendlyName exactly
// (bytes, letter case, whole text) within the category, and makes one
// element of it. The search stops at the first equal name, whether or not
// that factory makes an element. On success `filter` holds a full reference
// that the caller releases (adding it to a bin takes another). Reports
// nothing.
bool findDeviceFilter(const std::string& friendlyName, DeviceCategory category, ElementRef& filter);

// The first pad of the element whose direction is `direction`
// (GST_PAD_SINK for an input pin, GST_PAD_SRC for an output pin), as a full
// reference for the caller; null when there is none. Only pads that exist
// now are seen (not request pads, not sometimes pads yet to come).
PadRef findPinByDirection(GstElement* filter, GstPadDirection direction);

// The element named `name` in the graph (top level or inside a bin), as a
// full reference, or null.
ElementRef findFilterByName(GstElement* graph, const char* name);

// The converting link: links out to in directly when every
// format `out` can give is accepted by `in`; otherwise puts audioconvert and
// audioresample (added to `graph`) between them. Returns 0 or
// kGstLinkFailed (the converters are removed again on failure).
int connectPins(GstElement* graph, GstPad* out, GstPad* in);

// The direct link: a plain pad link, no converter.
// Null pads give GST_PAD_LINK_REFUSED without touching anything.
GstPadLinkReturn connectDirect(GstPad* out, GstPad* in);

// What feeds a playback graph the program feeds itself. `next` makes the
// graph's next buffer (stamped with its place), or gives none: at the end
// (`ended` set), or while its frames are not there yet, when it is asked
// again a few milliseconds later. `seek` moves the next buffer's place (in
// nanoseconds); false when it cannot. Each is called under one lock, from
// the graph's streaming thread, the thread that seeks, or a small feeding
// thread of the source's own that asks again while the graph waits.
struct FedSource {
    std::function<GstBuffer*(bool& ended)> next;
    std::function<bool(uint64_t positionNs)> seek;
};

// Builds `graph` (emptied first) as a playback graph the program feeds
// itself: the source `sourceName` (an appsrc of 16-bit frames at `rate` and
// `channels`, seekable in time, `lengthNs` long, fed by `fed`) ->
// audioconvert -> audioresample -> "myNull" -> the renderer "Default Audio
// Device". Returns 0, or a negative code when an element cannot be made or
// linked (the graph is then emptied).
int buildFedPlayback(GstElement* graph, const char* sourceName, uint32_t rate, int channels, uint64_t lengthNs,
                     FedSource fed);

// The fed source's length changes to `lengthNs` (nothing when `graph` has no
// source of that name).
void setFedPlaybackLength(GstElement* graph, const char* sourceName, uint64_t lengthNs);
