// How far a song is tuned from A = 440 Hz, in cents (-50..+50).
//
// Many recordings are not tuned to A = 440 Hz: an old tape that ran a little
// fast, a piano tuned low, a band that tuned to itself. Every note of such a
// song sits the same number of cents off the equal-tempered grid that
// A = 440 Hz lays down, so the offset is read from the song's partials
// folded onto one semitone: each steady partial's frequency, in cents from
// A = 440 Hz modulo 100, is a vote for the offset, weighted by its level.
// The votes gather in a histogram of one-cent bins around the circle of one
// semitone (so that +49 and -49 cents are two cents apart, not 98); its
// highest region is the offset, read as the circular mean of the votes near
// it. Partials off the grid (the fifth and seventh harmonics of a note lie
// 14 and 31 cents below its equal-tempered neighbours) fall outside that
// region and do not pull it.
//
// Partials are found in short windows of the song, spread through it: the
// peaks of a window's frequency bins that stand well above their floor,
// each one's frequency read from how its phase turns between two windows a
// quarter of a window apart, which is exact to a small fraction of a cent
// for a held note. A window is taken every half second for the first half
// minute and more rarely later, so a song costs about two dozen operations
// a frame at the start and far fewer afterwards.
//
// A song without steady pitched sound (noise, silence, clicks, speech
// without pitch) gives no offset: its votes, if any, are too few or spread
// all round the circle.
//
// Plain C++ on 16-bit frames; the same frames give the same reading however
// they are cut into pieces. Threads: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct TuningReading {
    bool known = false;  // false: no steady pitched sound to measure
    float cents = 0.0f;  // -50..+50 from A = 440 Hz; 0 when not known
};

class TuningMeter {
public:
    // Frames of `channels` interleaved 16-bit samples at `sampleRate` frames
    // a second; the channels are measured together (their mean).
    TuningMeter(uint32_t sampleRate, int channels);
    ~TuningMeter();
    TuningMeter(const TuningMeter&) = delete;
    TuningMeter& operator=(const TuningMeter&) = delete;

    // Takes `count` bytes of frames (16-bit little-endian samples, as a WAV
    // file's data chunk holds them); a frame cut between two pieces waits
    // for its rest.
    void put(const void* bytes, size_t count);

    // Takes `frames` frames of interleaved float samples (full scale +-1).
    void putFrames(const float* samples, size_t frames);

    // What everything taken so far shows.
    TuningReading reading() const;

private:
    struct Analysis;
    std::unique_ptr<Analysis> analysis_;
};
