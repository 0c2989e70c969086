// What the MP3 save costs next to a plain GStreamer encode of the same file.
//
// The song: 4 minutes of stereo pink noise at 44.1 kHz, 16-bit PCM WAV
// (42 MB; noise keeps the encoder busy in every frame). Each iteration
// encodes it both ways, back to back, into the same folder:
//   program: encodeMp3 on a fresh copy (the teardown deletes its input; the
//            copy is made before the clock starts), graph build, run to end
//            of stream, stop, teardown;
//   plain:   filesrc ! wavparse ! audioconvert ! lamemp3enc ! filesink, the
//            encoder at its defaults, run in this process to end of stream
//            (what gst-launch-1.0 runs, without its start-up).
// The counter "ratio" is program time / plain time over all iterations; the
// target is at most 1.2. "gst_launch_s" is the gst-launch-1.0 program itself
// on the same pipeline, process start included, for reference.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/graphs/BenchSupport.h"
#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"

namespace {

using bench::BenchFolder;
using bench::Clock;
using bench::runPipeline;
using bench::secondsSince;

void EncodeMp3VsPlainGStreamer(benchmark::State& state)
{
    BenchFolder folder("encode", "song.wav", "wavenc");
    resetAppState();
    appState.tempDir = folder.path;
    const std::string programOut = folder.path + "program.mp3";
    const std::string plainOut = folder.path + "plain.mp3";
    const std::string plain = "filesrc location=\"" + folder.song + "\" ! wavparse ! audioconvert ! lamemp3enc ! "
                              "filesink location=\"" + plainOut + "\"";
    double programSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const std::string copy = folder.path + "song1_combined0_qztemp.wav";
        std::filesystem::copy_file(folder.song, copy, std::filesystem::copy_options::overwrite_existing);
        appState.combinedWave = copy;
        appState.compressing = true;

        auto start = Clock::now();
        runPipeline(plain);
        plainSeconds += secondsSince(start);
        start = Clock::now();
        if (encodeMp3(copy, programOut) != 0 || appState.compressing)
            throw std::runtime_error("encodeMp3 failed");
        programSeconds += secondsSince(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["program_s"] = programSeconds / runs;
    state.counters["plain_s"] = plainSeconds / runs;
    state.counters["ratio"] = programSeconds / plainSeconds;
    state.counters["program_MB"] = static_cast<double>(std::filesystem::file_size(programOut)) / (1024.0 * 1024.0);
    state.counters["plain_MB"] = static_cast<double>(std::filesystem::file_size(plainOut)) / (1024.0 * 1024.0);

    const auto start = Clock::now();
    const std::string command = "gst-launch-1.0 -q " + plain + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
        state.counters["gst_launch_s"] = secondsSince(start);
    releaseGraphs();
}

BENCHMARK(EncodeMp3VsPlainGStreamer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
