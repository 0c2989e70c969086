// Track playback: the OriginalTrack (appState.originalWave) played by the
// long-lived pipeline appState.originalGraph, and the operations that the
// window's commands, the clock and the slider use on it.
//
// A build renders the WAV file (filesrc named by the path, wavparse,
// audioconvert, audioresample, then the renderer "Default Audio Device", an
// autoaudiosink), puts "myNull" between the renderer and the element that fed
// it, and leaves the pipeline paused at position 0. Positions are reference
// times: 100-ns units, GStreamer's nanoseconds divided by 100.
//
// Stopping sets the pipeline to NULL, which releases the audio output and the
// file; the position it stopped at, the stop position and the duration are
// kept, a seek while stopped moves that kept position, and the next pause or
// run starts from it.
//
// Threads: the user-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "graphs/GraphHandles.h"

// 100-ns units, as every position of the playback pipeline is given.
using ReferenceTime = int64_t;
inline constexpr ReferenceTime kReferenceTimePerSecond = 10'000'000;

// Builds appState.originalGraph for the WAV file at `path` and sets
// appState.songSeconds. Results: 0, the graph paused at 0; the result of
// checkWmaFormat when that stops; a negative code when the file cannot be
// rendered ("Cannot render this file!", caption the path; the graph keeps
// what was rendered) or "myNull" cannot be made ("Null filter not found!",
// graph emptied); 1 after "Pin not found!" or "Cannot render this pin!"
// (graph emptied). Every wait inside is bounded.
int buildOriginalPlayback(const std::string& path);

// Puts `nullFilter` (already in the graph of the renderer) between the
// renderer's input pad and the pad that fed it: pads know their elements, so
// no graph is needed. Shows "Pin not found!" when nothing fed the renderer
// and "Cannot render this pin!" when the null element cannot feed it; returns
// whether it succeeded. The pipeline must be below PAUSED.
bool insertNullFilter(GstPad* rendererInput, GstElement* nullFilter);

// Whole seconds of a duration, remainder dropped.
inline int32_t songSecondsOf(ReferenceTime duration)
{
    return static_cast<int32_t>(duration / kReferenceTimePerSecond);
}

// Result of pauseOriginalGraph: paused at once, or still on its way.
inline constexpr int kPauseComplete = 0;
inline constexpr int kPausePending = 1;  // still prerolling: wait for PAUSED

// Starts playing (PLAYING). From stopped, first cues the kept position.
// Returns 0; kGstNoSoundOutput, still paused, when the audio output found
// no device (its warning waits on the bus); or a negative code when the
// pipeline refused.
int runOriginalGraph();

// Cues the track (PAUSED). Returns kPauseComplete, kPausePending, or a
// negative code.
int pauseOriginalGraph();

// The bounded wait for an incomplete pause: polls the state until it is
// PAUSED or `timeout` has passed. Returns whether it is PAUSED.
bool waitOriginalGraphPaused(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Stops (NULL), keeping the position. Returns 0.
int stopOriginalGraph();

// The current and the stop position (the end of the track). False when the
// pipeline cannot tell (nothing built).
bool originalPositions(ReferenceTime& current, ReferenceTime& stop);

// The length of the track. False when unknown.
bool originalDuration(ReferenceTime& duration);

// Moves to `position`, an absolute place, leaving the stop position alone.
// Playing or paused, it is a flushing, accurate seek, and returns once the
// pipeline has settled at the new place (a few milliseconds; at most 5 s);
// stopped, it sets the kept position. Returns 0, or a negative code when
// refused.
int seekOriginalGraph(ReferenceTime position);

// Makes the renderer "Default Audio Device" (the test seam's element when
// one is set), or null when it cannot be made.
GstElement* makePlaybackRenderer();

// For a graph just built and left stopped (NULL): the place the next pause
// or run starts from, and the track's length.
void keepOriginalPlace(ReferenceTime current, ReferenceTime duration);

// The track's length changed (a track that still grows): a stopped graph
// keeps the new one as its length and end.
void keepOriginalLength(ReferenceTime duration);

// The practice loop, `start` to `end` on the track (a negative place clears
// it): every run from a place before `end` stops there, without a break, and
// continueOriginalLoop goes on from `start`. A graph that plays takes it at
// once: before `end` it plays on up to it; at or past `end` it goes back to
// `start` now. A stopped graph takes it at its next run. Positions and the
// end of the song stay the track's own.
void setOriginalLoop(ReferenceTime start, ReferenceTime end);

// The run reached the loop's end (drainGraphEvents: segmentDone): the song
// goes on from the loop's start with no break heard, or, the loop cleared
// meanwhile, on to the end of the track. Only for a graph that plays.
void continueOriginalLoop();

// The loop's return onto a new time line (the live stage retimed at the
// return, a loop that speeds up): the marks become `start` and `end` on it,
// and the run goes on from `start` as continueOriginalLoop does, with no
// break heard. Only for a graph that plays.
void continueOriginalLoopOn(ReferenceTime start, ReferenceTime end);

// Test seam: makes the element used as the renderer (it is named "Default
// Audio Device"). The program uses autoaudiosink; an empty function restores
// it.
void setPlaybackSinkFactory(std::function<GstElement*()> makeSink);
