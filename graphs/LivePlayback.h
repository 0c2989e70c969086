// The live stage in the playback graph: while a change of key and tempo is
// rendered exactly, appState.originalGraph plays the song stretched as it
// goes (stretch/LiveStretch.h), and then the rendered track from the same
// frame on, through the same renderer "Default Audio Device" and null
// element "myNull" as the track's own graph.
//
// The graph's positions are those of the new track (the stage stamps its
// frames on the new track's time line), so the clock, the slider, seeks, the
// end of the song and a stop work on it as on the track's graph
// (graphs/TrackPlayback.h).
//
// Threads: built on the user-interface thread. The stage is read on the
// graph's streaming thread and moved by a seek on the thread that seeks.
#pragma once

#include <memory>

#include "graphs/TrackPlayback.h"

class LiveStretch;

// Builds appState.originalGraph around `stage` and leaves it stopped at
// `start` (a place on the new track), from where the next run or pause
// starts; sets appState.songSeconds to the new track's length. Returns 0, or
// a negative code when an element cannot be made or linked (the graph is
// then emptied).
int buildLivePlayback(std::shared_ptr<LiveStretch> stage, ReferenceTime start);

// The stage was retimed (LiveStretch::retime): the graph's length becomes
// the new track's, and appState.songSeconds with it. The next seek places
// the song on the new time line.
void retimeLivePlayback(const LiveStretch& stage);
