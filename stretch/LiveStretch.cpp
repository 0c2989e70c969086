#include "stretch/LiveStretch.h"

#include <algorithm>
#include <cmath>

#include "stretch/SampleConversion.h"

namespace {

// Frames put into the library at a time: small enough that the first frames
// come out within a few milliseconds.
constexpr size_t kInputFrames = 1024;

// The stretch and the rendered track are the same music but not the same
// waves: at the switch the one fades into the other over 20 ms, so that no
// click marks it, and the track is taken up where its waves line up with the
// stretch's, at most 15 ms (a period of 67 Hz) early or late: out of line, a
// sustained tone would cancel itself half-way through the fade.
constexpr double kCrossfadeSeconds = 0.020;
constexpr double kMostLagSeconds = 0.015;

// Frame `frame` of interleaved `frames`, its channels summed.
double monoAt(const std::vector<int16_t>& frames, size_t frame, size_t channels)
{
    double sum = 0;
    for (size_t c = 0; c < channels; ++c)
        sum += frames[frame * channels + c];
    return sum;
}

}  // namespace

LiveStretch::LiveStretch(const std::string& path, const StretchParams& params,
                         std::shared_ptr<const GrowingInput> growing)
    : song_(path), growing_(std::move(growing))
{
    checkFrames(path, song_.bitsPerSample(), song_.channelCount(), song_.sampleRate());
    sampleRate_ = song_.sampleRate();
    channels_ = song_.channelCount();
    frameBytes_ = size_t(song_.frameBytes());
    engine_ = makeStretchEngine(params, sampleRate_, channels_, EngineUse::Live);
    tempoFactor_ = stretchTempoFactor(params);
    pcm_.resize(kInputFrames * size_t(channels_));
    samples_.resize(kInputFrames * size_t(channels_));
}

double LiveStretch::tempoFactor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tempoFactor_;
}

uint64_t LiveStretch::lengthFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uint64_t(std::llround(double(songFrames()) / tempoFactor_));
}

bool LiveStretch::waitsForSong() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

// Under the lock: the song's frames, as far as they are known.
uint64_t LiveStretch::songFrames() const
{
    return growing_ ? growing_->lengthFrames() : song_.dataBytes() / frameBytes_;
}

// Under the lock: a song still decoding lets the reader see what is written
// now, and a seek to a place not written yet is made once it is. False
// while that place is still to come.
bool LiveStretch::songFramesThere()
{
    if (!growing_)
        return true;
    const uint64_t written = growing_->finished() ? growing_->lengthFrames() : growing_->writtenFrames();
    song_.followGrowth(uint32_t(std::min<uint64_t>(written * frameBytes_, UINT32_MAX - UINT32_MAX % frameBytes_)));
    if (songSeekWaits_) {
        if (songSeekFrame_ > written && !growing_->finished())
            return false;
        song_.seekData(uint32_t(std::min<uint64_t>(songSeekFrame_ * frameBytes_, song_.dataBytes())));
        songSeekWaits_ = false;
    }
    return true;
}

bool LiveStretch::retime(const StretchParams& params)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (track_ || !pendingTrack_.empty())
        return false;
    engine_->retime(params);
    tempoFactor_ = stretchTempoFactor(params);
    return true;
}

void LiveStretch::seekFrame(uint64_t frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nextFrame_ = frame;
    if (track_) {
        // The track stays as far ahead (or behind) as it was taken up, so that
        // every place keeps its music: a loop is as long as it was set.
        const uint64_t trackFrame = uint64_t(std::max<int64_t>(0, int64_t(frame) + switchLag_));
        track_->seekData(uint32_t(std::min<uint64_t>(trackFrame * frameBytes_, track_->dataBytes())));
        fadeLeft_ = 0;  // after a seek only the track plays
        return;
    }
    const uint64_t songFrame = uint64_t(std::llround(double(frame) * tempoFactor_));
    if (growing_) {
        songSeekFrame_ = songFrame;  // made by the next read, once the decode is there
        songSeekWaits_ = true;
    } else {
        song_.seekData(uint32_t(std::min<uint64_t>(songFrame * frameBytes_, song_.dataBytes())));
    }
    engine_->clear();
    songEnded_ = false;
    flushed_ = false;
}

size_t LiveStretch::read(int16_t* out, size_t maxFrames, uint64_t& first) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    first = nextFrame_;
    waiting_ = false;
    if (!pendingTrack_.empty()) {
        try {
            takeUpTrack(std::make_unique<WaveReader>(pendingTrack_));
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
        const size_t ready = engine_->receive(samples_.data(), maxFrames);
        if (ready > 0) {
            floatToSamples(samples_.data(), out, ready * channels);
            return ready;
        }
        if (flushed_)
            return 0;
        if (!songEnded_ && !songFramesThere()) {
            waiting_ = true;
            return 0;
        }
        if (songEnded_) {
            // The engine holds back its last frames until it is flushed, as
            // the run does at the song's end.
            engine_->flush();
            flushed_ = true;
            continue;
        }
        const size_t bytes = song_.readBytes(pcm_.data(), kInputFrames * frameBytes_);
        const size_t frames = bytes / frameBytes_;
        if (frames == 0) {
            if (growing_ && !growing_->finished()) {
                waiting_ = true;  // the decode has not written more yet
                return 0;
            }
            songEnded_ = true;
            continue;
        }
        samplesToFloat(pcm_.data(), samples_.data(), frames * channels);
        engine_->put(samples_.data(), frames);
    }
}

void LiveStretch::takeUpTrack(std::unique_ptr<WaveReader> track)
{
    const size_t channels = size_t(channels_);
    const int64_t trackFrames = int64_t(track->dataBytes() / frameBytes_);
    // The stretch's frames for the whole crossfade, made now: the track is
    // lined up with them.
    std::vector<int16_t> stretched(crossfadeFrames() * channels);
    size_t have = 0;
    while (have < crossfadeFrames()) {
        const size_t got = stretchInto(stretched.data() + have * channels, crossfadeFrames() - have);
        if (got == 0)
            break;
        have += got;
    }
    stretched.resize(have * channels);

    // The track around the place, as far as it may be taken up early or late,
    // and the lag at which it looks most like the stretch (the largest
    // correlation, for the track's own level there).
    const int64_t most = int64_t(mostLagFrames());
    const int64_t place = std::min<int64_t>(int64_t(nextFrame_), trackFrames);
    const int64_t from = std::max<int64_t>(0, place - most);
    const int64_t to = std::min<int64_t>(trackFrames, place + most + int64_t(have));
    std::vector<int16_t> around(size_t(std::max<int64_t>(0, to - from)) * channels);
    track->seekData(uint32_t(uint64_t(from) * frameBytes_));
    const int64_t aroundFrames = int64_t(track->readBytes(around.data(), around.size() * sizeof(int16_t)) / frameBytes_);
    int64_t bestLag = 0;
    double best = 0;
    for (int64_t lag = -most; lag <= most && have > 0; ++lag) {
        const int64_t start = place + lag - from;
        if (start < 0 || start + int64_t(have) > aroundFrames)
            continue;
        double product = 0, energy = 0;
        for (size_t i = 0; i < have; ++i) {
            const double t = monoAt(around, size_t(start) + i, channels);
            product += monoAt(stretched, i, channels) * t;
            energy += t * t;
        }
        const double score = energy > 0 ? product / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    track->seekData(uint32_t(uint64_t(std::clamp<int64_t>(place + bestLag, 0, trackFrames)) * frameBytes_));
    track_ = std::move(track);
    switchedAt_ = nextFrame_;
    switchLag_ = bestLag;
    fadeStretch_ = std::move(stretched);
    fadeFrames_ = have;
    fadeLeft_ = have;
}

size_t LiveStretch::fadeIntoTrack(int16_t* out, size_t frames)
{
    const size_t channels = size_t(channels_);
    frames = track_->readBytes(out, frames * frameBytes_) / frameBytes_;
    const size_t done = fadeFrames_ - fadeLeft_;
    for (size_t frame = 0; frame < frames; ++frame) {
        const double weight = double(done + frame + 1) / double(fadeFrames_ + 1);
        for (size_t c = 0; c < channels; ++c) {
            int16_t& sample = out[frame * channels + c];
            sample = int16_t(std::lround(weight * sample + (1.0 - weight) * fadeStretch_[(done + frame) * channels + c]));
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

int64_t LiveStretch::switchLag() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return switchLag_;
}

size_t LiveStretch::crossfadeFrames() const
{
    return size_t(kCrossfadeSeconds * sampleRate_);
}

size_t LiveStretch::mostLagFrames() const
{
    return size_t(kMostLagSeconds * sampleRate_);
}
