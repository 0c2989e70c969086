// A synthesized song for the stretch benchmarks: 44.1 kHz stereo 16-bit, a
// slowly moving chord over a low kick at 120 BPM, with a little noise, so
// that the processor's correlation search works as it does on music.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kBenchRate = 44100;
inline constexpr int kBenchChannels = 2;

// Interleaved frames [firstFrame, firstFrame + frames) of the song.
void benchSongFrames(uint64_t firstFrame, size_t frames, int16_t* out);

// Writes seconds of the song as a canonical WAV file, a block at a time (a
// 40-minute file is never held in memory). Exits the program on failure.
void writeBenchSong(const std::string& path, double seconds);

// A fresh private folder for the benchmark's files, removed on destruction.
class BenchFolder {
public:
    BenchFolder();
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};
