// Generated reference signals and measurements for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit samples with their format.
struct PcmAudio {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;
    std::vector<int16_t> samples;  // interleaved frames

    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
    double seconds() const { return sampleRate ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

// A sine tone at the same level on every channel.
PcmAudio makeTone(double frequencyHz, double seconds, int sampleRate, int channels, double amplitude = 0.5);

// A sine sweeping linearly from startHz to endHz.
PcmAudio makeSweep(double startHz, double endHz, double seconds, int sampleRate, int channels,
                   double amplitude = 0.5);

// A beat track: a short decaying low kick (a 60 Hz thump) on every beat,
// which is what a tempo detector following the low-frequency envelope hears.
PcmAudio makeBeatTrack(double bpm, double seconds, int sampleRate, int channels);

// A song in a key, tuned `detuneCents` (-50..+50) off A = 440 Hz: chords of
// harmonic tones (eight harmonics falling as 1/k) over a bass line, four
// chords (the key's I, V, vi, IV) two seconds each, over and over. `key` is
// the tonic in semitones above C (0..11); the notes of the chords lie
// around middle C, the bass two octaves below. Every note starts with a
// short rise and fades a little as it is held, as a played note does. With
// `bpm`, the beat track's kick plays under it on every beat.
PcmAudio makeTunedSong(int key, double detuneCents, double seconds, int sampleRate, int channels,
                       double bpm = 0.0);

// White noise (a fixed seed) at `amplitude` of full scale.
PcmAudio makeNoise(double seconds, int sampleRate, int channels, double amplitude = 0.3);

// Writes a canonical 44-byte-header 16-bit PCM WAV file. Independent of the
// program's own writer so that it can serve as the tests' reference.
void writeWav16(const std::string& path, const PcmAudio& audio);

// Reads a 16-bit PCM WAV file (any chunks around "fmt " and "data").
// Fails the current test (and returns empty audio) when it cannot.
PcmAudio readWav16(const std::string& path);

// The frequency of channel 0 from its zero crossings, interpolated between
// samples; accurate to far better than 1 % for a steady tone of a second.
// Gaps (periods longer than 1.5 times the median one) are left out, so that a
// dropout in a recording does not lower the frequency.
double estimateFrequency(const PcmAudio& audio, size_t firstFrame = 0, size_t frameCount = SIZE_MAX);

// Little-endian fields of a byte image: appended, and read at an offset (0
// when the field would run past the end).
void putU16(std::vector<uint8_t>& out, uint16_t value);
void putU32(std::vector<uint8_t>& out, uint32_t value);
uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset);

// Reads a whole file as bytes; writes bytes to a file.
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
