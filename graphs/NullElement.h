// myNull: the program's pass-through element (factory "mynull").
//
// Placed in front of the audio renderer of the playback graph. It passes
// every buffer and event through unchanged, in any format, and carries the
// number of the track it feeds in its "track-number" property (gint, 0 by
// default; the playback graph sets 1, the OriginalTrack). Nothing reads the
// number back during playback.
//
// Threads: the pads run on streaming threads; the property may be set from
// any thread.
#pragma once

#include <gst/gst.h>

// Registers the element factory "mynull" (once; later calls do nothing).
// Called by initGraphLibrary.
bool registerNullElement();

// A new myNull, named "myNull", with a floating reference. Null when the
// factory is not registered.
GstElement* makeNullElement();

// Tells the element which track it passes: sets "track-number". Returns false when the
// element is not a myNull.
bool setTrackNumber(GstElement* nullElement, int trackNumber);
