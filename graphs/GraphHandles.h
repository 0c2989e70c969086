// The GStreamer objects that the graphs' public headers name, declared
// without GStreamer's own headers: the folders above graphs/ hold graphs and
// bus messages by pointer only and never include GStreamer. Inside graphs/,
// GstScope.h has the full guards.
//
// Threads: any thread.
#pragma once

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstMessage GstMessage;

// Drops one reference to a bus message (defined inside graphs/).
struct HeldMessageRelease {
    void operator()(GstMessage* message) const;
};

// One reference to a bus message, held outside graphs/ (a graph event on its
// way to the user-interface thread).
using HeldMessage = std::unique_ptr<GstMessage, HeldMessageRelease>;
