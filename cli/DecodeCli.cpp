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
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/CommandLine.h"
#include "cli/SongTracks.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/UserFiles.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"

namespace {

int fail(const std::string& text)
{
    return toolFailure("decode", text);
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
        done = decodeOriginalTrack(song, "decode");
    }
    const std::string track = appState.originalWave;
    appState.originalWave.clear();
    appState.tempDir = tempDir;
    if (!done)
        return 1;
    if (const std::string problem = trackProblem(track); !problem.empty())
        return fail("the decoded song is not whole: " + problem);
    if (const std::string failed = output.takeFrom(track); !failed.empty())
        return fail("cannot write " + inQuotes(target) + ": " + failed);
    if (const std::string failed = output.commit(); !failed.empty())
        return fail("cannot write " + inQuotes(target) + ": " + failed);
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
