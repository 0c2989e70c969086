// The live stage: a song's untouched copy stretched as it plays, from any
// place in it, with the same engine as the stretch command's run (the finest
// in its real-time mode, with its short window: stretch/StretchEngine.h),
// so that a change of key and tempo is heard at once while the exact track
// is still being rendered; and, once that track is ready, its own frames
// from the same place on, so that playback moves onto it without a gap.
//
// Output frames are counted on the new track's time line: frame n of the
// live stage is frame n of the rendered track, which holds the song's input
// frame n x tempoFactor(). At the switch the track is taken up to 15 ms
// early or late, where its waves line up with the stretch's (switchLag()),
// so that the two never cancel each other while one fades into the other;
// the count stays continuous, and from then on frame n of the stage is
// frame n + switchLag() of the track, also after a seek.
//
// Threads: any. One lock guards the whole state: the playback graph's
// streaming thread reads, the thread that seeks moves the place, and the
// user-interface thread hands over the rendered track.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stretch/StretchCommand.h"
#include "stretch/StretchEngine.h"
#include "stretch/WaveFile.h"

// A song's track that its decode still writes: how far it is written and
// whether it is whole. Any thread.
class GrowingInput {
public:
    virtual ~GrowingInput() = default;
    // Whole frames written so far.
    virtual uint64_t writtenFrames() const = 0;
    // The song's length in frames as far as it is known (the decode's
    // estimate while it runs, the frames written once it is over).
    virtual uint64_t lengthFrames() const = 0;
    // The decode is over: lengthFrames() frames are written, and no more come.
    virtual bool finished() const = 0;
};

class LiveStretch {
public:
    // Opens the untouched copy at `path` (16-bit frames, as the stretch
    // command takes them) for `params`, whose tempo is already resolved
    // (applyWantedBpm). Raises StretchError as a run would. With `growing`,
    // `path` is a song's track that its decode still writes: the stage plays
    // what is written, waits where the decode has not come yet (read gives
    // nothing and waitsForSong() says so) and follows the song's length as
    // the decode learns it.
    LiveStretch(const std::string& path, const StretchParams& params,
                std::shared_ptr<const GrowingInput> growing = nullptr);
    LiveStretch(const LiveStretch&) = delete;
    LiveStretch& operator=(const LiveStretch&) = delete;

    uint32_t sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Seconds of the song in one second of the new track.
    double tempoFactor() const;
    // Frames of the new track, as the song's length gives them.
    uint64_t lengthFrames() const;

    // Goes to frame `frame` of the new track: the next read starts there.
    void seekFrame(uint64_t frame);

    // The stretch takes `params` (tempo resolved) from the next seek on: a
    // loop that speeds up changes its tempo at the loop's return, where the
    // graph seeks back to the loop's start anyway, so that no frame is made
    // twice and none is missed. The time line becomes that of the new
    // values (tempoFactor(), lengthFrames()). False once the stage plays a
    // rendered track, which has one tempo only.
    bool retime(const StretchParams& params);

    // Fills `out` with up to `maxFrames` interleaved 16-bit frames and sets
    // `first` to the place of the first of them; returns how many, 0 at the
    // end of the track (or where a file could no longer be read).
    size_t read(int16_t* out, size_t maxFrames, uint64_t& first) noexcept;

    // Whether the last read gave nothing because the song's decode has not
    // come so far yet (ask again a little later), rather than at the end.
    bool waitsForSong() const;

    // From the next read on, the frames come from the rendered track at
    // `path` (from the same frame on, give or take the lag that lines their
    // waves up) instead of the stretch, the stretch fading into the track
    // over the first 20 ms. A track of another format is not taken (false)
    // and the stretch goes on.
    bool switchToTrack(const std::string& path);

    // Whether the frames now come from the rendered track, from which frame
    // on (the frame at which the last switch took place), and how many
    // frames ahead of that place (behind it, when negative) the track was
    // taken up.
    bool onTrack() const;
    uint64_t switchedAtFrame() const;
    int64_t switchLag() const;

    // The crossfade at the switch, and how far the track may be taken up
    // early or late to line up with the stretch, in frames.
    size_t crossfadeFrames() const;
    size_t mostLagFrames() const;

private:
    size_t stretchInto(int16_t* out, size_t maxFrames);
    size_t fadeIntoTrack(int16_t* out, size_t frames);
    void takeUpTrack(std::unique_ptr<WaveReader> track);
    uint64_t songFrames() const;
    bool songFramesThere();


    mutable std::mutex mutex_;
    WaveReader song_;
    std::unique_ptr<WaveReader> track_;
    std::string pendingTrack_;
    std::unique_ptr<StretchEngine> engine_;
    uint32_t sampleRate_ = 0;
    int channels_ = 0;
    size_t frameBytes_ = 0;
    double tempoFactor_ = 1.0;
    std::shared_ptr<const GrowingInput> growing_;
    uint64_t songSeekFrame_ = 0;  // a place in the song not written yet, gone to once it is
    bool songSeekWaits_ = false;
    bool waiting_ = false;
    uint64_t nextFrame_ = 0;  // the frame the next read gives
    uint64_t switchedAt_ = 0;
    int64_t switchLag_ = 0;
    size_t fadeFrames_ = 0;  // the crossfade at the switch, in frames
    size_t fadeLeft_ = 0;    // frames of it still to come
    std::vector<int16_t> fadeStretch_;  // the stretch's frames for the whole crossfade
    bool songEnded_ = false;  // every input frame was put in
    bool flushed_ = false;    // and the engine was flushed
    std::vector<int16_t> pcm_;
    std::vector<float> samples_;
};
