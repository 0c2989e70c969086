// The decoded samples of a song on their way into its track file, handed to
// another thread as they pass, so that the song's tempo is measured and its
// untouched copy written while it still decodes.
//
// tapDecodedSamples puts a probe on the track writer's input: every buffer
// that reaches it is copied into a queue, and the stream's format and end are
// noted. A job thread takes the pieces with next(). The queue holds at most
// kMaxQueuedBytes: past that the decode waits for the reader, so that a
// reader slower than the decode costs no memory. The stream is over when its
// end of stream passes (complete) or when the probe goes with the graph's
// elements (interrupted: an error, a cancel, the program's end).
//
// Threads: the probe runs on the decode's streaming thread; next() and
// stopReading() on the reader's job thread; the object is shared by both and
// lives until both have let go of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "graphs/GraphHandles.h"

struct SampleFormat {
    uint32_t sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // 0: not 16-bit little-endian integer samples
};

class DecodedSamples {
public:
    static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;

    // Reader: waits for the next piece and moves it into `piece` with the
    // stream's format; false once no piece is left and the stream is over.
    bool next(std::vector<uint8_t>& piece, SampleFormat& format);

    // Reader: whether the stream reached its end (true) or was interrupted.
    // Meaningful once next() returned false.
    bool complete();

    // Reader: gives up; from now on the decode never waits for it and its
    // pieces are dropped.
    void stopReading();

    // Streaming thread: the probe's side.
    void setFormat(const SampleFormat& format);
    void push(const uint8_t* bytes, size_t count);
    void end(bool complete);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> pieces_;
    size_t queuedBytes_ = 0;
    SampleFormat format_;
    bool ended_ = false;
    bool complete_ = false;
    bool readerGone_ = false;
};

// Taps the input of the track writer (kWavDestName) of `graph`, which must
// not run yet. Null when the graph has no such element.
std::shared_ptr<DecodedSamples> tapDecodedSamples(GstElement* graph);
