#include "stretch/StretchEngine.h"

#include <SoundTouch.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "stretch/StretchCommand.h"

namespace {

// --- The quick engine: SoundTouch, set up as the stretch command always has

class QuickEngine final : public StretchEngine {
public:
    QuickEngine(const StretchParams& params, uint32_t sampleRate, int channels)
        : sampleRate_(sampleRate), channels_(channels)
    {
        setUpStretchProcessor(processor_, sampleRate, channels, params);
    }

    void put(const float* frames, size_t count) override
    {
        processor_.putSamples(frames, unsigned(count));
    }

    size_t receive(float* frames, size_t most) override
    {
        return processor_.receiveSamples(frames, unsigned(most));
    }

    void flush() override { processor_.flush(); }
    void clear() override { processor_.clear(); }
    void retime(const StretchParams& params) override
    {
        setUpStretchProcessor(processor_, sampleRate_, channels_, params);
    }
    size_t largestPut() const override { return 4096; }

    std::string name() const override
    {
        return std::string("SoundTouch ") + soundtouch::SoundTouch::getVersionString();
    }

private:
    uint32_t sampleRate_;
    int channels_;
    soundtouch::SoundTouch processor_;
};

// --- The finest engine: Rubber Band in its real-time mode ---------------
//
// The real-time mode takes the input as it comes, so the same engine serves
// a render that reads its file once and the live stage that starts from any
// place; it leaves the start delay to its caller, which pads the input's
// start with silence and drops the delay from the output, so that output
// frame n stands for input frame n x tempo factor as with the quick engine.

using RubberBand::RubberBandStretcher;

// Frames handed to the library at a time: its buffers are sized for this.
constexpr size_t kFinestBlock = 1024;

class FinestEngine final : public StretchEngine {
public:
    FinestEngine(const StretchParams& params, uint32_t sampleRate, int channels, const FinestSetUp& setUp)
        : channels_(size_t(channels)),
          timeRatio_(1.0 / stretchTempoFactor(params)),
          stretcher_(sampleRate, size_t(channels), setUp.options, timeRatio_, pitchScaleOf(params)),
          in_(channels_, std::vector<float>(kFinestBlock)),
          out_(channels_, std::vector<float>(kFinestBlock))
    {
        stretcher_.setMaxProcessSize(kFinestBlock);
        for (size_t c = 0; c < channels_; ++c) {
            inPointers_.push_back(in_[c].data());
            outPointers_.push_back(out_[c].data());
        }
        startAnew();
    }

    void put(const float* frames, size_t count) override
    {
        while (count > 0) {
            const size_t block = std::min(count, kFinestBlock);
            for (size_t f = 0; f < block; ++f)
                for (size_t c = 0; c < channels_; ++c)
                    in_[c][f] = frames[f * channels_ + c];
            stretcher_.process(inPointers_.data(), block, false);
            wantedFrames_ += double(block) * timeRatio_;
            frames += block * channels_;
            count -= block;
        }
    }

    size_t receive(float* frames, size_t most) override
    {
        most = std::min(most, kFinestBlock);
        if (flushed_) {
            // Exactly the input's length over the tempo factor: the library's
            // tail may run a little short or long of it.
            const uint64_t wanted = uint64_t(std::llround(wantedFrames_));
            most = size_t(std::min<uint64_t>(most, wanted > outputFrames_ ? wanted - outputFrames_ : 0));
            if (most == 0)
                return 0;
        }
        for (;;) {
            const int ready = stretcher_.available();
            if (ready <= 0) {
                if (!flushed_)
                    return 0;
                // Everything the library had is out: silence up to the length.
                std::fill(frames, frames + most * channels_, 0.0f);
                outputFrames_ += most;
                return most;
            }
            const size_t got = stretcher_.retrieve(outPointers_.data(), std::min(size_t(ready), most));
            size_t skip = std::min(got, delayLeft_);
            delayLeft_ -= skip;
            const size_t kept = got - skip;
            if (kept == 0)
                continue;
            for (size_t f = 0; f < kept; ++f)
                for (size_t c = 0; c < channels_; ++c)
                    frames[f * channels_ + c] = out_[c][skip + f];
            outputFrames_ += kept;
            return kept;
        }
    }

    void flush() override
    {
        if (flushed_)
            return;
        stretcher_.process(inPointers_.data(), 0, true);
        flushed_ = true;
    }

    void clear() override
    {
        stretcher_.reset();
        startAnew();
    }

    void retime(const StretchParams& params) override
    {
        timeRatio_ = 1.0 / stretchTempoFactor(params);
        stretcher_.setTimeRatio(timeRatio_);
        stretcher_.setPitchScale(pitchScaleOf(params));
    }

    size_t largestPut() const override { return kFinestBlock; }

    std::string name() const override
    {
        return "Rubber Band " + std::string(RUBBERBAND_VERSION) + " R" + std::to_string(stretcher_.getEngineVersion());
    }

private:
    static double pitchScaleOf(const StretchParams& params)
    {
        return std::exp2(transposition(params) / 12.0) * (1.0 + 0.01 * double(params.rateChange));
    }

    // The library's start: its preferred silence in front of the input, and
    // its delay to drop from the output.
    void startAnew()
    {
        wantedFrames_ = 0;
        outputFrames_ = 0;
        flushed_ = false;
        for (auto& channel : in_)
            std::fill(channel.begin(), channel.end(), 0.0f);
        for (size_t pad = stretcher_.getPreferredStartPad(); pad > 0;) {
            const size_t block = std::min(pad, kFinestBlock);
            stretcher_.process(inPointers_.data(), block, false);
            pad -= block;
        }
        delayLeft_ = stretcher_.getStartDelay();
    }

    size_t channels_;
    double timeRatio_;  // output length over input length
    RubberBandStretcher stretcher_;
    std::vector<std::vector<float>> in_, out_;  // one block per channel
    std::vector<float*> inPointers_, outPointers_;
    double wantedFrames_ = 0;    // the output the input since the start stands for, the padding not counted
    uint64_t outputFrames_ = 0;  // given out since the start
    size_t delayLeft_ = 0;       // frames of the start delay still to drop
    bool flushed_ = false;
};

}  // namespace

FinestSetUp finestSetUp(double semitones, double tempoFactor, bool keepFormants, EngineUse use)
{
    FinestSetUp setUp;
    setUp.finerEngine = true;
    // One thread: a render must not take the core the playback needs, and
    // the real-time mode serves both the render and the live stage.
    setUp.options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
                    RubberBandStretcher::OptionEngineFiner;
    const bool retimed = std::abs(tempoFactor - 1.0) > 1e-6;
    if (retimed || use == EngineUse::Live)
        setUp.options |= RubberBandStretcher::OptionWindowShort;
    else if (semitones != 0.0)
        setUp.options |= RubberBandStretcher::OptionPitchHighQuality;
    if (keepFormants)
        setUp.options |= RubberBandStretcher::OptionFormantPreserved;
    return setUp;
}

std::unique_ptr<StretchEngine> makeFinestEngine(const StretchParams& params, uint32_t sampleRate, int channels,
                                                const FinestSetUp& setUp)
{
    checkChannelCount(channels);
    FinestSetUp chosen = setUp;
    chosen.options &= ~int(RubberBandStretcher::OptionEngineFiner);
    if (chosen.finerEngine)
        chosen.options |= RubberBandStretcher::OptionEngineFiner;
    return std::make_unique<FinestEngine>(params, sampleRate, channels, chosen);
}

std::unique_ptr<StretchEngine> makeStretchEngine(const StretchParams& params, uint32_t sampleRate, int channels,
                                                 EngineUse use)
{
    checkChannelCount(channels);
    if (params.finestEngine)
        return makeFinestEngine(params, sampleRate, channels, finestSetUp(transposition(params), stretchTempoFactor(params), params.keepFormants != 0, use));
    return std::make_unique<QuickEngine>(params, sampleRate, channels);
}
