// Writes the fuzzer's seed WAV files into the folder given as the only
// argument (fuzz/stretch/seeds/stretch_fuzzer): short tones in the layouts
// the reader must handle, and a few the command refuses.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/stretch/WavBytes.h"

namespace {

// Interleaved 16-bit samples, the same value in each channel of a frame, so the result holds
// frames * channels * 2 bytes: 800 stereo frames give 3200.
std::vector<uint8_t> tone(size_t frames, int channels, uint32_t rate)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t s = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(static_cast<uint8_t>(s));
            // Low byte first, as WAV stores samples; the unsigned cast keeps the sign out of the
            // shift, so -2 (0xFFFE) gives FE, then FF.
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    return bytes;
}

bool save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too, and a failure of its
    // last flush counts.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: stretch_fuzz_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    // &= does not short-circuit, so after a failed save the remaining seeds are still written and
    // the exit status becomes 1.
    ok &= save(folder, "mono-8000.wav", WavBytes().pcm(1, 8000, 16).data(tone(400, 1, 8000)).bytes());
    ok &= save(folder, "stereo-44100.wav", WavBytes().pcm(2, 44100, 16).data(tone(800, 2, 44100)).bytes());
    ok &= save(folder, "odd-list-chunk.wav",
               WavBytes().pcm(2, 22050, 16).chunk("LIST", countingBytes(27, 'a')).data(tone(300, 2, 22050)).bytes());
    ok &= save(folder, "fmt-18.wav", WavBytes().format(18, 1, 1, 11025, 16).data(tone(500, 1, 11025)).bytes());
    ok &= save(folder, "fmt-14.wav", WavBytes().format(14, 1, 1, 11025, 16).data(tone(100, 1, 11025)).bytes());
    ok &= save(folder, "eight-bit.wav", WavBytes().pcm(1, 8000, 8).data(countingBytes(300)).bytes());
    ok &= save(folder, "three-channels.wav", WavBytes().pcm(3, 8000, 16).data(tone(200, 3, 8000)).bytes());
    ok &= save(folder, "data-size-0.wav", WavBytes().pcm(2, 44100, 16).data({}).bytes());
    // The tone is 600 bytes (300 mono frames of two bytes), far short of the 100000 given beside
    // it.
    ok &= save(folder, "data-past-end.wav", WavBytes().pcm(1, 500, 16).data(tone(300, 1, 500), 100000).bytes());
    return ok ? 0 : 1;
}
