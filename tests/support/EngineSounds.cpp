#include "tests/support/EngineSounds.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

size_t frameAt(const std::vector<float>& sound, double seconds)
{
    return std::min(sound.size(), size_t(std::max(0.0, seconds) * kSoundRate));
}

// A four-term Blackman-Harris window: its side lobes lie 92 dB down, so a
// strong harmonic does not leak into its neighbours' measures.
double window(size_t i, size_t n)
{
    const double x = 2.0 * kPi * double(i) / double(n - 1);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// The windowed spectrum's magnitude at `hz`, scaled to a sine's amplitude.
double windowedAmplitude(const std::vector<float>& sound, size_t from, size_t to, double hz)
{
    const size_t n = to - from;
    std::complex<double> sum = 0;
    double weights = 0;
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / kSoundRate);
    std::complex<double> turn = 1;
    for (size_t i = 0; i < n; ++i) {
        const double w = window(i, n);
        sum += w * double(sound[from + i]) * turn;
        weights += w;
        turn *= step;
        if ((i & 1023) == 1023)
            turn /= std::abs(turn);  // keeps the rotation on the unit circle
    }
    return 2.0 * std::abs(sum) / weights;
}

}  // namespace

std::vector<float> toneSound(double hz, double amplitude, double seconds)
{
    std::vector<float> sound(size_t(seconds * kSoundRate));
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = float(amplitude * std::sin(2.0 * kPi * hz * double(i) / kSoundRate));
    return sound;
}

double vowelEnvelope(double hz)
{
    struct Formant {
        double hz, bandwidth, gain;
    };
    static const Formant formants[] = {{700, 110, 1.0}, {1220, 120, 0.6}, {2600, 160, 0.25}};
    double level = 0.02 / (1.0 + hz / 1000.0);  // the floor between formants, falling with frequency
    for (const Formant& f : formants) {
        const double d = (hz - f.hz) / (f.bandwidth / 2);
        level += f.gain / std::sqrt(1.0 + d * d);
    }
    return level;
}

std::vector<float> vowelSound(double f0, double seconds)
{
    std::vector<float> sound(size_t(seconds * kSoundRate));
    std::vector<double> levels, phases;
    for (int k = 1; k * f0 < 8000.0; ++k) {
        levels.push_back(vowelEnvelope(k * f0));
        phases.push_back(std::fmod(k * k * 0.7, 2 * kPi));  // fixed, spread phases: no single sharp peak
    }
    double top = 0;
    std::vector<double> mixed(sound.size());
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = double(i) / kSoundRate;
        double v = 0;
        for (size_t k = 0; k < levels.size(); ++k)
            v += levels[k] * std::sin(2 * kPi * f0 * double(k + 1) * t + phases[k]);
        mixed[i] = v;
        top = std::max(top, std::abs(v));
    }
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = float(0.5 * mixed[i] / top);
    return sound;
}

std::vector<float> clickSound(double period, double seconds)
{
    std::vector<float> sound(size_t(seconds * kSoundRate));
    uint32_t noise = 12345;
    for (double at = period / 2; at < seconds; at += period) {
        const size_t start = size_t(at * kSoundRate);
        for (size_t i = 0; i < size_t(0.008 * kSoundRate) && start + i < sound.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
            sound[start + i] = float(0.8 * white * std::exp(-double(i) / (0.001 * kSoundRate)));
        }
    }
    return sound;
}

double strongestFrequency(const std::vector<float>& sound, double from, double to, double guess, double within)
{
    const size_t a = frameAt(sound, from), b = frameAt(sound, to);
    // A coarse scan finds the peak's lobe, a golden-section search its top.
    double best = guess, bestLevel = -1;
    for (double hz = guess - within; hz <= guess + within; hz += 0.25) {
        const double level = windowedAmplitude(sound, a, b, hz);
        if (level > bestLevel) {
            bestLevel = level;
            best = hz;
        }
    }
    double low = best - 0.5, high = best + 0.5;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 30; ++i) {
        const double x1 = high - golden * (high - low), x2 = low + golden * (high - low);
        if (windowedAmplitude(sound, a, b, x1) > windowedAmplitude(sound, a, b, x2))
            high = x2;
        else
            low = x1;
    }
    return (low + high) / 2;
}

double amplitudeAt(const std::vector<float>& sound, double from, double to, double hz)
{
    return windowedAmplitude(sound, frameAt(sound, from), frameAt(sound, to), hz);
}

double thdPlusNoiseDb(const std::vector<float>& sound, double from, double to, double hz)
{
    const size_t a = frameAt(sound, from), b = frameAt(sound, to);
    // Least squares for c, s and d in c cos + s sin + d: the sums of the
    // normal equations.
    double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n = 0, yc = 0, ys = 0, y1 = 0, yy = 0;
    for (size_t i = a; i < b; ++i) {
        const double phase = 2 * kPi * hz * double(i) / kSoundRate;
        const double c = std::cos(phase), s = std::sin(phase), y = sound[i];
        cc += c * c, ss += s * s, cs += c * s, c1 += c, s1 += s, n += 1;
        yc += y * c, ys += y * s, y1 += y, yy += y * y;
    }
    // Solves the 3 x 3 system by Cramer's rule.
    const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, n}};
    const double r[3] = {yc, ys, y1};
    auto det = [](const double x[3][3]) {
        return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) - x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
               x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det(mk) / d;
    }
    double residual = 0;
    for (size_t i = a; i < b; ++i) {
        const double phase = 2 * kPi * hz * double(i) / kSoundRate;
        const double e = sound[i] - (coef[0] * std::cos(phase) + coef[1] * std::sin(phase) + coef[2]);
        residual += e * e;
    }
    return 10.0 * std::log10(std::max(residual, 1e-30) / std::max(yy, 1e-30));
}

int doubledClicks(const std::vector<float>& sound, double period)
{
    // The level of every millisecond, and in the half period around each
    // click the hits in it: peaks of at least an eighth of the loudest, each
    // parted from the one before by a dip of 6 dB under the smaller.
    const size_t frame = size_t(0.001 * kSoundRate);
    std::vector<double> level(sound.size() / frame);
    for (size_t f = 0; f < level.size(); ++f) {
        double sum = 0;
        for (size_t i = 0; i < frame; ++i)
            sum += double(sound[f * frame + i]) * sound[f * frame + i];
        level[f] = std::sqrt(sum / double(frame));
    }
    int doubled = 0;
    const double lengthSeconds = double(sound.size()) / kSoundRate;
    for (double at = period / 2; at + period / 2 < lengthSeconds; at += period) {
        const size_t a = size_t((at - period / 4) * 1000), b = std::min(level.size(), size_t((at + period / 4) * 1000));
        double loudest = 0;
        for (size_t f = a; f < b; ++f)
            loudest = std::max(loudest, level[f]);
        if (loudest <= 0)
            continue;
        // A hit starts where the level rises above an eighth of the loudest
        // and twice the lowest since the last hit, and lasts until it falls
        // to half of its peak.
        int hits = 0;
        bool inHit = false;
        double peak = 0, dip = 0;
        for (size_t f = a; f < b; ++f) {
            const double v = level[f];
            if (inHit) {
                peak = std::max(peak, v);
                if (v < peak / 2) {
                    inHit = false;
                    dip = v;
                }
            } else if (v >= loudest / 8 && (hits == 0 || v >= 2 * dip)) {
                ++hits;
                inHit = true;
                peak = v;
            } else {
                dip = std::min(dip, v);
            }
        }
        if (hits > 1)
            ++doubled;
    }
    return doubled;
}

double envelopeErrorDb(const std::vector<float>& sound, double from, double to, double f0)
{
    std::vector<double> differences;
    for (int k = 1; k * f0 <= 4000.0; ++k) {
        const double hz = k * f0;
        if (hz < 300.0)
            continue;
        const double heard = amplitudeAt(sound, from, to, hz);
        differences.push_back(20.0 * std::log10(std::max(heard, 1e-9) / vowelEnvelope(hz)));
    }
    if (differences.empty())
        return 0;
    double mean = 0;
    for (double d : differences)
        mean += d;
    mean /= double(differences.size());
    double sum = 0;
    for (double d : differences)
        sum += (d - mean) * (d - mean);
    return std::sqrt(sum / double(differences.size()));
}

double centsBetween(double reference, double hz)
{
    return 1200.0 * std::log2(hz / reference);
}
