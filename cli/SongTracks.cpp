/*
 * Decodes a song into the OriginalTrack and checks the resulting WAV. decodeOriginalTrack starts
 * the decode, and waitForDecode then follows it both by graph events and by the growing size of
 * the track file. Both sides share appState: its decodeGraph, originalWave and loadingSong must
 * hold this run's values while the wait lasts. trackProblem reads the finished file by itself.
 */
#include "cli/SongTracks.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphEventWaiter.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"
#include "graphs/WavFileCheck.h"

namespace {

constexpr auto kEventSlice = std::chrono::milliseconds(250);
constexpr auto kStallLimit = std::chrono::seconds(30);

long long fileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// The completion step of the tool: true when the graph reached its end.
bool waitForDecode(GraphEventWaiter& waiter, const char* tool)
{
    using Clock = std::chrono::steady_clock;
    // -1 is also what fileSize gives for a missing file, so a track that never appears runs into
    // the stall limit too.
    long long lastSize = -1;
    Clock::time_point lastGrowth = Clock::now();
    for (;;) {
        // A timeout or an event of another graph falls through to the size check below.
        if (std::optional<GraphEventMessage> event = waiter.wait(kEventSlice); event && isCurrentGraphEvent(*event)) {
            GraphEvents events = drainGraphEvents(appState.decodeGraph);
            if (events.error) {
                showMessage(kMsgDecodeFailed, appState.songName);
                toolFailure(tool, events.errorText);
                return false;
            }
            if (events.complete || events.userAbort)
                return true;
        }
        long long size = fileSize(appState.originalWave);
        // Any change of size restarts the 30 seconds, so a long song may take as long as it needs.
        if (size != lastSize) {
            lastSize = size;
            lastGrowth = Clock::now();
        } else if (Clock::now() - lastGrowth > kStallLimit) {
            toolFailure(tool, "no progress for " + std::to_string(kStallLimit.count()) + " seconds, giving up");
            return false;
        }
    }
}

}  // namespace

std::string nameWithoutExtension(const std::string& path)
{
    // "/music/song.mp3" gives "song", but "a.flac" gives "a.", because four characters go whatever
    // the extension's length.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The program's rule: the file name less its last four characters.
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

bool decodeOriginalTrack(const std::string& song, const char* tool)
{
    GraphEventWaiter waiter;
    const int result = decodeSong(song);
    bool done = false;
    // After a kGraphOk result, loadingSong tells whether a graph is still decoding and has to be
    // waited for.
    if (result < 0)
        showMessage("Cannot process wave sound!");
    else if (result == kGraphOk && !appState.loadingSong)
        done = true;  // a WAV song copied
    else if (result == kGraphOk)
        done = waitForDecode(waiter, tool);
    // Any other result was shown to the user by the load itself.
    stopGraph(appState.decodeGraph);
    // Reached after a failure as well, so the graph is stopped and emptied whatever the outcome.
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    return done;
}

std::string trackProblem(const std::string& path)
{
    const WavLayout layout = inspectWav(path);
    if (!layout.problem.empty())
        return layout.problem;
    if (!layout.dataWhole())
        return "its data chunk is cut short";
    if (!wavReadableAsIs(layout))
        return "it is not 16-bit PCM with one or two channels";
    return {};
}

