// The pitch and tempo job: makes the OriginalTrack match the transposition
// and tempo the user chose, always from the song's untouched copy
// (pristineOriginal), so that changes never pile up: +2 and then +3
// semitones give a track 3 semitones above the song.
//
// The new track is written beside the one that plays and replaces it only
// when it is complete; a run that fails keeps the old track, which plays
// again, and the values of that track come back.
//
// Threads: runPitchTempoJob and finishPitchTempoJob run on the job runner's
// worker thread; rememberPlayingTrackValues on the user-interface thread
// before the job is requested.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The stretch switches, written with '.' whatever the user's locale.
std::string pitchSwitch(int32_t semitones);  // "-pitch=-3"
std::string bpmSwitch(float bpm);            // "-bpm=126.000000"

// Keeps pitchSemitones, tempoPercent and targetBpm of the track that plays,
// for a change that fails.
void rememberPlayingTrackValues();

// The job: stretches pristineOriginal into a new track with "-pitch=" and
// "-bpm=", puts it in place of originalWave, rebuilds the playback graph and
// starts it. Returns 1 when the new track plays, 0 when the run failed and
// the old track plays again.
int runPitchTempoJob();

// The end of the job on its worker thread: shows a failure for its time, then
// returns what the user-interface thread does with the result: mark the song
// changed (or bring the old values back) and clear changingPitchTempo.
std::function<void()> finishPitchTempoJob();
