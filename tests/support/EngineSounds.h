// Generated sounds and the measures taken on them, for testing and comparing
// the stretch engines: a pure tone, a sung vowel made of harmonics under three
// formants, and a click track. Mono floats of full scale 1.0 at kSoundRate.
#pragma once

#include <cstddef>
#include <vector>

inline constexpr double kSoundRate = 44100.0;

// A sine of `hz` at `amplitude` for `seconds`.
std::vector<float> toneSound(double hz, double amplitude, double seconds);

// A vowel on `f0` Hz: every harmonic below 8 kHz, each at the level the
// vowel's envelope (vowelEnvelope) gives its frequency, with fixed phases.
std::vector<float> vowelSound(double f0, double seconds);
// The vowel's spectral envelope at `hz`: a gentle tilt under resonances at
// 700, 1220 and 2600 Hz. Linear amplitude.
double vowelEnvelope(double hz);

// A click (a few milliseconds of decaying noise) every `period` seconds,
// the first at `period` / 2.
std::vector<float> clickSound(double period, double seconds);

// The frequency near `guess` (within `within` Hz) at which the middle of
// `sound` (from `from` to `to`, in seconds) holds the most energy, found to
// a small fraction of a hertz.
double strongestFrequency(const std::vector<float>& sound, double from, double to, double guess, double within);

// The amplitude of the component at `hz` in that stretch of `sound`.
double amplitudeAt(const std::vector<float>& sound, double from, double to, double hz);

// THD+N of a tone at `hz` in that stretch, in dB: everything but the best
// fitting sine at `hz` (and a constant), against the whole.
double thdPlusNoiseDb(const std::vector<float>& sound, double from, double to, double hz);

// How many of the clicks of a click track heard at `period` seconds (the
// first at period / 2) come out as two or more distinct hits.
int doubledClicks(const std::vector<float>& sound, double period);

// The RMS in dB of how far the vowel's harmonics on `f0` in that stretch lie
// from the source's envelope at their frequencies, over 300..4000 Hz, once
// the overall level difference is taken out (a louder or quieter vowel is
// not a changed one).
double envelopeErrorDb(const std::vector<float>& sound, double from, double to, double f0);

// Cents from `reference` to `hz`.
double centsBetween(double reference, double hz);
