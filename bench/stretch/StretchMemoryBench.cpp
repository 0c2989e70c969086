// Peak memory of the stretch command against the song's length: the command
// streams the file through fixed blocks, so a 40-minute song must need no more
// memory than a 4-minute one. Each case runs the command in a child process
// (stretch_cli_driver, which runs what "cantorelle stretch" runs) and reads
// the child's peak resident set size (ru_maxrss) from wait4; the reported
// time is the child's wall time. Another program can be measured the same
// way by naming it in CANTORELLE_STRETCH_PROGRAM with its first argument,
// e.g. CANTORELLE_STRETCH_PROGRAM="build/cantorelle stretch".
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/stretch/BenchSong.h"

namespace {

struct ChildResult {
    bool ok = false;
    double peakMiB = 0;
    double seconds = 0;
};

// The program to run and the arguments that come before the command's own.
std::vector<std::string> stretchProgram()
{
    const char* chosen = std::getenv("CANTORELLE_STRETCH_PROGRAM");
    if (!chosen || !*chosen)
        return {STRETCH_CLI_DRIVER};
    std::vector<std::string> words;
    std::istringstream in(chosen);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

ChildResult runStretch(std::vector<std::string> arguments)
{
    const std::vector<std::string> program = stretchProgram();
    arguments.insert(arguments.begin(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The measured BPM is not wanted among the benchmark's lines.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2(devNull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildResult result;
    if (child < 0)
        return result;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakMiB = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
    return result;
}

// Argument 0: the song's length in seconds; argument 1: 1 to transpose
// (-pitch=2 -tempo=10), 0 only to measure the BPM.
void BM_CommandPeakMemory(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const bool transpose = state.range(1) != 0;
    BenchFolder folder;
    const std::string in = folder.file("song.wav");
    writeBenchSong(in, seconds);
    std::vector<std::string> arguments = {in};
    if (transpose)
        arguments.insert(arguments.end(), {folder.file("out.wav"), "-pitch=2", "-tempo=10"});
    else
        arguments.push_back("-bpm");

    for (auto _ : state) {
        const ChildResult r = runStretch(arguments);
        if (!r.ok) {
            state.SkipWithError("the stretch command failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        state.counters["peak_MiB"] = r.peakMiB;
    }
    const std::string length = seconds < 60 ? std::to_string(static_cast<int>(seconds)) + " s"
                                            : std::to_string(static_cast<int>(seconds / 60)) + " min";
    state.SetLabel(std::string(transpose ? "-pitch=2 -tempo=10" : "-bpm") + ", " + length);
}

// One second first: the program's own baseline (libraries and start-up).
BENCHMARK(BM_CommandPeakMemory)
    ->ArgNames({"seconds", "transpose"})
    ->Args({1, 1})
    ->Args({240, 1})
    ->Args({2400, 1})
    ->Args({240, 0})
    ->Args({2400, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
