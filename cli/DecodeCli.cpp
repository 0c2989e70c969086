// "cantorelle decode SONG OUT.wav": decodes a song exactly as a load does and
// writes the OriginalTrack to OUT.wav, for batch work.
//
// What a script can trust: exit status 0 only when OUT.wav is complete and
// valid (16-bit PCM, one or two channels, the whole data chunk there); the
// output is written beside its target and renamed into place only then, so a
// failed or interrupted run leaves an existing file untouched and no cut one.
// An output that names the song, or that cannot be written, is refused
// before any work. The load's temporary files lie in the run's own folder
// (cli/ToolRuns.h), so runs side by side, and the window program, never
// share one. Messages that the program would show in boxes go to stderr (the
// default message handler). The tool waits for the decode graph in an event
// loop of its own, on the graph event seam, and gives up when the
// OriginalTrack stops growing, so it never hangs.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/CommandLine.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/UserFiles.h"
#include "graphs/GraphEventWaiter.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"
#include "graphs/WavFileCheck.h"

namespace {

constexpr auto kEventSlice = std::chrono::milliseconds(250);
constexpr auto kStallLimit = std::chrono::seconds(30);

int fail(const std::string& text)
{
    return toolFailure("decode", text);
}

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
                fail(events.errorText);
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
            fail("no progress for " + std::to_string(kStallLimit.count()) + " seconds, giving up");
            return false;
        }
    }
}

std::string nameWithoutExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The program's rule: the file name less its last four characters.
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

// Runs the load's decode step; true when the OriginalTrack was made.
bool decodeOriginalTrack(const std::string& song)
{
    GraphEventWaiter waiter;
    const int result = decodeSong(song);
    bool done = false;
    if (result < 0)
        showMessage("Cannot process wave sound!");
    else if (result == kGraphOk && !appState.loadingSong)
        done = true;  // a WAV song copied
    else if (result == kGraphOk)
        done = waitForDecode(waiter);
    // Any other result was shown to the user by the load itself.
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    return done;
}

// "" when the OriginalTrack is what the stretch engine reads: 16-bit PCM,
// one or two channels, its whole data chunk there.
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

int decodeToFile(const std::string& song, const std::string& target)
{
    ToolOutputRun run("decode", song, target, "the song itself", "the song", appState.tempDir);
    if (run.refusal())
        return run.refusal();
    OutputFile& output = run.output();
    const std::string tempDir = appState.tempDir;
    appState.tempDir = run.folder();
    appState.songPath = song;
    appState.songName = nameWithoutExtension(song);
    appState.loadingSong = false;
    appState.originalWave.clear();

    bool done;
    {
        ProgressLine progress(song, "decode");
        done = decodeOriginalTrack(song);
    }
    const std::string track = appState.originalWave;
    appState.originalWave.clear();
    appState.tempDir = tempDir;
    if (!done)
        return 1;
    if (const std::string problem = trackProblem(track); !problem.empty())
        return fail("the decoded song is not whole: " + problem);
    if (const std::string failed = output.takeFrom(track); !failed.empty())
        return fail("cannot write " + quoted(target) + ": " + failed);
    if (const std::string failed = output.commit(); !failed.empty())
        return fail("cannot write " + quoted(target) + ": " + failed);
    return 0;
}

}  // namespace

int runDecodeCli(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: cantorelle decode SONG OUT.wav\n", stderr);
        return 2;
    }
    InterruptCleanup interrupts;
    // A song that cannot be read is refused before GStreamer starts: the
    // load's own check shows the one message, and needs no graph.
    if (!inputFileProblem(argv[0]).empty()) {
        decodeSong(argv[0]);
        return 1;
    }
    if (appState.tempDir.empty())
        return fail("no private temporary folder");
    if (createStartupGraphs() < 0)
        return fail("GStreamer cannot be initialised");
    const int status = decodeToFile(argv[0], argv[1]);
    releaseGraphs();
    return status;
}
