// Seeking in the playing OriginalTrack, and how far the positions the clock
// shows are from the audio actually heard.
//
// Needs the test sound server: `eval "$(bash scripts/pulse.sh start)"`. The
// track is a 20 s sweep rising linearly from 200 Hz to 4200 Hz (200 Hz per
// second), so the frequency of any stretch of recorded audio tells its
// place in the track. What the null sink plays is recorded from its monitor
// with parec; a low-latency stream that plays nothing keeps the sink running,
// as a real output is (an idle null sink renders in 2 s blocks).
//
// SeekWhilePlaying: each iteration seeks the playing track to another place
//   (absolute, stop position untouched). "seek_ms" is the time the seek call
//   takes (it returns once the pipeline has settled at the new place);
//   "position_ms" the time until the position query reports the new place.
// HeardAgainstPosition: each iteration plays from 2 s, seeks to 12 s while
//   recording, and stops. "seek_error_ms" is where the first audio heard
//   after the jump lies in the track minus the seek's target;
//   "position_error_ms" is the position reported just before the stop minus
//   the place of the last audio heard (what the clock shows ahead of the
//   sound, positive when ahead).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/TrackPlayback.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr double kSweepStartHz = 200.0;
constexpr double kSweepHzPerSecond = 200.0;
constexpr double kSweepSeconds = 20.0;

void sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Starts a program; `input`, when not -1, becomes its standard input.
pid_t spawn(std::vector<const char*> arguments, int input, const char* output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    arguments.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, const_cast<char**>(arguments.data()), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGINT);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Channel 0 of a raw 16-bit stereo recording.
std::vector<int16_t> readLeftChannel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (bytes[at + 1] << 8)));
    return left;
}

// Frequency from upward zero crossings over [first, first + count).
double frequencyAt(const std::vector<int16_t>& samples, size_t first, size_t count)
{
    double firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (size_t i = first + 1; i < std::min(samples.size(), first + count); ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a < 0 && b >= 0) {
            const double at = (i - 1) + (-a) / (b - a);
            if (firstCrossing < 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (lastCrossing - firstCrossing);
}

double sweepSecondsAt(double frequencyHz)
{
    return (frequencyHz - kSweepStartHz) / kSweepHzPerSecond;
}

struct SoundBench {
    SoundBench()
    {
        if (!initGraphLibrary() || createStartupGraphs() != 0)
            throw std::runtime_error("no GStreamer");
        char pattern[] = "/var/tmp/cantorelle-seek-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        folder = std::string(pattern) + "/";
        track = folder + "sweep_qztemp.wav";
        writeSweep();
        // Fed from a pipe never written to: the starved stream keeps the
        // sink running, and ends with this process however it ends.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        keeper = spawn({"pacat", "--playback", "--device=cantorelle_null", "--format=s16le", "--rate=44100",
                        "--channels=2", "--latency-msec=10", "--raw"},
                       ends[0], nullptr);
        close(ends[0]);
        keeperInput = ends[1];
        sleepMs(2500);  // the idle sink's last 2 s block ends
        if (buildOriginalPlayback(track) != 0)
            throw std::runtime_error("track not built");
    }
    ~SoundBench()
    {
        stopOriginalGraph();
        close(keeperInput);
        endProcess(keeper);
        releaseGraphs();
        std::filesystem::remove_all(folder);
    }
    void writeSweep()
    {
        const uint32_t frames = static_cast<uint32_t>(kSweepSeconds * kRate);
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double phase = 2 * M_PI * (kSweepStartHz * t + 0.5 * kSweepHzPerSecond * t * t);
            const auto s = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(phase)));
            samples.push_back(s);
            samples.push_back(s);
        }
        std::ofstream out(track, std::ios::binary);
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t dataBytes = frames * 4;
        out.write("RIFF", 4);
        put32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(2);
        put32(kRate);
        put32(kRate * 4);
        put16(4);
        put16(16);
        out.write("data", 4);
        put32(dataBytes);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
    }
    std::string folder, track;
    pid_t keeper = -1;
    int keeperInput = -1;
};

ReferenceTime position()
{
    ReferenceTime current = -1, stop = -1;
    return originalPositions(current, stop) ? current : -1;
}

void SeekWhilePlaying(benchmark::State& state)
{
    SoundBench bench;
    runOriginalGraph();
    sleepMs(500);
    const ReferenceTime targets[] = {15, 3, 11, 7, 17, 1, 9, 13};
    double seekMs = 0, positionMs = 0;
    int index = 0;
    for (auto _ : state) {
        const ReferenceTime target = targets[index++ % 8] * kReferenceTimePerSecond;
        const auto start = Clock::now();
        if (seekOriginalGraph(target) != 0)
            throw std::runtime_error("seek refused");
        const auto settled = Clock::now();
        while (position() < target && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::yield();
        const auto moving = Clock::now();
        const double seconds = std::chrono::duration<double>(settled - start).count();
        state.SetIterationTime(seconds);
        seekMs += seconds * 1000;
        positionMs += std::chrono::duration<double, std::milli>(moving - start).count();
        sleepMs(300);
    }
    state.counters["seek_ms"] = seekMs / static_cast<double>(state.iterations());
    state.counters["position_ms"] = positionMs / static_cast<double>(state.iterations());
}

void HeardAgainstPosition(benchmark::State& state)
{
    SoundBench bench;
    const std::string raw = bench.folder + "heard.raw";
    const ReferenceTime target = 12 * kReferenceTimePerSecond;
    double seekError = 0, positionError = 0, worstSeek = 0, worstPosition = 0;
    for (auto _ : state) {
        seekOriginalGraph(2 * kReferenceTimePerSecond);
        pid_t recorder = spawn({"parec", "--device=cantorelle_null.monitor", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=10"},
                               -1, raw.c_str());
        sleepMs(500);
        const auto start = Clock::now();
        runOriginalGraph();
        sleepMs(700);
        seekOriginalGraph(target);
        sleepMs(700);
        const ReferenceTime reported = position();
        stopOriginalGraph();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        sleepMs(300);
        endProcess(recorder);

        // The jump: the first 2 ms window with four or more upward zero
        // crossings (before the jump the sweep is near 740 Hz, 1.5 per
        // window; after it near 2600 Hz, 5 per window); within about 1 ms.
        const std::vector<int16_t> heard = readLeftChannel(raw);
        size_t jump = 0;
        for (size_t at = 0; at + 88 < heard.size() && jump == 0; at += 22) {
            int crossings = 0;
            for (size_t i = at + 1; i < at + 88; ++i)
                crossings += heard[i - 1] < 0 && heard[i] >= 0;
            if (crossings >= 4 && std::abs(heard[at + 44]) > 0)
                jump = at + 44;
        }
        size_t last = heard.size();
        while (last > 0 && std::abs(heard[last - 1]) < 2000)
            --last;
        if (jump == 0 || last < jump + 2205)
            throw std::runtime_error("the recording holds no jump");
        // 20 ms windows (the sweep moves 4 Hz in one), their middles carried
        // back to the jump and forward to the last sound.
        const double afterJump = sweepSecondsAt(frequencyAt(heard, jump + 441, 882)) - 882.0 / kRate;
        const double lastHeard = sweepSecondsAt(frequencyAt(heard, last - 882, 882)) + 441.0 / kRate;
        const double seekMs = (afterJump - 12.0) * 1000;
        const double positionMs = (static_cast<double>(reported) / kReferenceTimePerSecond - lastHeard) * 1000;
        seekError += seekMs;
        positionError += positionMs;
        worstSeek = std::max(worstSeek, std::abs(seekMs));
        worstPosition = std::max(worstPosition, std::abs(positionMs));
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["seek_error_ms"] = seekError / runs;
    state.counters["seek_error_worst_ms"] = worstSeek;
    state.counters["position_error_ms"] = positionError / runs;
    state.counters["position_error_worst_ms"] = worstPosition;
}

BENCHMARK(SeekWhilePlaying)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(16);
BENCHMARK(HeardAgainstPosition)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
