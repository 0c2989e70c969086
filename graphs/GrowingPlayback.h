// A song heard while it still decodes: appState.originalGraph plays the
// OriginalTrack file as the decode writes it, from any place that is
// already written, through the same renderer "Default Audio Device" and null
// element "myNull" as the finished track's own graph.
//
// The track file is a 16-bit PCM WAV file with the canonical 44-byte header
// (its sizes are written only at the decode's end): the frames written so
// far are what the file holds past its header. A read that reaches the
// written end waits there (the song goes silent, never wrong) until the
// decode brings more, or ends the stream once the decode is over and every
// frame was played. Once the decode is over the graph is the track's own in
// every way that matters: positions, length, seeks, the end of the song.
//
// Threads: GrowingTrack is shared by the user-interface thread (the load),
// the playback graph's streaming thread and a small feeding thread of the
// graph, which hands over frames that came after the graph asked for them;
// every member may be called from any thread. buildGrowingPlayback and
// setGrowingPlaybackLength run on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "graphs/TrackPlayback.h"
#include "stretch/LiveStretch.h"

// Bytes before the first frame of the track file.
inline constexpr uint64_t kGrowingTrackHeaderBytes = 44;

class GrowingTrack : public GrowingInput {
public:
    explicit GrowingTrack(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Reads the format from the file's header once it is there: false while
    // the header is not written yet or does not describe 16-bit PCM with
    // one or two channels.
    bool readFormat();
    uint32_t sampleRate() const { return sampleRate_.load(); }
    int channels() const { return channels_.load(); }
    uint64_t frameBytes() const { return uint64_t(channels()) * 2; }

    // Whole frames in the file now.
    uint64_t writtenFrames() const override;

    // The song's length in frames as far as it is known: the decode's
    // estimate while it runs, the frames written once it is over.
    uint64_t lengthFrames() const override { return lengthFrames_.load(); }
    void setLengthFrames(uint64_t frames) { lengthFrames_.store(frames); }

    // The decode is over: `frames` is the whole track (the length too).
    void finish(uint64_t frames)
    {
        lengthFrames_.store(frames);
        finished_.store(true);
    }
    bool finished() const override { return finished_.load(); }

private:
    std::string path_;
    std::atomic<uint32_t> sampleRate_{0};
    std::atomic<int> channels_{0};
    std::atomic<uint64_t> lengthFrames_{0};
    std::atomic<bool> finished_{false};
};

// Builds appState.originalGraph around `track` (whose format is read) and
// leaves it stopped at `start`, from where the next run or pause starts;
// sets appState.songSeconds from the track's length. Returns 0, or a
// negative code when an element cannot be made or linked (the graph is then
// emptied).
int buildGrowingPlayback(std::shared_ptr<GrowingTrack> track, ReferenceTime start);

// The playback graph (built by buildGrowingPlayback, not rebuilt since)
// learns the track's new length (a better estimate, or the whole track);
// appState.songSeconds follows. Nothing when the graph plays something else.
void setGrowingPlaybackLength(uint64_t frames);

// Whether appState.originalGraph plays a track as it grows.
bool playsGrowingTrack();

// The track of the song heard while it decodes, from the start of its load
// to its end (null else): a change of key or tempo meanwhile is heard from
// it. User-interface thread.
std::shared_ptr<GrowingTrack> trackStillDecoding();
void setTrackStillDecoding(std::shared_ptr<GrowingTrack> track);
