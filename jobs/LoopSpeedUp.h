// A loop that speeds up: while the practice loop goes round with the
// speed-up on, each pass plays one step faster than the one before, from the
// loop's start, until the end tempo, which then holds. The tempo changes at
// the loop's return inside the live stage that plays the song stretched
// (jobs/HeardChange.h: retimeLiveStage), so no pass waits for a render and
// no break is heard; the title band shows the tempo of the pass. Once the
// end tempo is reached (or the speed-up is turned off, or \ ends the loop)
// the tempo reached stays and its exact track is rendered as after any
// change.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>

// The tempos a change takes, in percent of the song's own (a speed-up's
// start and end too), and a speed-up's step per pass, as the pitch and
// tempo dialog takes them.
inline constexpr int32_t kLowestTempo = 50;
inline constexpr int32_t kHighestTempo = 200;
inline constexpr int32_t kSmallestPassStep = 1;
inline constexpr int32_t kLargestPassStep = 150;

// The tempo of the pass after one at `tempo`: one `step` faster, never past
// `end`; a pass at or past the end stays at the end.
int32_t nextPassTempo(int32_t tempo, int32_t step, int32_t end);

// Whether start, step and end can be a speed-up: each in its range and the
// start no faster than the end.
bool speedUpValuesValid(int32_t start, int32_t step, int32_t end);

// With appState.loopSpeedUp on and the loop set: the song plays from the
// loop's start at the start tempo, and speeds up from there. False (nothing
// changed) without a loop or a song.
bool startLoopSpeedUp();

// The loop reached its end (the clock saw the graph's segment end): the
// next pass starts, one step faster while the speed-up runs.
void loopGoesRound();

// The speed-up ends and the tempo reached stays: rendered exactly when
// `renderReached` and it was not yet (a load ends it without a render).
void endLoopSpeedUp(bool renderReached);

// Whether a speed-up runs.
bool loopSpeedingUp();
