#include "stretch/BeatSteadiness.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepsPerSecond = 100.0;
// The tempo range the library's detector answers in.
constexpr double kSlowestBpm = 45.0;
constexpr double kFastestBpm = 190.0;
// The level of digital silence: -70 dB below full scale, so that the hiss
// of a quiet passage is not read as rises of tens of decibels.
constexpr double kSilenceMeanSquare = 1e-7;
// The level follows the power through three one-pole low-pass filters at
// 12 Hz: the notes of a chord beat against each other tens of times a
// second (C, E and G by 62 and 68 Hz), which a level read 100 times a second
// would fold into slow, steady swings of decibels; attacks still rise within
// a few steps.
constexpr double kLevelCutoffHz = 12.0;
// Below this many steps of onsets beside the longest lag (3.3 s in all)
// nothing is said: a shorter sound holds too few beats to call them steady.
constexpr size_t kFewestSteps = 200;

}  // namespace

BeatSteadiness::BeatSteadiness(uint32_t sampleRate)
    : sampleRate_(sampleRate),
      hopFrames_(std::max<size_t>(1, static_cast<size_t>(std::lround(sampleRate / kStepsPerSecond)))),
      minLag_(static_cast<size_t>(std::floor(kStepsPerSecond * 60.0 / kFastestBpm))),
      maxLag_(static_cast<size_t>(std::ceil(kStepsPerSecond * 60.0 / kSlowestBpm))),
      smoothing_(1.0 - std::exp(-2.0 * 3.14159265358979323846 * kLevelCutoffHz / double(sampleRate))),
      recent_(maxLag_ + 1, 0.0), products_(maxLag_ + 2, 0.0)
{
}

void BeatSteadiness::put(const float* samples, size_t frames, int channels)
{
    const double perChannel = 1.0 / channels;
    for (size_t f = 0; f < frames; ++f) {
        double mono = 0;
        for (int c = 0; c < channels; ++c)
            mono += samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        mono *= perChannel;
        double power = mono * mono;
        for (double& stage : power_) {
            stage += smoothing_ * (power - stage);
            power = stage;
        }
        if (++hopFilled_ < hopFrames_)
            continue;
        const double levelDb = 10.0 * std::log10(power + kSilenceMeanSquare);
        if (haveLevel_)
            addOnset(std::max(0.0, levelDb - previousLevelDb_));
        haveLevel_ = true;
        previousLevelDb_ = levelDb;
        hopFilled_ = 0;
    }
}

void BeatSteadiness::addOnset(double onset)
{
    const size_t ring = recent_.size();
    for (size_t lag = minLag_; lag <= maxLag_ + 1 && lag <= count_; ++lag) {
        if (lag < ring)
            products_[lag] += onset * recent_[(count_ - lag) % ring];
    }
    recent_[count_ % ring] = onset;
    ++count_;
    sum_ += onset;
    sumSquares_ += onset * onset;
}

BeatSteadinessReading BeatSteadiness::reading() const
{
    BeatSteadinessReading found;
    if (count_ < kFewestSteps + maxLag_)
        return found;
    const double n = double(count_);
    const double mean = sum_ / n;
    const double variance = sumSquares_ / n - mean * mean;
    if (variance <= 1e-12)
        return found;  // no rise at all: silence, or a level that never moves
    // The autocovariance at each lag, and as a correlation coefficient.
    std::vector<double> covariance(maxLag_ + 1, 0.0), correlation(maxLag_ + 1, 0.0);
    for (size_t lag = minLag_; lag <= maxLag_; ++lag) {
        covariance[lag] = products_[lag] / double(count_ - lag) - mean * mean;
        correlation[lag] = covariance[lag] / variance;
    }
    // A beat whose period falls between two steps shares its peak between
    // them: each peak is read over two neighbouring lags.
    double best = -1e30;
    size_t bestLag = minLag_;
    for (size_t lag = minLag_; lag < maxLag_; ++lag) {
        const double pair = correlation[lag] + correlation[lag + 1];
        if (pair > best) {
            best = pair;
            bestLag = lag;
        }
    }
    std::vector<double> range(correlation.begin() + long(minLag_), correlation.end());
    std::nth_element(range.begin(), range.begin() + long(range.size() / 2), range.end());
    const double median = range[range.size() / 2];
    found.peakProminence = float(best - 2 * median);
    // A rise of h decibels every P steps gives an autocovariance of about
    // h^2 / P at lag P.
    const double atPeak = covariance[bestLag] + covariance[bestLag + 1];
    const double period = correlation[bestLag] >= correlation[bestLag + 1] ? double(bestLag) : double(bestLag + 1);
    found.beatRiseDb = float(std::sqrt(std::max(0.0, atPeak * period)));
    found.periodSeconds = float(period * double(hopFrames_) / double(sampleRate_));
    found.steady = found.peakProminence >= kSteadyProminence && found.beatRiseDb >= kSteadyBeatRiseDb;
    return found;
}

bool beatMatches(const BeatSteadinessReading& reading, float bpm)
{
    if (!reading.steady || bpm <= 0.0f || reading.periodSeconds <= 0.0f)
        return false;
    const double ratio = double(reading.periodSeconds) / (60.0 / double(bpm));
    for (int n = 1; n <= 4; ++n) {
        if (std::abs(ratio / n - 1.0) <= 0.04 || std::abs(ratio * n - 1.0) <= 0.04)
            return true;
    }
    return false;
}
