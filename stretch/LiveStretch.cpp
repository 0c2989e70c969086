#include "stretch/LiveStretch.h"

#include <algorithm>
#include <cmath>

#include "stretch/SampleConversion.h"

namespace {

// Frames put into the library at a time: small enough that the first frames
// come out within a few milliseconds.
constexpr size_t kInputFrames = 1024;

// The stretch and the rendered track are the same music but not the same
// waves: at the switch the one fades into the other over 10 ms, so that no
// click marks it.
constexpr double kCrossfadeSeconds = 0.010;

}  // namespace

LiveStretch::LiveStretch(const std::string& path, const StretchParams& params) : song_(path)
{
    checkFrames(path, song_.bitsPerSample(), song_.channelCount(), song_.sampleRate());
    sampleRate_ = song_.sampleRate();
    channels_ = song_.channelCount();
    frameBytes_ = size_t(song_.frameBytes());
    setUpStretchProcessor(processor_, sampleRate_, channels_, params);
    tempoFactor_ = stretchTempoFactor(params);
    lengthFrames_ = uint64_t(std::llround(double(song_.dataBytes() / frameBytes_) / tempoFactor_));
    pcm_.resize(kInputFrames * size_t(channels_));
    samples_.resize(kInputFrames * size_t(channels_));
}

void LiveStretch::seekFrame(uint64_t frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nextFrame_ = frame;
    if (track_) {
        track_->seekData(uint32_t(std::min<uint64_t>(frame * frameBytes_, track_->dataBytes())));
        fadeLeft_ = 0;  // after a seek only the track plays
        return;
    }
    const uint64_t songFrame = uint64_t(std::llround(double(frame) * tempoFactor_));
    song_.seekData(uint32_t(std::min<uint64_t>(songFrame * frameBytes_, song_.dataBytes())));
    processor_.clear();
    songEnded_ = false;
    flushed_ = false;
}

size_t LiveStretch::read(int16_t* out, size_t maxFrames, uint64_t& first) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    first = nextFrame_;
    if (!pendingTrack_.empty()) {
        try {
            auto track = std::make_unique<WaveReader>(pendingTrack_);
            track->seekData(uint32_t(std::min<uint64_t>(nextFrame_ * frameBytes_, track->dataBytes())));
            track_ = std::move(track);
            switchedAt_ = nextFrame_;
            fadeFrames_ = size_t(kCrossfadeSeconds * sampleRate_);
            fadeLeft_ = fadeFrames_;
        } catch (const std::exception&) {
            // The track went before it could be opened: the stretch goes on.
        }
        pendingTrack_.clear();
        first = nextFrame_;
    }
    try {
        size_t frames = 0;
        if (!track_)
            frames = stretchInto(out, maxFrames);
        else if (fadeLeft_ > 0)
            frames = fadeIntoTrack(out, std::min(maxFrames, fadeLeft_));
        else
            frames = track_->readBytes(out, maxFrames * frameBytes_) / frameBytes_;
        nextFrame_ += frames;
        return frames;
    } catch (const std::exception&) {
        return 0;  // a file that cannot be read any more ends the track here
    }
}

size_t LiveStretch::stretchInto(int16_t* out, size_t maxFrames)
{
    const size_t channels = size_t(channels_);
    maxFrames = std::min(maxFrames, kInputFrames);
    for (;;) {
        const unsigned ready = processor_.receiveSamples(samples_.data(), unsigned(maxFrames));
        if (ready > 0) {
            floatToSamples(samples_.data(), out, size_t(ready) * channels);
            return ready;
        }
        if (flushed_)
            return 0;
        if (songEnded_) {
            // The library holds back its last frames until it is flushed, as
            // the run does at the song's end.
            processor_.flush();
            flushed_ = true;
            continue;
        }
        const size_t bytes = song_.readBytes(pcm_.data(), kInputFrames * frameBytes_);
        const size_t frames = bytes / frameBytes_;
        if (frames == 0) {
            songEnded_ = true;
            continue;
        }
        samplesToFloat(pcm_.data(), samples_.data(), frames * channels);
        processor_.putSamples(samples_.data(), unsigned(frames));
    }
}

size_t LiveStretch::fadeIntoTrack(int16_t* out, size_t frames)
{
    const size_t channels = size_t(channels_);
    frames = track_->readBytes(out, frames * frameBytes_) / frameBytes_;
    // The stretch's own frames for the same places, as many as it still has.
    std::vector<int16_t> stretched(frames * channels);
    size_t have = 0;
    while (have < frames) {
        const size_t got = stretchInto(stretched.data() + have * channels, frames - have);
        if (got == 0)
            break;
        have += got;
    }
    for (size_t frame = 0; frame < have; ++frame) {
        const double weight = double(fadeFrames_ - fadeLeft_ + frame + 1) / double(fadeFrames_ + 1);
        for (size_t c = 0; c < channels; ++c) {
            int16_t& sample = out[frame * channels + c];
            sample = int16_t(std::lround(weight * sample + (1.0 - weight) * stretched[frame * channels + c]));
        }
    }
    fadeLeft_ = frames < fadeLeft_ ? fadeLeft_ - frames : 0;
    return frames;
}

bool LiveStretch::switchToTrack(const std::string& path)
{
    try {
        WaveReader track(path);
        if (track.sampleRate() != sampleRate_ || track.channelCount() != channels_ || track.bitsPerSample() != 16)
            return false;
    } catch (const StretchError&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pendingTrack_ = path;
    return true;
}

bool LiveStretch::onTrack() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return track_ != nullptr;
}

uint64_t LiveStretch::switchedAtFrame() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return switchedAt_;
}
