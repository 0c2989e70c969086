// What a song decode costs next to a plain GStreamer decode of the same file.
//
// The song: 4 minutes of stereo pink noise at 44.1 kHz, encoded once at
// 192 kbit/s constant bit rate (a typical song file; noise keeps every
// frame busy). Each iteration decodes it both ways, back to back:
//   program: decodeSong (tags, WMA check, graph build, run) and the wait for
//            the completion event, drain, stop and empty, as a load does;
//   plain:   filesrc ! decodebin ! audioconvert ! S16LE ! wavenc ! filesink,
//            run to end of stream.
// Both write a 16-bit PCM WAV file of the whole song to the same folder.
// The counter "ratio" is program time / plain time over all iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/graphs/BenchSupport.h"
#include "core/AppState.h"
#include "graphs/GraphEventWaiter.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"

namespace {

using bench::BenchFolder;
using bench::Clock;
using bench::runPipeline;

void decodeAsALoad(const std::string& song)
{
    GraphEventWaiter waiter;
    appState.loadingSong = false;
    if (decodeSong(song) != 0 || !appState.loadingSong)
        throw std::runtime_error("decode did not start");
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    bool done = false;
    while (!done && Clock::now() < deadline) {
        std::optional<GraphEventMessage> event = waiter.wait(std::chrono::milliseconds(500));
        if (!event || !isCurrentGraphEvent(*event))
            continue;
        GraphEvents events = drainGraphEvents(appState.decodeGraph);
        if (events.error)
            throw std::runtime_error("decode failed: " + events.errorText);
        done = events.complete;
    }
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    if (!done)
        throw std::runtime_error("decode did not complete");
}

void DecodeSongVsPlainGStreamer(benchmark::State& state)
{
    BenchFolder folder("decode", "song.mp3", "lamemp3enc target=bitrate cbr=true bitrate=192");
    resetAppState();
    appState.tempDir = folder.path;
    appState.dataDir = folder.path + "data/";
    appState.songName = "song";
    if (createStartupGraphs() != 0) {
        state.SkipWithError("no GStreamer");
        return;
    }
    const std::string plainOut = folder.path + "plain.wav";
    const std::string plain = "filesrc location=\"" + folder.song +
                              "\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! "
                              "filesink location=\"" + plainOut + "\"";
    double programSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        runPipeline(plain);
        auto middle = Clock::now();
        decodeAsALoad(folder.song);
        auto end = Clock::now();
        plainSeconds += std::chrono::duration<double>(middle - start).count();
        programSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["program_s"] = programSeconds / runs;
    state.counters["plain_s"] = plainSeconds / runs;
    state.counters["ratio"] = programSeconds / plainSeconds;
    state.counters["output_MB"] =
        static_cast<double>(std::filesystem::file_size(appState.originalWave)) / (1024.0 * 1024.0);
    releaseGraphs();
}

BENCHMARK(DecodeSongVsPlainGStreamer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
