/*
 * Builds test audio from formulas, stores it as WAV bytes and measures it again. The generators
 * compute values around full scale +-1, turn them into clamped 16-bit samples and repeat each
 * frame's value on every channel, except the noise, which draws a new value per sample. The WAV
 * writer and reader share the little-endian helpers further down, which work on a byte vector held
 * in memory, so the file itself is read or written in one go. Nothing is kept between calls, so
 * equal arguments give equal samples.
 */
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;

int16_t toSample(double value)
{
    // Scales by 32767, so +1.0 gives 32767 and -1.0 gives -32767. The clamp matters for sums that
    // pass full scale: 1.2 becomes 39320 and is held at 32767, where a bare cast would wrap to a
    // negative sample.
    double scaled = std::lround(value * 32767.0);
    if (scaled > 32767)
        scaled = 32767;
    if (scaled < -32768)
        scaled = -32768;
    return static_cast<int16_t>(scaled);
}

// The beat track's kick `sinceBeat` seconds after its start: a 60 Hz thump
// decaying with a 60 ms time constant, cut after 250 ms.
double kickAt(double sinceBeat)
{
    // The cut falls after 60 * 0.25 = 15 whole cycles, where the sine is back at zero, so the kick
    // ends without a step.
    return sinceBeat < 0.25 ? 0.8 * std::exp(-sinceBeat / 0.06) * std::sin(2 * kPi * 60.0 * sinceBeat) : 0.0;
}

// One channel's samples (full scale +-1) on every channel.
PcmAudio onEveryChannel(const std::vector<double>& mono, int sampleRate, int channels)
{
    PcmAudio audio{sampleRate, channels, 16, {}};
    audio.samples.reserve(mono.size() * static_cast<size_t>(channels));
    for (double value : mono) {
        const int16_t s = toSample(value);
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(s);
    }
    return audio;
}

}  // namespace

PcmAudio makeTone(double frequencyHz, double seconds, int sampleRate, int channels, double amplitude)
{
    PcmAudio audio{sampleRate, channels, 16, {}};
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    audio.samples.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const int16_t s = toSample(amplitude * std::sin(2 * kPi * frequencyHz * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(s);
    }
    return audio;
}

PcmAudio makeSweep(double startHz, double endHz, double seconds, int sampleRate, int channels, double amplitude)
{
    PcmAudio audio{sampleRate, channels, 16, {}};
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    const double k = (endHz - startHz) / seconds;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The phase is the integral of the frequency startHz + k * t, hence the 0.5. Without it, a
        // sweep from 100 to 1000 Hz would end at 1900 Hz.
        const int16_t s = toSample(amplitude * std::sin(2 * kPi * (startHz * t + 0.5 * k * t * t)));
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(s);
    }
    return audio;
}

PcmAudio makeBeatTrack(double bpm, double seconds, int sampleRate, int channels)
{
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    std::vector<double> mono(frames);
    // The remainder is the time since the last beat: at 120 bpm it restarts every 0.5 s. Above 240
    // bpm the next kick starts before the previous one has run its 250 ms.
    for (size_t i = 0; i < frames; ++i)
        mono[i] = kickAt(std::fmod(static_cast<double>(i) / sampleRate, 60.0 / bpm));
    return onEveryChannel(mono, sampleRate, channels);
}

PcmAudio makeTunedSong(int key, double detuneCents, double seconds, int sampleRate, int channels, double bpm)
{
    // Semitones above the tonic: the chords' notes (from the tonic below
    // middle C) and the bass's root.
    struct Chord {
        int notes[3];
        int bass;
    };
    // With key 0 the first chord is notes 60, 64 and 67 over bass note 36, as the bass is lowered
    // by a further 12 below.
    constexpr Chord kChords[] = {{{12, 16, 19}, 0}, {{11, 14, 19}, 7}, {{12, 16, 21}, 9}, {{12, 17, 21}, 5}};
    constexpr double kChordSeconds = 2.0;
    constexpr int kHarmonics = 8;
    const int tonic = 48 + key;  // MIDI note number: C3 and up
    const auto frequencyOf = [detuneCents](int note) {
        // Note 69 is 440 Hz and 12 semitones or 1200 cents double the frequency, so note 60
        // without detuning is about 261.6 Hz.
        return 440.0 * std::pow(2.0, (note - 69) / 12.0 + detuneCents / 1200.0);
    };
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    std::vector<double> mixed(frames, 0.0);
    const size_t chordFrames = static_cast<size_t>(kChordSeconds * sampleRate);
    for (size_t start = 0, index = 0; start < frames; start += chordFrames, ++index) {
        const Chord& chord = kChords[index % 4];
        // The last chord is cut short when the song's length is no multiple of two seconds.
        const size_t end = std::min(frames, start + chordFrames);
        std::vector<int> notes(chord.notes, chord.notes + 3);
        notes.push_back(chord.bass - 12);
        for (size_t n = 0; n < notes.size(); ++n) {
            const double f0 = frequencyOf(tonic + notes[n]);
            // Index 3 is the bass, appended after the three chord notes, and it plays louder than
            // each of them.
            const double level = n == 3 ? 0.16 : 0.1;
            for (int h = 1; h <= kHarmonics; ++h) {
                const double f = f0 * h;
                // Harmonics from half the sample rate up would fold back as false lower tones.
                // Later ones are higher still, so the loop can stop here.
                if (f >= sampleRate / 2.0)
                    break;
                const double phase = 0.7 * h + 1.3 * static_cast<double>(n);
                for (size_t i = start; i < end; ++i) {
                    const double t = static_cast<double>(i - start) / sampleRate;
                    // Rises over 10 ms from silence, which hides the jump that the non-zero start
                    // phases would cause, then decays to about half by the end of the two seconds.
                    const double envelope = std::min(1.0, t / 0.01) * std::exp(-t / 3.0);
                    mixed[i] += level / h * envelope * std::sin(2 * kPi * f * t + phase);
                }
            }
        }
    }
    // Testing bpm in the condition skips the loop for the default 0, so 60.0 / bpm is not reached
    // with it.
    for (size_t i = 0; bpm > 0 && i < frames; ++i)
        mixed[i] += kickAt(std::fmod(static_cast<double>(i) / sampleRate, 60.0 / bpm));
    return onEveryChannel(mixed, sampleRate, channels);
}

PcmAudio makeNoise(double seconds, int sampleRate, int channels, double amplitude)
{
    PcmAudio audio{sampleRate, channels, 16, {}};
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    uint32_t state = 12345;
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The top 24 bits
        // are used: 0 maps to -1.0, 8388608 to 0.0, and the largest value to just under 1.0.
        state = state * 1664525u + 1013904223u;
        audio.samples.push_back(toSample(amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0)));
    }
    return audio;
}

void writeWav16(const std::string& path, const PcmAudio& audio)
{
    const uint32_t dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
    const uint16_t blockAlign = static_cast<uint16_t>(audio.channels * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36 plus the data. 100 samples
    // give 200 data bytes, a size of 236 and a file of 244 bytes.
    putU32(out, dataBytes + 36);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, static_cast<uint16_t>(audio.channels));
    putU32(out, static_cast<uint32_t>(audio.sampleRate));
    putU32(out, static_cast<uint32_t>(audio.sampleRate) * blockAlign);
    putU16(out, blockAlign);
    putU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, dataBytes);
    for (int16_t s : audio.samples)
        putU16(out, static_cast<uint16_t>(s));
    writeFileBytes(path, out);
}

PcmAudio readWav16(const std::string& path)
{
    PcmAudio audio;
    const std::vector<uint8_t> bytes = readFileBytes(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is not a RIFF WAVE file";
        return audio;
    }
    size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = u32At(bytes, pos + 4);
        const size_t body = pos + 8;
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16 && pos + 8 + 16 <= bytes.size()) {
            audio.channels = u16At(bytes, body + 2);
            audio.sampleRate = static_cast<int>(u32At(bytes, body + 4));
            audio.bitsPerSample = u16At(bytes, body + 14);
            haveFormat = true;
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            if (!haveFormat || audio.bitsPerSample != 16) {
                ADD_FAILURE() << path << ": no 16-bit format before the data chunk";
                return audio;
            }
            // A data size larger than the file is cut to the bytes present, and the halving below
            // drops an odd last byte. The loop condition keeps this subtraction from wrapping.
            const size_t available = std::min<size_t>(size, bytes.size() - pos - 8);
            audio.samples.resize(available / 2);
            for (size_t i = 0; i < audio.samples.size(); ++i)
                audio.samples[i] = static_cast<int16_t>(u16At(bytes, body + 2 * i));
            return audio;
        }
        // Chunks are padded to an even length that the size field does not count: a 5-byte body
        // moves the position by 14.
        pos += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return audio;
}

double estimateFrequency(const PcmAudio& audio, size_t firstFrame, size_t frameCount)
{
    const size_t ch = static_cast<size_t>(audio.channels);
    // SIZE_MAX means up to the end; adding firstFrame to it would wrap round to a small number.
    const size_t end = std::min(audio.frames(), frameCount == SIZE_MAX ? SIZE_MAX : firstFrame + frameCount);
    std::vector<double> crossings;  // upward crossings only: one per period
    for (size_t i = firstFrame + 1; i < end; ++i) {
        const double a = audio.samples[(i - 1) * ch], b = audio.samples[i * ch];
        // The line between the two samples is solved for zero: -100 at frame 7 and 300 at frame 8
        // cross at 7.25. The strict a < 0 keeps the divisor positive.
        if (a < 0 && b >= 0)
            crossings.push_back((i - 1) + (-a) / (b - a));
    }
    if (crossings.size() < 2)
        return 0.0;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // With a median period of 100 frames the limit is 150, so a gap of 850 is left out. The median
    // itself always passes, so at least one period is counted.
    const double longest = 1.5 * sorted[sorted.size() / 2];
    // A recording may have a dropout (the sound server starved under load):
    // the one long "period" around such a gap is not part of the tone.
    double span = 0;
    size_t counted = 0;
    for (double period : periods) {
        if (period <= longest) {
            span += period;
            ++counted;
        }
    }
    // The inverse of the mean period: 440 periods over 44100 frames at 44100 Hz give 440 Hz.
    return counted * audio.sampleRate / span;
}

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 2 > bytes.size())
        return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach
    // its sign bit.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, which readWav16 then reports as no RIFF
    // file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
