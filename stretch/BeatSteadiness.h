// How sure the tempo measure is that a song has a steady beat.
//
// The library's detector names a tempo for almost anything: a sine sweep or
// a held chord gets "81 BPM" as readily as a drum track gets its own. This
// measure says whether there is a beat at all, from the song's onsets: the
// rises of its level, 100 times a second, in decibels. A steady beat makes
// those rises come back at one period, so their autocorrelation has a peak
// at a lag within the tempo range (45..190 beats per minute) that stands
// clear above the autocorrelation at the other lags; and the rises that come
// back are real attacks, of a decibel and more, not the ripple of a steady
// tone, which repeats too but by hundredths of a decibel.
//
// Plain C++ on float samples; the same frames give the same answer however
// they are cut into pieces. About a dozen operations a frame. Threads: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the measure found: how far the autocorrelation's best peak in the
// tempo range stands above the median of that range (in correlation
// coefficients, read over the two neighbouring lags a peak may share; a
// click track gives about 1, a held chord nearly 0), and how many decibels
// the level rises by at each beat, on average, at that peak's period.
struct BeatSteadinessReading {
    float peakProminence = 0;
    float beatRiseDb = 0;
    float periodSeconds = 0;  // the lag of that peak; 0 when none was measured
    // Whether both clear the bar a steady beat clears (kSteadyProminence,
    // kSteadyBeatRiseDb).
    bool steady = false;
};

// The bars of a steady beat. A generated click or drum track stands at 0.7
// and more and rises by tens of decibels; sweeps, held chords, tones and
// noise stay below 0.3 and rise by less than half a decibel.
inline constexpr float kSteadyProminence = 0.3f;
inline constexpr float kSteadyBeatRiseDb = 1.5f;

// Whether a tempo of `bpm` is the beat of `reading`: steady, and its period
// the beat's, or 2, 3 or 4 times it or a half, third or quarter of it
// (within 4 %: a beat is often heard in bars or in halves). The library's
// detector can name a tempo of the chord over a soft beat instead of the
// beat's own.
bool beatMatches(const BeatSteadinessReading& reading, float bpm);

class BeatSteadiness {
public:
    explicit BeatSteadiness(uint32_t sampleRate);

    // Takes `frames` frames of `channels` interleaved samples (full scale
    // +-1).
    void put(const float* samples, size_t frames, int channels);

    // What everything taken so far shows.
    BeatSteadinessReading reading() const;

private:
    void addOnset(double onset);

    uint32_t sampleRate_;
    size_t hopFrames_;        // frames per level step (a hundredth of a second)
    size_t minLag_, maxLag_;  // steps of the tempo range's longest and shortest beat
    double smoothing_;        // the low-pass filters' coefficient
    double power_[3] = {};    // the power after each filter
    size_t hopFilled_ = 0;    // frames of the step under way
    double previousLevelDb_ = 0;
    bool haveLevel_ = false;
    std::vector<double> recent_;  // the last maxLag_ onsets, a ring
    size_t count_ = 0;            // onsets so far
    double sum_ = 0, sumSquares_ = 0;
    std::vector<double> products_;  // sum of onset[n] * onset[n - lag], by lag
};
