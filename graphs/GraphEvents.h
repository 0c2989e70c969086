// Graph events: how a running graph tells the user-interface thread that
// something happened (a GraphEventMessage).
//
// Every pipeline made by the toolkit has a bus sync handler. It leaves each
// message on the bus (so that the handler on the user-interface thread can
// drain them all at once with drainGraphEvents) and, when the
// graph has been given an instance value with notifyGraphEvents, forwards a
// GraphEventMessage for every message that can end a run: end of stream,
// error, and the program's own abort. The forwarding goes through one seam,
// the sink set with setGraphEventSink; the main window binds it to a QEvent
// posted to itself, tests and the command-line tool bind a recorder.
//
// Threads:
// - The sink is called on a GStreamer streaming thread (or on whichever
//   thread posted the message). It must only post or queue the event and
//   return: no graph call, no widget, no blocking.
// - setGraphEventSink, notifyGraphEvents: any thread; normally start-up and
//   the decode build on the user-interface thread.
// - drainGraphEvents, isCurrentGraphEvent, graphForInstance: the thread that
//   handles the event (the user-interface thread), never the sink itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphs/GraphHandles.h"

// The instance values that tell which graph (or which forced ending) an
// event comes from.
inline constexpr long kDecodeGraphInstance = 1235;
inline constexpr long kForcedCompletionInstance = 1;  // no graph: completion forced

// One forwarded event. Move-only: it holds its own reference to the bus
// message that caused it (null for events made without one).
struct GraphEventMessage {
    long instance = 0;        // names the graph (1235: decodeGraph)
    uint64_t generation = 0;  // the graph's generation when the message was posted
    HeldMessage message;      // the message that caused the event
};

// The seam. An empty sink drops the events (messages stay on the bus).
using GraphEventSink = std::function<void(GraphEventMessage)>;

// Installs the sink and returns the one it replaces.
GraphEventSink setGraphEventSink(GraphEventSink sink);

// Asks for the graph's events: from now on the graph's
// end-of-stream, error and abort messages are forwarded with this instance
// value. 0 stops the forwarding. Survives emptyGraph.
void notifyGraphEvents(GstElement* graph, long instance);

// What draining the graph's bus found. `complete`: the stream reached its
// end; `userAbort`: the program's own abort (postUserAbort) ended the run; `error` a failure while streaming: an element
// posted an error (corrupt or truncated song, unwritable file, ...), which
// ends the run without end of stream. `errorText` holds the first error's
// text in plain words (describeGraphError); `warningText` the first
// warning's (a warning does not end a run: the automatic audio output warns
// when it found no device and plays into nothing). `segmentDone`: a run
// asked to stop at a place short of the end (a loop's end) reached it.
struct GraphEvents {
    int count = 0;
    bool complete = false;
    bool segmentDone = false;
    bool userAbort = false;
    bool error = false;
    std::string errorText;
    std::string warningText;
};

// Pops every message now on the graph's bus, without waiting, and sums
// them up. A null graph gives an empty result.
GraphEvents drainGraphEvents(GstElement* graph);

// Pops only the graph's "reached the stop asked for" messages (what
// drainGraphEvents reports as segmentDone), leaving every other message on
// the bus; whether there was one.
bool takeSegmentDone(GstElement* graph);

// The text of an error (or warning) message in plain words, without the name of the
// element that failed: for a file that could not be read or written the
// element's message with the system's own words ("No space left on device",
// "File too large"); for a stream that cannot be read, what is wrong with it
// ("It holds no sound that Cantorelle can read."); else the
// element's message.
std::string describeGraphError(GstMessage* message);

// Posts the program's own abort on the graph's bus (a run ended on purpose,
// not by its stream); it is forwarded and drained like the others. Any thread.
void postUserAbort(GstElement* graph);

// The graph an instance value names (1235: appState.decodeGraph), or null.
GstElement* graphForInstance(long instance);

// False when the event was posted by a run of the graph that has since been
// emptied (its generation moved on): such an event must be dropped. Events
// of instance values that name no graph are always current.
bool isCurrentGraphEvent(const GraphEventMessage& event);

// The graph's generation: advanced by every emptyGraph. 0 for a pipeline
// not made by the toolkit.
uint64_t graphGeneration(GstElement* graph);

// --- For the toolkit ---------------------------------------------------------------
// Installs the bus sync handler and the generation record on a new pipeline.
void attachGraphEvents(GstElement* graph);
// Removes the sync handler (before the pipeline is released).
void detachGraphEvents(GstElement* graph);
// Drops every message waiting on the bus and advances the generation; called
// by emptyGraph once the graph is in NULL.
void startNewGraphGeneration(GstElement* graph);
