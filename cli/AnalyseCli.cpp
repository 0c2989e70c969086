// "cantorelle analyse SONG...": each song's tempo and tuning offset, as a
// load measures them, one line per song for scripts:
//
//     PATH<TAB>BPM<TAB>CENTS
//
// BPM with two decimals ("95.07"), or "-" for a song without a steady beat
// (a load shows "no steady beat" for it); CENTS the offset from A = 440 Hz
// with its sign and one decimal ("+12.5", "-3.0"), or "-" when the song
// holds no steady pitch to measure. Each song is decoded exactly as a load
// decodes it (cli/SongTracks.h) and its finished track measured block by
// block as the load measures it.
//
// A song that cannot be read (missing, no permission, a folder, not a
// song) is told on stderr ("analyse: SONG: reason") and the others go on:
// exit status 0 when every song was measured, 1 when some were not, 2 for
// a wrong command line. The decoded tracks lie in the run's own folder and
// go when the run ends or is interrupted (InterruptCleanup). Threads: the
// process's main thread.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/CommandLine.h"
#include "cli/SongTracks.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/RunFolders.h"
#include "core/UserFiles.h"
#include "graphs/GraphToolkit.h"
#include "stretch/PitchTempo.h"
#include "stretch/TuningMeter.h"
#include "stretch/WaveFile.h"

namespace {

constexpr const char* kTool = "analyse";

// The load's messages name the song in their caption over several lines;
// here each is one line after the song's path.
int failSong(const std::string& song, const std::string& reason)
{
    return toolFailure(kTool, song + ": " + messageOnOneLine(reason));
}

std::string bpmText(float bpm)
{
    if (bpm <= 0.0f)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bpm));
    return text;
}

std::string centsText(const TuningReading& tuning)
{
    if (!tuning.known)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(tuning.cents));
    return text;
}

// Decodes and measures one song in the run's folder; prints its line.
// 0, or 1 with the reason told.
int analyseSong(const std::string& song, const std::string& folder)
{
    if (const std::string problem = inputFileProblem(song); !problem.empty())
        return failSong(song, "cannot read it: " + problem);
    appState.tempDir = folder;
    appState.songPath = song;
    appState.songName = nameWithoutExtension(song);
    appState.originalWave.clear();
    const MessageHandler previous = setMessageHandler(
        [&song](const std::string& text, const std::string&) { failSong(song, text); });
    bool decoded;
    {
        ProgressLine progress(song, kTool);
        decoded = decodeOriginalTrack(song, kTool);
    }
    setMessageHandler(previous);
    const std::string track = appState.originalWave;
    appState.originalWave.clear();
    if (!decoded) {
        std::remove(track.c_str());
        return 1;
    }
    int status = 0;
    if (const std::string problem = trackProblem(track); !problem.empty()) {
        status = failSong(song, "the decoded song is not whole: " + problem);
    } else {
        try {
            WaveReader reader(track);
            TuningMeter tuning(reader.sampleRate(), reader.channelCount());
            bool sound = false;
            const float bpm = measureWaveTempo(
                reader, track, [&tuning](const uint8_t* bytes, size_t count) { tuning.put(bytes, count); },
                nullptr, &sound);
            if (!sound)
                status = failSong(song, "It holds no sound.");  // as a load says it
            else
                std::printf("%s\t%s\t%s\n", song.c_str(), bpmText(bpm).c_str(), centsText(tuning.reading()).c_str());
        } catch (const std::exception& error) {
            status = failSong(song, std::string("cannot measure it: ") + error.what());
        }
    }
    std::fflush(stdout);
    std::remove(track.c_str());
    return status;
}

}  // namespace

int runAnalyseCli(int argc, char** argv)
{
    if (argc < 1) {
        std::fputs("Usage: cantorelle analyse SONG...\n", stderr);
        return 2;
    }
    InterruptCleanup interrupts;
    if (appState.tempDir.empty())
        return toolFailure(kTool, "no private temporary folder");
    RunFolder run(appState.tempDir);
    if (run.path().empty())
        return toolFailure(kTool, "cannot make a private folder in " + inQuotes(appState.tempDir));
    if (createStartupGraphs() < 0)
        return toolFailure(kTool, "GStreamer cannot be initialised");
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        if (analyseSong(argv[i], run.path()) != 0)
            status = 1;
    }
    releaseGraphs();
    return status;
}
