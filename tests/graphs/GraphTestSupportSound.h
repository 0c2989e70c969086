// Real sound for the graph tests: what the PulseAudio null sink
// "cantorelle_null" plays, recorded from its monitor with parec.
//
// scripts/test.sh (or `eval "$(bash scripts/pulse.sh start)"`) starts the
// server and makes the null sink the default output, so that the program's
// "Default Audio Device" plays into it. Every wait here is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

// The format parec records in: the null sink's own.
inline constexpr int kRecordRate = 44100;
inline constexpr int kRecordChannels = 2;

// Whether the test sound server answers and has the null sink.
bool nullSinkAvailable();

// Readies the null sink for a sound test and says whether it is there.
//
// An idle null sink renders in blocks of up to 2 s, and a stream that joins
// it waits for the block under way to end: playback would stall for up to
// 2 s at its start, which no real output does. So the first call starts a
// low-latency stream into the sink (pacat, fed nothing: it adds nothing to
// what the monitor records), kept until the test process ends, and waits (at
// most 4 s) until the sink's latency has come down.
bool prepareNullSink();

// prepareNullSink, and a test failure saying how to start the server when it
// is not there. For a sound test's first line: `if (!nullSinkReady()) return;`
bool nullSinkReady();

// A silent stream into the null sink while it lives: the monitor then
// records without a break, so that frames recorded count time, and the
// first frame of a sound tells when it began. Construction waits (at most
// 2 s) until the stream plays.
class SilenceIntoTheSink {
public:
    SilenceIntoTheSink();
    ~SilenceIntoTheSink();
    SilenceIntoTheSink(const SilenceIntoTheSink&) = delete;
    SilenceIntoTheSink& operator=(const SilenceIntoTheSink&) = delete;

private:
    void* pipeline_ = nullptr;  // the GStreamer pipeline
};

// One recording of the null sink's monitor, from construction to stop().
// The monitor delivers audio only while something plays into the sink, so
// the recording starts with the first sound played after the recorder has
// connected.
class NullSinkRecording {
public:
    NullSinkRecording();
    ~NullSinkRecording();
    NullSinkRecording(const NullSinkRecording&) = delete;
    NullSinkRecording& operator=(const NullSinkRecording&) = delete;

    // Whether parec runs and has connected to the monitor.
    bool started() const { return connected_; }

    // Frames recorded so far (parec hands them over every 10 ms): the frame
    // being recorded at this moment, give or take that.
    size_t framesSoFar() const;

    // Ends the recording and returns what was recorded (interleaved 16-bit
    // stereo at 44.1 kHz). Waits at most a few seconds for parec to end.
    PcmAudio stop();

private:
    TempFolder folder_;
    std::string rawPath_;
    pid_t pid_ = -1;
    bool connected_ = false;
};

// The first and last frames whose level on channel 0 reaches `threshold`;
// SIZE_MAX when there is none.
size_t firstSoundFrame(const PcmAudio& audio, int threshold = 2000);
size_t lastSoundFrame(const PcmAudio& audio, int threshold = 2000);

// The middle half of the frames that sound (firstSoundFrame to
// lastSoundFrame), clear of a sound's start and end, where a steady tone is
// measured. False when nothing sounds.
bool soundingMiddle(const PcmAudio& audio, size_t& first, size_t& count);

// Polls `done` every 10 ms until it holds or `timeout` has passed; returns
// its last value.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout);

// Non-template part of waitUntil.
void sleepMilliseconds(int milliseconds);

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        sleepMilliseconds(10);
    }
    return true;
}
