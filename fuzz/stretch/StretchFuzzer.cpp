// libFuzzer target for the stretch engine's input path: the input is a whole
// WAV file. It is read with a WaveReader (every block, a rewind, every block
// again) and then run through the stretch command, transposing into /dev/null
// or only measuring the BPM; the input's length picks one of four switch sets,
// so the seeds' own bytes stay a plain WAV file. Besides the sanitizers'
// checks, the reader's bounds and the command's message limit are checked.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stretch/StretchCommand.h"
#include "stretch/WaveFile.h"

namespace {

std::string folderPath;
std::string inputPath;

void removeFolder()
{
    std::remove(inputPath.c_str());
    rmdir(folderPath.c_str());
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "stretch_fuzzer: %s\n", what);
        abort();
    }
}

// Reads the whole data chunk; returns the byte count.
uint64_t readAll(WaveReader& reader)
{
    uint8_t block[4096];
    uint64_t total = 0;
    for (int guard = 0; !reader.atEnd(); ++guard) {
        check(guard < 1 << 20, "reader never reaches its end");
        const size_t n = reader.readBytes(block, sizeof block);
        check(n <= sizeof block, "readBytes returned more than asked");
        total += n;
    }
    check(total <= reader.header().dataSize, "read past the data chunk");
    return total;
}

void exerciseReader()
{
    try {
        WaveReader reader(inputPath);
        const uint64_t first = readAll(reader);
        reader.rewind();
        check(readAll(reader) == first, "a rewound reader read different data");
    } catch (const StretchError&) {
    }
}

void exerciseCommand(size_t inputSize)
{
    static const std::vector<std::vector<const char*>> switchSets = {
        {"/dev/null", "-pitch=2", "-tempo=10"},
        {"-bpm"},
        {"/dev/null", "-bpm=120", "-rate=-50", "-quick", "-naa"},
        // Far ends of the ranges, chosen so that a run stays short: pitch -60
        // with tempo +5000 takes the library seconds per second of sound, and
        // tempo -95 with rate -95 makes the output 400 times longer.
        {"/dev/null", "-pitch=60", "-rate=-95"},
    };
    std::vector<const char*> arguments = {"soundstretch", inputPath.c_str()};
    const std::vector<const char*>& switches = switchSets[inputSize % switchSets.size()];
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    const int result = runStretchCommand(static_cast<int>(arguments.size()), arguments.data(), 1, 0.0f);
    check(result == -1, "the command returned something other than -1");
    check(stretchMessages.size() <= kStretchMessagesCapacity, "stretchMessages passed its capacity");
    check(stretchMessages.rfind("version string=", 0) == 0, "stretchMessages lost its version line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/cantorelle-stretchfuzz-XXXXXX";
    check(mkdtemp(folder) != nullptr, "cannot make a folder");
    folderPath = folder;
    inputPath = folderPath + "/input.wav";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    check(file != nullptr, "cannot write the input file");
    check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "cannot write the input file");
    exerciseReader();
    exerciseCommand(size);
    return 0;
}
