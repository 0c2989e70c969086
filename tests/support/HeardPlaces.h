// Where in a song a recording heard it, and whether it heard a break: for
// songs that tell their place by their pitch (a sweep rising at a steady
// rate), played with or without a change of key and tempo.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/support/Signals.h"

// A sweep from fromHz rising by slopeHz in each second of the song, starting
// again every periodSeconds (0: never), so that a long song stays in a range
// where its pitch can be measured well; its place is then known within a
// period.
struct SweepSong {
    double fromHz;
    double slopeHz;
    double periodSeconds = 0;

    double hzAt(double songSecond) const;
};

// A song that tells its place: the sweep on channel 0 and a 100 BPM beat on
// channel 1 (which gives it a tempo the program measures), 16-bit stereo.
PcmAudio makePlaceTellingSong(const SweepSong& sweep, double seconds, int sampleRate);

// `a` less `b`, within a period of the sweep (a place heard against the place
// expected, for a song that starts its sweep again).
double placeDifference(const SweepSong& sweep, double a, double b);

// One window of a recording: its middle frame and the song second its
// frequency tells.
struct HeardSecond {
    size_t frame;
    double songSecond;
};

// The windows of 2048 frames, 441 frames apart, between frames `from` and
// `to` that sound all through and hold one place of the sweep (not a splice
// of two sounds, not its new start), with the song second each tells once the
// transposition (`pitchRatio`, 2 for an octave up) is taken out (within the
// sweep's period).
std::vector<HeardSecond> heardSongSeconds(const PcmAudio& audio, const SweepSong& song, double pitchRatio,
                                          size_t from, size_t to);

// The song second at `frame` on the line the points between frames `from`
// and `to` draw, the song moving `tempoFactor` seconds in each second heard
// (the median of their intercepts, so that a stray window does not move it).
// NaN without points there.
double songSecondAt(const SweepSong& sweep, const std::vector<HeardSecond>& points, double tempoFactor,
                    int sampleRate, size_t frame, size_t from, size_t to);

// The largest jump of the song's place among the points, in seconds: for
// each point, the song second on the line of the `span` frames after it
// against the line of the `span` frames before it, both taken at it (within
// the sweep's period).
double largestJump(const SweepSong& sweep, const std::vector<HeardSecond>& points, double tempoFactor,
                   int sampleRate, size_t span);

// The first frame from `from` on where channel 0 breaks off its wave: where
// it leaves what a sine of the local frequency would do next by more than
// `threshold` (a splice of two sounds, a sound that stops or starts);
// SIZE_MAX when there is none.
size_t firstBreak(const PcmAudio& audio, size_t from, int threshold = 3000);

// A stretch where channel 0 stays below `threshold`: its first frame and
// length.
struct Silence {
    size_t first = 0;
    size_t frames = 0;
};

// The first silence of at least `minFrames` frames from frame `from` on; a
// silence of 0 frames when there is none.
Silence firstSilence(const PcmAudio& audio, size_t from, size_t minFrames, int threshold = 300);

// The longest silence between frames `from` and `to`.
Silence longestSilence(const PcmAudio& audio, size_t from, size_t to, int threshold = 300);

// 2 to the power of semitones / 12: the frequency ratio of a transposition.
double pitchRatio(int semitones);

// What a change of key and tempo made while the song played sounded like.
struct ChangeHeard {
    double firstSecondAfter = NAN;  // the song second heard first after the change
    double resumeError = NAN;   // song seconds: first heard after the change less last heard before it
    double firstSoundMs = NAN;  // from OK to the first sound of the change
    double largestJump = NAN;   // song seconds: the largest jump of place after the change began
    double longestGapMs = NAN;  // the longest silence after the change began
};

// `audio` recorded a place-telling song (`sweep`) while its transposition
// and tempo factor went from the `before` values to the `after` ones; OK
// was pressed while frame `okFrame` was being recorded. A field is NaN when
// the recording does not show the change.
ChangeHeard analyseChange(const PcmAudio& audio, const SweepSong& sweep, size_t okFrame, int semitonesBefore,
                          double factorBefore, int semitonesAfter, double factorAfter);

// A jump of the song's place as heard (a loop going back to its start, a
// step to another place): the song second just before it and just after it
// (each from the line of the 0.4 s beside it; when the sound broke there,
// where it stopped and where it came back), and the longest silence
// between the last place heard before it and the first one after it.
struct HeardJump {
    double from;
    double to;
    double gapMs;
};

// The jumps heard in `audio`: where the song second heard moves by more
// than half a second at once, back or on. `tempoFactor`: song seconds in
// one heard second.
std::vector<HeardJump> heardJumps(const PcmAudio& audio, const SweepSong& sweep, double tempoFactor);
