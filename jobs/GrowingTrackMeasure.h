// The song's tempo and tuning measured from its track file while the decode
// still writes it, so that the decode never waits for the meters.
//
// The decode graph writes the track (16-bit PCM frames after a 44-byte WAV
// header that gets its sizes only when the decode ends) at its own speed.
// measureGrowingTrack reads the file on a job thread from just past its
// header as far as it is written, in whole frames, and waits a few
// milliseconds at the written end while the decode goes on. What it learns
// of the decode comes through the TrackGrowth the job carries: once the
// decode is over (at its end or broken off, with the frames the track
// holds) it reads on to the track's last frame and gives the meters'
// reading; a load given up stops it at once, leaving no file. While the
// decode goes on, the reading thread runs at the lowest priority and rests
// as long as it measures, so that the decode keeps its speed on a busy
// machine and the two of them never fill both cores of a small one: on
// such a machine the window's clock and the sound's threads then wait up
// to a tenth of a second to run. Once the decode is over it measures the
// rest at full speed.
//
// Threads: TrackGrowth's decodeOver and giveUp run on the user-interface
// thread; measureGrowingTrack and TrackGrowth's waiting on the job thread
// that measures. The TrackGrowth is shared by both (its own lock) and lives
// until both have let go of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "stretch/TuningMeter.h"

class TrackGrowth {
public:
    // What the reader knows of the decode.
    struct News {
        bool over = false;     // the decode has ended (or broken off)
        uint64_t frames = 0;   // then: the whole frames the track holds
        bool givenUp = false;  // the load was given up: stop at once
    };

    // User-interface thread: the decode is over and the track holds
    // `frames` whole frames past its header.
    void decodeOver(uint64_t frames);

    // User-interface thread: the load is given up (cancelled, another song
    // chosen, failed, the program ends).
    void giveUp();

    // Job thread: the news now, and the news after waiting at most `wait`
    // for a change (decodeOver and giveUp end the wait at once).
    News now();
    News waitFor(std::chrono::microseconds wait);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    News news_;
};

// What a job thread found measuring a song's track: its tempo and its
// tuning, or why it could not (in the stretch command's words).
struct TrackMeasures {
    std::string failure;
    float bpm = 0.0f;
    TuningReading tuning;
    bool interrupted = false;  // given up before the track's end: no reading
    bool sound = false;        // a sample other than zero was measured
};

// Job thread: measures the track file at `track` while it grows, until
// `growth` says the decode is over and every frame of the track has been
// measured, or that the load was given up (interrupted). Reads the file
// only; writes none.
TrackMeasures measureGrowingTrack(const std::string& track, TrackGrowth& growth);
