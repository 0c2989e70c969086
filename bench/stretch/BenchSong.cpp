/*
 * Synthesizes a repeatable stereo song from frame numbers, writes it as a WAV file and provides
 * the temporary folder for such files. writeBenchSong writes a 44-byte header, then has
 * benchSongFrames fill one reused block after another. Failing to create or write something ends
 * the process with status 2.
 */
#include "bench/stretch/BenchSong.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "stretch benchmark: %s\n", what.c_str());
    std::exit(2);
}

int16_t clampSample(double v)
{
    const double scaled = std::lround(v * 32767.0);
    return static_cast<int16_t>(scaled > 32767 ? 32767 : (scaled < -32768 ? -32768 : scaled));
}

void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void benchSongFrames(uint64_t firstFrame, size_t frames, int16_t* out)
{
    // Seeded from firstFrame, so equal calls give equal noise; setting the low bit keeps the seed
    // nonzero, as at frame 0, where it is 1.
    uint32_t noise = static_cast<uint32_t>(firstFrame * 2654435761u) | 1u;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstFrame + i) / kBenchRate;
        // A chord whose root walks through four steps every 8 seconds.
        const double root = 196.0 * std::pow(2.0, (static_cast<int>(t / 2.0) % 4) / 12.0);
        double v = 0.18 * std::sin(2 * kPi * root * t) + 0.12 * std::sin(2 * kPi * root * 1.26 * t) +
                   0.10 * std::sin(2 * kPi * root * 1.5 * t);
        // The 60 Hz burst stops 0.25 s into each beat, after exactly 15 cycles, so its sine is
        // back at zero and the cut makes no click.
        const double sinceBeat = std::fmod(t, 0.5);
        if (sinceBeat < 0.25)
            v += 0.4 * std::exp(-sinceBeat / 0.06) * std::sin(2 * kPi * 60.0 * sinceBeat);
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, become -1 to just under 1 before scaling.
        v += 0.01 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
        out[2 * i] = clampSample(v);
        out[2 * i + 1] = clampSample(0.9 * v);
    }
}

void writeBenchSong(const std::string& path, double seconds)
{
    const uint64_t frames = static_cast<uint64_t>(seconds * kBenchRate);
    const uint32_t dataBytes = static_cast<uint32_t>(frames * kBenchChannels * 2);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        fail("cannot create " + path);
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1,   0,   kBenchChannels, 0};
    // The RIFF size omits the first 8 bytes: 44 - 8 = 36, plus the samples.
    putU32(header + 4, dataBytes + 36);
    putU32(header + 24, kBenchRate);
    putU32(header + 28, kBenchRate * kBenchChannels * 2);
    header[32] = kBenchChannels * 2;
    header[34] = 16;
    std::memcpy(header + 36, "data", 4);
    putU32(header + 40, dataBytes);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;

    std::vector<int16_t> block(65536 * kBenchChannels);
    for (uint64_t done = 0; ok && done < frames;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(65536, frames - done));
        benchSongFrames(done, n, block.data());
        ok = std::fwrite(block.data(), 2 * kBenchChannels, n, file) == n;
        done += n;
    }
    // Closes even after a failed write; buffered samples may fail only at this point.
    if (std::fclose(file) != 0 || !ok)
        fail("cannot write " + path);
}

BenchFolder::BenchFolder()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/cantorelle-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make a folder from " + pattern);
    path_ = pattern + "/";
}

BenchFolder::~BenchFolder()
{
    // The error_code overload keeps filesystem errors from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
