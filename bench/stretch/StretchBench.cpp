// The stretch command against the bare library: the command may add only
// file I/O and the sample conversion at the library's boundary.
//
// Both benchmarks transpose the same synthesized 4-minute 44.1 kHz stereo
// song by -pitch=2 -tempo=10: once through runStretchCommand, WAV file to WAV
// file, and once straight on SoundTouch with the song already in memory as
// floats. After the run the program prints the ratio of their medians
// (target: at most 1.15 for BM_StretchCommand).
#include <benchmark/benchmark.h>

#include <SoundTouch.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/stretch/BenchSong.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr double kSongSeconds = 240.0;
constexpr unsigned kBlockFrames = 1024;  // as the command: 4096 bytes of stereo 16-bit

struct Song {
    BenchFolder folder;
    std::string wavPath = folder.file("song-4min.wav");
    std::string outPath = folder.file("out.wav");
    std::vector<float> samples;  // interleaved, full scale -1..1

    Song()
    {
        writeBenchSong(wavPath, kSongSeconds);
        const size_t frames = static_cast<size_t>(kSongSeconds * kBenchRate);
        std::vector<int16_t> pcm(frames * kBenchChannels);
        benchSongFrames(0, frames, pcm.data());
        samples.reserve(pcm.size());
        for (int16_t s : pcm)
            samples.push_back(s / 32768.0f);
    }
};

Song& song()
{
    static Song instance;
    return instance;
}

void runCommand(benchmark::State& state, const std::string& outPath)
{
    const Song& s = song();
    const char* arguments[] = {"soundstretch", s.wavPath.c_str(), outPath.c_str(), "-pitch=2", "-tempo=10"};
    runStretchCommand(5, arguments, 1, 0.0f);
    if (!stretchFailureText().empty())
        state.SkipWithError(std::string(stretchFailureText()).c_str());
}

// Each run writes a file that did not exist, as a run does that follows an
// earlier one by more than a moment. The previous run's output is removed
// while the clock is stopped.
void BM_StretchCommand(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(song().outPath.c_str());
        state.ResumeTiming();
        runCommand(state, song().outPath);
    }
}

// Back to back over the same output: ext4 starts writing a file out when it
// is closed after being truncated, and the next run's truncation waits for
// that write. Shown for comparison; the ratio above is taken without it.
void BM_StretchCommandOverwritingAtOnce(benchmark::State& state)
{
    const std::string outPath = song().folder.file("overwritten.wav");
    for (auto _ : state)
        runCommand(state, outPath);
}

void BM_SoundTouchInMemory(benchmark::State& state)
{
    Song& s = song();
    const size_t inFrames = s.samples.size() / kBenchChannels;
    std::vector<float> out(inFrames * kBenchChannels * 2);  // far more than 1/1.1 of the input
    for (auto _ : state) {
        soundtouch::SoundTouch processor;
        processor.setSampleRate(kBenchRate);
        processor.setChannels(kBenchChannels);
        processor.setTempoChange(10);
        processor.setPitchSemiTones(2.0);
        processor.setRateChange(0);
        processor.setSetting(SETTING_USE_QUICKSEEK, 0);
        processor.setSetting(SETTING_USE_AA_FILTER, 1);
        size_t outFrames = 0;
        auto drain = [&] {
            unsigned got;
            do {
                got = processor.receiveSamples(out.data() + outFrames * kBenchChannels, kBlockFrames);
                outFrames += got;
            } while (got > 0);
        };
        for (size_t frame = 0; frame < inFrames; frame += kBlockFrames) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(kBlockFrames, inFrames - frame));
            processor.putSamples(s.samples.data() + frame * kBenchChannels, n);
            drain();
        }
        processor.flush();
        drain();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        state.counters["out_frames"] = static_cast<double>(outFrames);
    }
}

// Repetitions, reported by their median, smooth out a machine shared with
// other work; main() interleaves the two benchmarks' repetitions.
BENCHMARK(BM_StretchCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_SoundTouchInMemory)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_StretchCommandOverwritingAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Keeps the medians while printing as usual.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    // Interleaved repetitions, so that a burst of other work on the machine
    // falls on both benchmarks alike (a later argument can turn it off).
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    song();  // synthesized before any timing
    MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto library = reporter.medians.find("BM_SoundTouchInMemory");
    if (library == reporter.medians.end())
        return 0;
    std::printf("\nAgainst SoundTouch in memory, 4-minute song, -pitch=2 -tempo=10 (medians):\n");
    for (const char* name : {"BM_StretchCommand", "BM_StretchCommandOverwritingAtOnce"}) {
        const auto command = reporter.medians.find(name);
        if (command == reporter.medians.end())
            continue;
        std::printf("  %-36s real time ratio %.3f, CPU time ratio %.3f\n", name,
                    command->second.first / library->second.first, command->second.second / library->second.second);
    }
    std::printf("  target for BM_StretchCommand: at most 1.15\n");
    return 0;
}
