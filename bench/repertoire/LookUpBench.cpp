// What a load spends on the song memory before the first sound: naming the
// decoded song (its length and a digest of its first seconds, read from the
// decoded 4-minute track) and looking that name up among 10,000 remembered
// songs; or, before the song decodes, looking its file's path up. Target:
// each look-up at most 5 ms.
//
//   build/bench/repertoire/repertoire_LookUpBench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "repertoire/SongMemory.h"
#include "stretch/WaveFile.h"

namespace {

constexpr int kRememberedSongs = 10'000;

struct Scratch {
    std::string folder;
    std::string song;
    std::string songKey;

    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/cantorelle-lookup-XXXXXX";
        folder = std::string(mkdtemp(pattern.data())) + "/";
        song = folder + "song.wav";
        // A 4-minute stereo track as a load decodes it: a chord that moves.
        WaveWriter writer(song, 44100, 16, 2);
        std::vector<int16_t> block(4410 * 2);
        for (int b = 0; b < 240 * 10; ++b) {
            for (int i = 0; i < 4410; ++i) {
                const double t = (b * 4410.0 + i) / 44100.0;
                const double v = 0.3 * std::sin(2 * M_PI * (220 + b % 7) * t) + 0.2 * std::sin(2 * M_PI * 331 * t);
                block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = int16_t(v * 32767);
            }
            writer.writeBytes(block.data(), block.size() * sizeof(int16_t));
        }
        writer.close();
        songKey = songKeyOfWave(song);

        SongMemory memory(folder);
        for (int i = 0; i < kRememberedSongs; ++i) {
            RememberedSong remembered;
            remembered.key = "44100:2:" + std::to_string(10'000'000 + i) + ":" + std::to_string(i * 7919);
            remembered.name = "Song " + std::to_string(i);
            remembered.path = "/music/song " + std::to_string(i) + ".mp3";
            remembered.values.markers = {10'000'000, 20'000'000};
            remembered.practisedAt = i;
            memory.keep(remembered);
        }
        RememberedSong ours;
        ours.key = songKey;
        ours.name = "The song";
        ours.path = song;
        ours.practisedAt = kRememberedSongs / 2;
        memory.keep(ours);
    }
    ~Scratch() { std::filesystem::remove_all(folder); }
};

Scratch& scratch()
{
    static Scratch made;
    return made;
}

// The digest of the decoded track's first seconds.
void SongKeyOfDecodedTrack(benchmark::State& state)
{
    const std::string& song = scratch().song;
    for (auto _ : state)
        benchmark::DoNotOptimize(songKeyOfWave(song));
    state.SetLabel("4-minute 44.1 kHz stereo track");
}
BENCHMARK(SongKeyOfDecodedTrack)->Unit(benchmark::kMillisecond);

// Times `lookUp` on the memory the window keeps open, which must find the
// song each time.
template <typename LookUp>
void timeLookUp(benchmark::State& state, LookUp lookUp)
{
    SongMemory memory(scratch().folder);
    for (auto _ : state) {
        auto found = lookUp(memory);
        if (!found)
            state.SkipWithError("the song was not found");
        benchmark::DoNotOptimize(found);
    }
}

// Its memory among 10,000 songs.
void RecallAmongTenThousandSongs(benchmark::State& state)
{
    timeLookUp(state, [](SongMemory& memory) { return memory.recall(scratch().songKey); });
}
BENCHMARK(RecallAmongTenThousandSongs)->Unit(benchmark::kMillisecond);

// The whole look-up a load makes: the key, then the memory.
void LookUpAtLoad(benchmark::State& state)
{
    timeLookUp(state, [](SongMemory& memory) { return memory.recall(songKeyOfWave(scratch().song)); });
    state.counters["target_ms"] = 5;
}
BENCHMARK(LookUpAtLoad)->Unit(benchmark::kMillisecond);

// The look-up a load makes while its song still decodes (the length its
// file declares, the first seconds written): whether any song of about that
// length is remembered, then the song by its first seconds and the nearest
// length, among 10,000 songs of the same rate and channels.
void LookUpWhileDecoding(benchmark::State& state)
{
    SongMemory memory(scratch().folder);
    WaveReader track(scratch().song);
    const size_t wanted = size_t(kSongKeySeconds * track.sampleRate()) * size_t(track.frameBytes());
    std::vector<char> first(wanted);
    first.resize(track.readBytes(first.data(), wanted));
    const uint64_t declared = track.dataBytes() / uint32_t(track.frameBytes()) + 1152;  // an MP3's padding, say
    for (auto _ : state) {
        if (!memory.holdsSongNearLength(track.sampleRate(), track.channelCount(), declared))
            state.SkipWithError("no song of about that length");
        auto found = memory.recallNearLength(
            songKeyOf(declared, track.sampleRate(), track.channelCount(), first.data(), first.size()));
        if (!found)
            state.SkipWithError("the song was not found");
        benchmark::DoNotOptimize(found);
    }
    state.counters["target_ms"] = 5;
}
BENCHMARK(LookUpWhileDecoding)->Unit(benchmark::kMillisecond);

// The look-up a load makes before its song decodes at all: the song last
// practised from the chosen file's path, among 10,000 songs.
void LookUpByFile(benchmark::State& state)
{
    timeLookUp(state, [](SongMemory& memory) { return memory.recallByPath(scratch().song); });
    state.counters["target_ms"] = 5;
}
BENCHMARK(LookUpByFile)->Unit(benchmark::kMillisecond);

// Opening the memory of 10,000 songs, as the window does once at start.
void OpenTheMemory(benchmark::State& state)
{
    for (auto _ : state) {
        SongMemory memory(scratch().folder);
        benchmark::DoNotOptimize(memory.isOpen());
    }
}
BENCHMARK(OpenTheMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
