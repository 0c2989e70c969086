// The pitch and tempo job: renders the OriginalTrack for the transposition
// and tempo the user chose, always from the song's untouched copy
// (pristineOriginal), so that changes never pile up: +2 and then +3
// semitones give a track 3 semitones above the song.
//
// The change is heard at once through the live stage (jobs/HeardChange.h)
// while the exact track renders here, beside the window (no dialog). The new track is written beside the
// one in place and replaces it only when it is complete; then playback moves
// onto it. A newer change abandons a render still under way: only the newest
// one is put in place. A render that fails keeps the track in place, which
// plays again, and the values of that track come back.
//
// Threads: a render runs on the job runner's worker thread; everything
// declared here is called on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jobs/JobRunner.h"
#include "stretch/PitchTempo.h"
#include "stretch/StretchCommand.h"

// The stretch command's parameters for the values in appState, the tempo
// resolved against songBpm: what a render of them uses.
StretchParams pitchTempoParams();

// Seconds of the song in one second of a track of the values in appState
// (1 when they cannot be resolved).
double valuesTempoFactor();

// Before the values change: keeps pitchSemitones, tempoPercent and
// targetBpm as those of the track in place, for a change that fails (when
// a render is still outstanding they are not that track's, and the track's
// own stay kept).
void rememberPlayingTrackValues();

// Asks for a render of the values now in appState, captured now with the
// files it works on: a render of older values still under way is stopped at
// its next block. startPitchTempoRender starts the order it returns. When
// the render ends, on the user-interface thread, playback moves onto its
// track and the song's unsaved change is noted, or, when it failed, the
// values of the track in place come back and the text line says so.
// User-interface thread.
JobOrder requestPitchTempoRender();

// Starts a render asked for on a job thread beside the window: the change
// is heard already, so nothing covers the window and the keys stay with it;
// the title band shows the render's progress until it ends.
void startPitchTempoRender(JobOrder render);

// Escape while a change renders: the render stops, and the change with it:
// the values of the track in place come back and it plays on from the same
// musical place, playing or paused as the change left it. False when no
// render was under way. User-interface thread.
bool cancelPitchTempoChange();

// A render under way is let go without a word and without taking back the
// values (a loop that speeds up plays them through the live stage, and
// asks for the render of the tempo it reaches). User-interface thread.
void dropPitchTempoRender();

// A change heard while the song still decodes is rendered once the decode
// is over (startRenderOnceDecoded, from the load's end): its render needs
// the whole song. A new load drops it (dropRenderOnceDecoded), the change
// going with the song. User-interface thread.
void renderOnceDecoded();
bool renderWaitsForDecode();
void startRenderOnceDecoded();
void dropRenderOnceDecoded();

// Whether a render asked for has not ended yet, and how many job threads a
// render holds (they own neither the playback graph nor the track that
// plays, so playing and seeking go on beside them).
bool pitchTempoRenderOutstanding();
int pitchTempoRenderThreads();
