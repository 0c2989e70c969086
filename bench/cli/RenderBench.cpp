// What running songs side by side gains "cantorelle render": a folder of 8
// four-minute songs (the synthesized song of bench/stretch/BenchSong.h,
// compressed once to a plain MP3 with "cantorelle encode --plain", copied
// under 8 names) rendered with -pitch=2 -tempo=90 one song at a time (-j 1)
// and two at a time (-j 2), in one run. Prints both wall times and their
// ratio; on two free cores the aim is 1.8 or more.
//
// A machine shared with other work has less than two free cores, and no
// render can gain more than it gets: beside each wall time the benchmark
// prints the cores the render kept busy (the CPU time of the program and
// its song processes over the wall time), so that a low ratio tells a
// render that waits from a render that found no second core.
//
// Run by hand, with nothing else busy on the machine:
//   build/bench/cli/cli_RenderBench
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/stretch/BenchSong.h"

namespace {

constexpr int kSongs = 8;
constexpr double kSongSeconds = 240.0;

// Runs the program with `args`; its exit status (-1 when it did not exit).
int runProgram(const std::vector<std::string>& args)
{
    std::string command = "'" CANTORELLE_PROGRAM "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Timing {
    double wallSeconds = 0;
    double busyCores = 0;  // CPU seconds of the render's processes per wall second
};

double cpuSecondsOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The time a render of `songs` into `folder` with -j `jobs` takes.
Timing timeRender(const std::vector<std::string>& songs, const std::string& folder, int jobs)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> args{"render"};
    args.insert(args.end(), songs.begin(), songs.end());
    for (const std::string& a : {std::string("-o"), folder, std::string("-pitch=2"), std::string("-tempo=90"),
                                 std::string("-j"), std::to_string(jobs)})
        args.push_back(a);
    const double cpuBefore = cpuSecondsOfChildren();
    const auto start = std::chrono::steady_clock::now();
    if (runProgram(args) != 0) {
        std::fprintf(stderr, "the render with -j %d failed\n", jobs);
        std::exit(1);
    }
    Timing timing;
    timing.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The shell waited for the program, which waited for its song processes:
    // all of their CPU time is counted here now.
    timing.busyCores = (cpuSecondsOfChildren() - cpuBefore) / timing.wallSeconds;
    return timing;
}

}  // namespace

int main()
{
    BenchFolder folder;
    const std::string wav = folder.file("song.wav");
    writeBenchSong(wav, kSongSeconds);
    const std::string mp3 = folder.file("song.mp3");
    if (runProgram({"encode", "--plain", wav, mp3}) != 0) {
        std::fprintf(stderr, "cannot make the MP3 song\n");
        return 1;
    }
    std::filesystem::remove(wav);
    std::filesystem::create_directories(folder.file("songs"));
    std::vector<std::string> songs;
    for (int i = 1; i <= kSongs; ++i) {
        songs.push_back(folder.file("songs/song " + std::to_string(i) + ".mp3"));
        std::filesystem::copy_file(mp3, songs.back());
    }
    const Timing one = timeRender(songs, folder.file("one"), 1);
    const Timing two = timeRender(songs, folder.file("two"), 2);
    std::printf("%d songs of %.0f s: -j 1 %.1f s (%.2f cores busy), -j 2 %.1f s (%.2f cores busy)\n", kSongs,
                kSongSeconds, one.wallSeconds, one.busyCores, two.wallSeconds, two.busyCores);
    std::printf("ratio %.2f (target 1.8 on two free cores)\n", one.wallSeconds / two.wallSeconds);
    return 0;
}
