// "cantorelle decode SONG OUT.wav": decodes a song exactly as a load does and
// copies the OriginalTrack to OUT.wav. Messages that the program would show
// in boxes go to stderr (the default message handler). The tool waits for
// the decode graph in an event loop of its own, on the graph event seam,
// and gives up when the OriginalTrack stops growing, so it never hangs.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/AppState.h"
#include "app/CommandLine.h"
#include "app/Messages.h"
#include "graphs/GraphEventWaiter.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"

namespace {

constexpr auto kEventSlice = std::chrono::milliseconds(250);
constexpr auto kStallLimit = std::chrono::seconds(30);

long long fileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// The completion step of the tool: true when the graph reached its end.
bool waitForDecode(GraphEventWaiter& waiter)
{
    using Clock = std::chrono::steady_clock;
    long long lastSize = -1;
    Clock::time_point lastGrowth = Clock::now();
    for (;;) {
        if (std::optional<GraphEventMessage> event = waiter.wait(kEventSlice); event && isCurrentGraphEvent(*event)) {
            GraphEvents events = drainGraphEvents(appState.decodeGraph);
            if (events.error) {
                showMessage(kMsgDecodeFailed, appState.songName);
                std::fprintf(stderr, "decode: %s\n", events.errorText.c_str());
                return false;
            }
            if (events.complete || events.userAbort)
                return true;
        }
        long long size = fileSize(appState.originalWave);
        if (size != lastSize) {
            lastSize = size;
            lastGrowth = Clock::now();
        } else if (Clock::now() - lastGrowth > kStallLimit) {
            std::fprintf(stderr, "decode: no progress for %lld seconds, giving up\n",
                         static_cast<long long>(kStallLimit.count()));
            return false;
        }
    }
}

std::string nameWithoutExtension(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    // The program's rule: the file name less its last four characters.
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

int decodeToFile(const std::string& song, const std::string& out)
{
    appState.songPath = song;
    appState.songName = nameWithoutExtension(song);
    appState.loadingSong = false;
    GraphEventWaiter waiter;
    const int result = decodeSong(song);
    bool done = false;
    if (result < 0) {
        showMessage("Cannot process wave sound!");
    } else if (pathHasExtension(song, "wav")) {
        done = fileSize(appState.originalWave) >= 0;
        if (!done)
            std::fprintf(stderr, "decode: cannot copy %s\n", song.c_str());
    } else if (result == kGraphOk && appState.loadingSong) {
        done = waitForDecode(waiter);
    } else {
        std::fprintf(stderr, "decode: %s was not decoded\n", song.c_str());
    }
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    if (done) {
        std::error_code error;
        std::filesystem::copy_file(appState.originalWave, out, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) {
            std::fprintf(stderr, "decode: cannot write %s: %s\n", out.c_str(), error.message().c_str());
            done = false;
        }
    }
    if (!appState.originalWave.empty())
        std::remove(appState.originalWave.c_str());
    return done ? 0 : 1;
}

}  // namespace

int runDecodeCli(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: cantorelle decode SONG OUT.wav\n", stderr);
        return 2;
    }
    if (appState.tempDir.empty()) {
        std::fputs("decode: no private temporary folder\n", stderr);
        return 1;
    }
    if (createStartupGraphs() < 0) {
        std::fputs("decode: GStreamer cannot be initialised\n", stderr);
        return 1;
    }
    const int status = decodeToFile(argv[0], argv[1]);
    releaseGraphs();
    return status;
}
