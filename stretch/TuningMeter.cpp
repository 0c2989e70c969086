#include "stretch/TuningMeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "stretch/SampleConversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCentsPerSemitone = 100;

// Partials measured: from the bass's low notes to where the harmonics of a
// voice or an instrument still stand clear of the noise.
constexpr double kLowestHz = 60.0;
constexpr double kHighestHz = 4000.0;

// A window of about 0.15 s (at least): long enough to part the harmonics of a
// bass note, short enough that a held note stays put within it.
constexpr double kWindowSeconds = 0.15;

// How often a window is taken: every half second for the first 60 (half a
// minute), then every four seconds up to 202 (ten minutes), then every
// sixteen seconds; enough votes for any song (each window of music gives
// dozens), at a cost that stays small for an hour-long one.
double spacingSeconds(long analyses)
{
    if (analyses < 60)
        return 0.5;
    if (analyses < 202)
        return 4.0;
    return 16.0;
}

// A peak counts when it stands this far above the median of its stretch of
// the frequency bins (20 dB) and within 50 dB of the window's loudest peak; a
// window whose loudest peak is below kQuietestPeak (a sine of about -80 dB
// full scale) is silence.
constexpr double kPeakOverFloor = 10.0;
constexpr double kPeakBelowLoudest = 0.00316;
constexpr double kQuietestPeak = 1e-4;
constexpr size_t kFloorBins = 64;

// A held note's frequency, read from the turn of its phase, lies within its
// peak's own bin; noise turns anywhere.
constexpr double kMostBinsOff = 0.7;

// The offset is the mean of the votes within kRegionCents of the
// histogram's highest region; it is known when at least kFewestVotes votes
// came and at least kLeastShare of their weight lies in that region (votes
// spread evenly round the circle put about 0.2 there).
constexpr int kRegionCents = 10;
constexpr long kFewestVotes = 40;
constexpr double kLeastShare = 0.45;

// The cents of `frequency` from A = 440 Hz, folded onto one semitone:
// -50..+50.
double foldedCents(double frequency)
{
    const double cents = 1200.0 * std::log2(frequency / 440.0);
    return cents - kCentsPerSemitone * std::floor(cents / kCentsPerSemitone + 0.5);
}

double principalAngle(double angle)
{
    return angle - 2 * kPi * std::floor(angle / (2 * kPi) + 0.5);
}

size_t windowLengthFor(uint32_t sampleRate)
{
    size_t length = 256;
    while (static_cast<double>(length) < kWindowSeconds * sampleRate)
        length *= 2;
    return length;
}

// An in-place radix-2 transform of a fixed power-of-two length.
class Transform {
public:
    explicit Transform(size_t length) : length_(length), turns_(length / 2), order_(length)
    {
        for (size_t i = 0; i < length / 2; ++i)
            turns_[i] = std::polar(1.0, -2 * kPi * static_cast<double>(i) / static_cast<double>(length));
        size_t bits = 0;
        while ((size_t{1} << bits) < length)
            ++bits;
        for (size_t i = 0; i < length; ++i) {
            size_t reversed = 0;
            for (size_t b = 0; b < bits; ++b)
                reversed |= ((i >> b) & 1) << (bits - 1 - b);
            order_[i] = reversed;
        }
    }

    void run(std::vector<std::complex<double>>& values) const
    {
        for (size_t i = 0; i < length_; ++i) {
            if (i < order_[i])
                std::swap(values[i], values[order_[i]]);
        }
        for (size_t half = 1; half < length_; half *= 2) {
            const size_t stride = length_ / (2 * half);
            for (size_t start = 0; start < length_; start += 2 * half) {
                for (size_t j = 0; j < half; ++j) {
                    const std::complex<double> odd = values[start + j + half] * turns_[j * stride];
                    values[start + j + half] = values[start + j] - odd;
                    values[start + j] += odd;
                }
            }
        }
    }

private:
    size_t length_;
    std::vector<std::complex<double>> turns_;
    std::vector<size_t> order_;
};

}  // namespace

struct TuningMeter::Analysis {
    Analysis(uint32_t sampleRate, int channels)
        : sampleRate(sampleRate), channels(channels), frameBytes(static_cast<size_t>(channels) * 2),
          length(windowLengthFor(sampleRate)), lag(length / 4), transform(length), taper(length),
          frames(length + lag), transformed(length), later(length / 2 + 1), magnitudes(length / 2 + 1)
    {
        for (size_t i = 0; i < length; ++i)
            taper[i] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(length));
    }

    uint32_t sampleRate;
    int channels;
    size_t frameBytes;
    size_t length;  // frames in a window
    size_t lag;     // frames between the two windows of a measure
    Transform transform;
    std::vector<double> taper;  // the Hann window

    // The frames (their channels' mean) of the two windows being gathered.
    std::vector<double> frames;
    size_t gathered = 0;
    size_t toSkip = 0;  // frames to pass over before the next gathering
    long analyses = 0;

    std::array<uint8_t, 4> cut{};  // the bytes of a frame cut between pieces
    size_t cutBytes = 0;
    std::vector<int16_t> pcm;
    std::vector<float> converted;

    std::vector<std::complex<double>> transformed;  // both windows' transform
    std::vector<std::complex<double>> later;     // the later window's bins
    std::vector<double> magnitudes;              // of the later window's bins
    std::vector<double> floorScratch;

    // Votes: their weight split between the two nearest one-cent bins (for
    // finding the highest region), and their exact direction on the circle
    // of one semitone summed in the nearest bin (for the mean).
    std::array<double, kCentsPerSemitone> weights{};
    std::array<double, kCentsPerSemitone> sumCos{};
    std::array<double, kCentsPerSemitone> sumSin{};
    long votes = 0;

    void take(const float* samples, size_t count);
    void measure();
    void vote(double cents, double weight);
};

void TuningMeter::Analysis::take(const float* samples, size_t count)
{
    const size_t width = static_cast<size_t>(channels);
    while (count > 0) {
        if (toSkip > 0) {
            const size_t skipped = std::min(toSkip, count);
            toSkip -= skipped;
            samples += skipped * width;
            count -= skipped;
            continue;
        }
        const size_t taken = std::min(frames.size() - gathered, count);
        for (size_t i = 0; i < taken; ++i) {
            double sum = 0;
            for (size_t c = 0; c < width; ++c)
                sum += samples[i * width + c];
            frames[gathered + i] = sum / static_cast<double>(width);
        }
        gathered += taken;
        samples += taken * width;
        count -= taken;
        if (gathered == frames.size()) {
            measure();
            ++analyses;
            gathered = 0;
            const auto spacing = static_cast<size_t>(std::lround(spacingSeconds(analyses) * sampleRate));
            toSkip = spacing > frames.size() ? spacing - frames.size() : 0;
        }
    }
}

void TuningMeter::Analysis::measure()
{
    // Both windows in one transform: the earlier as the real part, the
    // later as the imaginary part, parted again below.
    for (size_t i = 0; i < length; ++i)
        transformed[i] = {frames[i] * taper[i], frames[i + lag] * taper[i]};
    transform.run(transformed);
    const size_t bins = length / 2 + 1;
    const auto binOf = [&](double hz) { return static_cast<size_t>(hz * static_cast<double>(length) / sampleRate); };
    const size_t first = std::max<size_t>(binOf(kLowestHz), 3);
    const size_t last = std::min(binOf(kHighestHz), bins - 3);
    if (first >= last)
        return;
    double loudest = 0;
    for (size_t k = 0; k < bins; ++k) {
        const std::complex<double> mirrored = std::conj(transformed[(length - k) % length]);
        later[k] = (transformed[k] - mirrored) * std::complex<double>(0, -0.5);
        magnitudes[k] = std::abs(later[k]);
        if (k >= first && k <= last)
            loudest = std::max(loudest, magnitudes[k]);
    }
    // A full-scale sine's peak is a quarter of the window's length.
    const double scale = static_cast<double>(length) / 4;
    if (loudest < kQuietestPeak * scale)
        return;

    for (size_t block = first; block <= last; block += kFloorBins) {
        const size_t end = std::min(block + kFloorBins, last + 1);
        floorScratch.assign(magnitudes.begin() + static_cast<ptrdiff_t>(block),
                            magnitudes.begin() + static_cast<ptrdiff_t>(end));
        auto middle = floorScratch.begin() + static_cast<ptrdiff_t>(floorScratch.size() / 2);
        std::nth_element(floorScratch.begin(), middle, floorScratch.end());
        const double least = std::max(*middle * kPeakOverFloor, loudest * kPeakBelowLoudest);
        for (size_t k = block; k < end; ++k) {
            const double m = magnitudes[k];
            if (m < least || m <= magnitudes[k - 1] || m < magnitudes[k + 1] || m <= magnitudes[k - 2] ||
                m < magnitudes[k + 2])
                continue;
            const std::complex<double> earlier = (transformed[k] + std::conj(transformed[length - k])) * 0.5;
            // How much further than its bin's own frequency the phase turned
            // over the lag, in bins.
            const double expected = 2 * kPi * static_cast<double>(k * lag) / static_cast<double>(length);
            const double turn = principalAngle(std::arg(later[k]) - std::arg(earlier) - expected);
            const double binsOff = turn * static_cast<double>(length) / (2 * kPi * static_cast<double>(lag));
            if (std::abs(binsOff) > kMostBinsOff)
                continue;
            const double frequency = (static_cast<double>(k) + binsOff) * sampleRate / static_cast<double>(length);
            vote(foldedCents(frequency), m / scale);
        }
    }
}

void TuningMeter::Analysis::vote(double cents, double weight)
{
    // Bin i holds the votes around i - 49.5 cents.
    const double place = cents + kCentsPerSemitone / 2.0 - 0.5;
    const double below = std::floor(place);
    const double share = place - below;
    const auto wrap = [](long bin) {
        return static_cast<size_t>(((bin % kCentsPerSemitone) + kCentsPerSemitone) % kCentsPerSemitone);
    };
    const long lower = static_cast<long>(below);
    weights[wrap(lower)] += weight * (1 - share);
    weights[wrap(lower + 1)] += weight * share;
    const size_t nearest = wrap(std::lround(place));
    const double angle = 2 * kPi * cents / kCentsPerSemitone;
    sumCos[nearest] += weight * std::cos(angle);
    sumSin[nearest] += weight * std::sin(angle);
    ++votes;
}

TuningMeter::TuningMeter(uint32_t sampleRate, int channels)
    : analysis_(std::make_unique<Analysis>(sampleRate, std::max(channels, 1)))
{
}

TuningMeter::~TuningMeter() = default;

void TuningMeter::put(const void* bytes, size_t count)
{
    Analysis& a = *analysis_;
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (a.cutBytes > 0) {
        const size_t rest = std::min(a.frameBytes - a.cutBytes, count);
        std::memcpy(a.cut.data() + a.cutBytes, from, rest);
        a.cutBytes += rest;
        from += rest;
        count -= rest;
        if (a.cutBytes < a.frameBytes)
            return;
        int16_t whole[2];
        std::memcpy(whole, a.cut.data(), a.frameBytes);
        float samples[2];
        for (int c = 0; c < a.channels; ++c)
            samples[c] = static_cast<float>(whole[c]) / kSampleFullScale;
        a.take(samples, 1);
        a.cutBytes = 0;
    }
    // Converted a stretch at a time, so that a large piece needs no large
    // buffer.
    constexpr size_t kStretchFrames = 4096;
    while (count >= a.frameBytes) {
        const size_t frames = std::min(count / a.frameBytes, kStretchFrames);
        const size_t samples = frames * static_cast<size_t>(a.channels);
        a.converted.resize(samples);
        a.pcm.resize(samples);
        std::memcpy(a.pcm.data(), from, frames * a.frameBytes);
        samplesToFloat(a.pcm.data(), a.converted.data(), samples);
        a.take(a.converted.data(), frames);
        from += frames * a.frameBytes;
        count -= frames * a.frameBytes;
    }
    std::memcpy(a.cut.data(), from, count);
    a.cutBytes = count;
}

void TuningMeter::putFrames(const float* samples, size_t frames)
{
    analysis_->take(samples, frames);
}

TuningReading TuningMeter::reading() const
{
    const Analysis& a = *analysis_;
    if (a.votes < kFewestVotes)
        return {};
    const auto at = [](long bin) {
        return static_cast<size_t>(((bin % kCentsPerSemitone) + kCentsPerSemitone) % kCentsPerSemitone);
    };
    // The highest region: the bins smoothed with a small triangle, so that a
    // lone loud vote does not outweigh a cluster beside it.
    long highest = 0;
    double highestWeight = -1;
    for (long bin = 0; bin < kCentsPerSemitone; ++bin) {
        double smoothed = 0;
        for (long d = -3; d <= 3; ++d)
            smoothed += static_cast<double>(4 - std::abs(d)) * a.weights[at(bin + d)];
        if (smoothed > highestWeight) {
            highestWeight = smoothed;
            highest = bin;
        }
    }
    double total = 0;
    for (double weight : a.weights)
        total += weight;
    double near = 0, c = 0, s = 0;
    for (long d = -kRegionCents; d <= kRegionCents; ++d) {
        const size_t bin = at(highest + d);
        near += a.weights[bin];
        c += a.sumCos[bin];
        s += a.sumSin[bin];
    }
    if (total <= 0 || near / total < kLeastShare)
        return {};
    const double cents = std::atan2(s, c) * kCentsPerSemitone / (2 * kPi);
    return {true, static_cast<float>(cents)};
}
