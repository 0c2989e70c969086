// A click track for hearing the lengths of a loop's passes: clicks on a
// quarter-second grid over a quiet hum, and one loud click (the accent) that
// marks each pass where the loop starts. The hum shows a break in the sound
// (it falls silent); the accent's onset shows where a pass begins.
#pragma once

#include <cstddef>
#include <vector>

#include "tests/support/Signals.h"

// Levels on channel 0 (both channels carry the same): hum, click, accent.
inline constexpr int kClickHumLevel = 2500;
inline constexpr int kClickLevel = 7000;
inline constexpr int kAccentLevel = 26000;
// Reached by the accent only (hum and click together stay below it).
inline constexpr int kAccentThreshold = 18000;

// `seconds` of the track at `sampleRate`, stereo, the accent at `accentAt`.
PcmAudio makeClickTrack(double seconds, double accentAt, int sampleRate);

// The frames from `from` on where channel 0 first reaches `level` after at
// least `refractory` frames below it.
std::vector<size_t> onsetFrames(const PcmAudio& audio, size_t from, int level, size_t refractory);

// One pass of a loop heard on the click track: its length (from its
// accent to the next), the length its tempo gives it, and the longest break
// in the sound between the two accents.
struct PassHeard {
    double seconds = 0;
    double expectedSeconds = 0;
    double longestBreakSeconds = 0;
};

// The passes heard from frame `from` on, for a loop from `loopStart` to
// `loopEnd` (song seconds) whose accent is at `accentAt`, pass n played at
// tempoFactors[n] (seconds of the song in one second heard; the last
// factor holds for the passes after). As many passes as accents heard, less
// one, at most tempoFactors.size().
std::vector<PassHeard> passesHeard(const PcmAudio& audio, size_t from, const std::vector<double>& tempoFactors,
                                   double loopStart, double loopEnd, double accentAt);
