// The graph toolkit: what every media graph of the program shares.
//
// A graph is a GstPipeline. The three long-lived graphs (appState's
// originalGraph, decodeGraph, captureGraph) are made once by
// createStartupGraphs and kept for the whole run; rebuilding one means
// emptyGraph and adding new elements to the same pipeline, so the pipeline
// object, its bus, the bus handler and the control/seeking fields stay valid.
// An MP3 encoding makes its own graph with newGraph and releases it itself.
//
// Threads:
// - createStartupGraphs and releaseGraphs: user-interface thread only, once
//   each (start-up, exit).
// - Building, starting, stopping and emptying a graph: the thread that owns
//   that graph at the moment: the user-interface thread, or the job worker
//   thread that the modal progress dialog lets run (MP3 encoding). Never
//   two threads on one graph at once; nothing here locks.
// - checkWmaFormat, and the builders' helpers (graphs/GraphBuilding.h): any
//   thread, once createStartupGraphs (or initGraphLibrary) has run.
// - GStreamer's streaming threads never call into this toolkit; they only
//   post graph events (graphs/GraphEvents.h).
//
// Result codes (all graph operations): see "Result codes" below.
#pragma once

#include <optional>
#include <string>

#include "graphs/GraphHandles.h"

// --- Result codes ---------------------------------------------------------
// 0: built (and started where the operation says so).
// 1: the failure has been reported to the user already, or needs no report.
// 2: the input file does not exist.
// Negative: a GStreamer failure, passed up unchanged; the caller reports it.
// Every negative code the graphs use is defined here and nowhere else.
inline constexpr int kGraphOk = 0;
inline constexpr int kGraphReported = 1;
inline constexpr int kGraphInputMissing = 2;

inline constexpr int kGstInitFailed = -1;          // gst_init_check failed
inline constexpr int kGstPipelineFailed = -2;      // a pipeline could not be made
inline constexpr int kGstElementMissing = -3;      // no factory for an element, or it made none
inline constexpr int kGstElementNotFound = -4;     // no element of that name in the graph
inline constexpr int kGstAddFailed = -5;           // gst_bin_add refused (name taken, has a parent)
inline constexpr int kGstLinkFailed = -6;          // two pads could not be linked, nor through converters
inline constexpr int kGstStateChangeFailed = -7;   // a state change returned GST_STATE_CHANGE_FAILURE
inline constexpr int kGstNoBus = -8;               // the pipeline has no bus
inline constexpr int kGstNoGraph = -9;             // the graph to work on is absent
inline constexpr int kGstPropertyFailed = -11;     // an element lacks a property the graph sets
inline constexpr int kGstPadNotFound = -12;        // an element has no pad of that name / direction
inline constexpr int kGstNoSoundOutput = -13;      // the audio output found no device and plays into nothing

// --- Names -------------------------------------------------------------------
// Element names inside graphs.
inline constexpr const char* kWavDestName = "QZWavDest";
inline constexpr const char* kNullName = "myNull";
inline constexpr const char* kDecoderName = "myDecode";
inline constexpr const char* kSplitterName = "mySplitter";
inline constexpr const char* kEncoderName = "myEncode";
inline constexpr const char* kParserName = "myParser";
inline constexpr const char* kConverterName = "ACMFilter";
inline constexpr const char* kRendererName = "Default Audio Device";
inline constexpr const char* kCaptureName = "myaudiorec";

// Friendly (long) names of element factories, looked up with findDeviceFilter.
inline constexpr const char* kMp3DecoderFriendlyName = "mpg123 mp3 decoder";
inline constexpr const char* kWma2DecoderFriendlyName = "libav Windows Media Audio 2 decoder";
inline constexpr const char* kWma1DecoderFriendlyName = "libav Windows Media Audio 1 decoder";
inline constexpr const char* kFileWriterFriendlyName = "File Sink";
inline constexpr const char* kMp3EncoderFriendlyName = "L.A.M.E. mp3 encoder";

// --- Start-up and exit ---------------------------------------------------------

// Initialises GStreamer (once per process) and registers the program's own
// elements, "qzwavdest" (QZWavDest) and "mynull" (myNull). Safe to call
// again. Returns false when GStreamer cannot be initialised.
bool initGraphLibrary();

// Initialises the library and makes originalGraph, decodeGraph and
// captureGraph (in that order), each a pipeline with the program's bus
// handler (graphs/GraphEvents.h), and points the *Control and *Seeking fields
// at their pipeline. Returns 0, kGstInitFailed or kGstPipelineFailed; reports
// nothing. A graph already present is kept.
int createStartupGraphs();

// A new empty pipeline with the program's bus handler, as createStartupGraphs
// makes them; the caller owns the reference (gst_object_unref, or
// releaseGraph). Null on failure.
GstElement* newGraph(const char* name);

// Stops a graph, empties it and drops the caller's reference: the exit path
// of one graph. Null is passed over.
void releaseGraph(GstElement* graph);

// The release order at exit, after start-up's own stops:
//   originalSeeking, originalControl (cleared), originalGraph emptied and
//   released; the same for the decode graph; captureFilter, captureWavDest,
//   captureFileWriter, captureFileSink (each holds a reference of its own and
//   is unreferenced), captureGraph emptied, captureSeeking, captureControl
//   cleared, captureGraph released. (An MP3 encoding owns its own graph.)
// Every field is null afterwards. GStreamer itself stays initialised (it
// cannot be initialised again in the same process).
void releaseGraphs();

// --- Graph operations -------------------------------------------------------------

// Stops a graph for good (to NULL). A graph still on its way to a state
// gets there first (waits at most 2 s). If the graph plays, every QZWavDest in
// it that has not seen end of stream finishes its file first (header with
// the sizes of what was written), so that a graph stopped half-way still
// leaves a complete WAV file; then the graph goes to NULL, which closes the
// files. Returns 1 for no graph, kGstStateChangeFailed when NULL was refused,
// else 0.
int stopGraph(GstElement* graph);

// Stops the graph (stopGraph) and removes every element from it, connected
// or not. The pipeline, its bus and the bus handler stay; pending bus
// messages are dropped and the graph's generation advances, so that an event
// posted before the emptying is recognised as stale (graphs/GraphEvents.h).
// Returns 1 for no graph, else 0.
int emptyGraph(GstElement* graph);

// The WMA check at the start of a decode or playback build.
// Returns nullopt to go on (songIsWma set to 1 for a WMA that passed, to 0
// for any other extension, left alone for a path without '.'), or the
// result its caller stops with: 1 when a .wma file cannot be opened (no
// message) or when its byte 24 is 11 ("Cannot play this WMA fileformat!",
// caption "sorry"), 0 when the file is 24 bytes long or shorter (no
// message). The extension is the text after the last '.' of the whole path,
// compared without regard to case.
std::optional<int> checkWmaFormat(const std::string& path);

// The extension test that checkWmaFormat and decodeSong share: the text
// after the last '.' of the path equals `extension` ignoring ASCII case.
// False for a path without '.'.
bool pathHasExtension(const std::string& path, const char* extension);
