// The pitch and tempo job: renders the OriginalTrack for the transposition
// and tempo the user chose, always from the song's untouched copy
// (pristineOriginal), so that changes never pile up: +2 and then +3
// semitones give a track 3 semitones above the song.
//
// The change is heard at once through the live stage (jobs/HeardChange.h)
// while the exact track renders here. The new track is written beside the
// one in place and replaces it only when it is complete; then playback moves
// onto it. A newer change abandons a render still under way: only the newest
// one is put in place. A render that fails keeps the track in place, which
// plays again, and the values of that track come back.
//
// Threads: runPitchTempoJob and finishPitchTempoJob run on the job runner's
// worker thread; everything else on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// Asks for a render of the values now in appState: a render of older values
// still under way (a Cancel left it running) is abandoned at its next block.
// Sets changingPitchTempo and startPitchTempo for the job runner.
void requestPitchTempoRender();

// Whether a render asked for has not ended yet, and how many job threads a
// render holds (they own neither the playback graph nor the track that
// plays, so playing and seeking go on beside them).
bool pitchTempoRenderOutstanding();
int pitchTempoRenderThreads();

// The worker's first step: takes the render asked for last and counts its
// thread among pitchTempoRenderThreads until its end has run.
void takePitchTempoOrder();

// The job: stretches pristineOriginal into a new track with "-pitch=" and
// "-bpm=" and, unless a newer change abandoned it, puts it in place of
// originalWave. Returns 1 when the new track is in place, 0 otherwise.
int runPitchTempoJob();

// The end of the job on its worker thread: shows a failure for its time, then
// returns what the user-interface thread does with the result: playback moves
// onto the new track and the song is marked changed, or the old values and
// track come back; changingPitchTempo is cleared. An abandoned render's end
// does nothing.
std::function<void()> finishPitchTempoJob();
