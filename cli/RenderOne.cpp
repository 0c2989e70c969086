// "cantorelle render-one SONG TARGET PITCH TEMPO FORMAT FORCE TEMPDIR KEY CENTS
// ENGINE" (ENGINE: quick, finest or finest-voice): the
// render of one song, in a process of its own. "cantorelle render" starts one per
// song: the decode, stretch and encode code keep their state in the one
// process-wide AppState, so two songs can never share a process.
//
// The same steps as the window program's load, pitch and tempo change and
// save: the load's decode into the OriginalTrack (cli/SongTracks.h), the
// tempo measured on the finished track as the load measures it, the
// stretch with the dialog's switches (a song with a measured tempo re-timed
// to targetBpm, one without by percent), then the WAV as the window's WAV
// save copies it, or the MP3 its MP3 save writes: plain, with the ID3v2.4
// tag of tags/SavedTags.h.
//
// Everything temporary lies in the run's own folder (core/RunFolders.h) and
// the output is written beside its target, renamed into place only when
// whole; an interrupt removes both (InterruptCleanup). The run folder and
// the note of the output's hidden file lie in the render command's own
// temporary folder (TEMPDIR), where it finds them when it had to kill this
// process, which then could not remove them itself. Not for users: the
// arguments are what the render command gives, and every failure is told on
// stderr, which the render command reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/SongTracks.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "repertoire/SongMemory.h"
#include "stretch/PitchTempo.h"
#include "stretch/StretchCommand.h"
#include "tags/SavedTags.h"

namespace {

constexpr const char* kTool = "render";

int fail(const std::string& text)
{
    return toolFailure(kTool, text);
}

struct OneRender {
    std::string song;
    std::string target;
    SongChange change;  // its tempoPercent 100 when unchanged
    bool mp3 = true;
    bool force = false;
    std::string songKey;  // the song the values were remembered for; "" for values given
};

bool targetTaken(const OneRender& order)
{
    return access(order.target.c_str(), F_OK) == 0 && !order.force;
}

int refuseTaken(const OneRender& order)
{
    return fail(inQuotes(order.target) + " exists already (-force replaces it)");
}

// Stretches the track as the window's pitch and tempo render does; "" or
// the stretch command's failure.
std::string stretchTrack(const std::string& track, const std::string& stretched, const OneRender& order,
                         float songBpm)
{
    const SongChange& change = order.change;
    const float targetBpm = targetBpmFor(change.tempoPercent, songBpm);
    std::vector<std::string> switches{pitchSwitch(change.pitchSemitones),
                                      tempoSwitch(change.tempoPercent, targetBpm, songBpm)};
    for (std::string& fine : fineSwitches(change.pitchCents, change.finestEngine, change.keepVoice))
        switches.push_back(std::move(fine));
    std::vector<const char*> arguments{"soundstretch", track.c_str(), stretched.c_str()};
    for (const std::string& text : switches)
        arguments.push_back(text.c_str());
    runStretchCommand(int(arguments.size()), arguments.data(), 0, songBpm);
    std::string failure(stretchFailureText());
    while (!failure.empty() && failure.back() == '\n')
        failure.pop_back();
    return failure;
}

// Compresses the stretched track into the output as the window's MP3 save
// does, and tags it. "" or what went wrong (the encoder's own messages have
// gone to stderr).
std::string writeMp3(const std::string& stretched, OutputFile& output, const OneRender& order, float songBpm)
{
    int messages = 0;
    const MessageHandler previous = setMessageHandler([&](const std::string& text, const std::string& caption) {
        ++messages;
        const std::string& shown = caption == output.path() ? order.target : caption;
        std::fprintf(stderr, "%s%s%s\n", shown.c_str(), shown.empty() ? "" : ": ", text.c_str());
    });
    appState.combinedWave = stretched;  // the encoder deletes its input when done
    appState.compressing = true;
    const int result = encodeMp3(stretched, output.path(), Mp3Form::Plain);
    setMessageHandler(previous);
    appState.combinedWave.clear();
    if (result != 0 || messages > 0)
        return "cannot compress the song (result " + std::to_string(result) + ")";
    const SavedSongTags tags = savedSongTags(order.song, order.change, songBpm,
                                             appState.lyricsAvailable ? appState.lyricsText : std::string());
    return writeMp3Tags(output.path(), tags);
}

int render(const OneRender& order)
{
    if (const std::string problem = inputFileProblem(order.song); !problem.empty())
        return fail("cannot read " + inQuotes(order.song) + ": " + problem);
    if (targetTaken(order))
        return refuseTaken(order);
    ToolOutputRun run(kTool, order.song, order.target, "the song itself", "the song", appState.tempDir);
    if (run.refusal())
        return run.refusal();
    appState.tempDir = run.folder();
    appState.songPath = order.song;
    appState.songName = nameWithoutExtension(order.song);
    if (!decodeOriginalTrack(order.song, kTool))
        return 1;
    const std::string track = appState.originalWave;
    if (const std::string problem = trackProblem(track); !problem.empty())
        return fail("the decoded song is not whole: " + problem);
    // Values remembered for this file's name are this song's only when the
    // file still holds the song they were practised with.
    if (!order.songKey.empty() && songKeyOfWave(track) != order.songKey)
        return fail("its remembered values are those of another song that had its name; load it in the window to "
                    "practise it anew");

    float songBpm = 0.0f;
    try {
        songBpm = measureWaveTempo(track);
    } catch (const std::exception& error) {
        return fail(std::string("cannot measure the tempo: ") + error.what());
    }
    const std::string stretched = run.folder() + "stretched" + kTempMarker;
    if (const std::string failure = stretchTrack(track, stretched, order, songBpm); !failure.empty())
        return fail(failure);
    std::remove(track.c_str());

    OutputFile& output = run.output();
    const std::string failure = order.mp3 ? writeMp3(stretched, output, order, songBpm) : output.takeFrom(stretched);
    if (!failure.empty())
        return fail("cannot write " + inQuotes(order.target) + ": " + failure);
    // Another run may have made the file meanwhile; it is kept unless asked.
    if (targetTaken(order))
        return refuseTaken(order);
    if (const std::string failed = output.commit(); !failed.empty())
        return fail("cannot write " + inQuotes(order.target) + ": " + failed);
    return 0;
}

}  // namespace

int runRenderOneCli(int argc, char** argv)
{
    if (argc != 10) {
        std::fputs("render-one: started by \"cantorelle render\" only\n", stderr);
        return 2;
    }
    OneRender order;
    order.song = argv[0];
    order.target = argv[1];
    order.change.pitchSemitones = std::atoi(argv[2]);
    order.change.tempoPercent = std::atoi(argv[3]);
    order.change.pitchCents = std::atoi(argv[8]);
    const std::string engine = argv[9];
    order.change.finestEngine = engine != "quick";
    order.change.keepVoice = engine == "finest-voice";
    order.mp3 = std::string(argv[4]) != "wav";
    order.force = std::string(argv[5]) == "1";
    if (argv[6][0] != '\0')
        appState.tempDir = folderWithSlash(argv[6]);
    order.songKey = argv[7];
    InterruptCleanup interrupts;
    // The render command tells each failure on one line after the song's
    // path: a message needs neither its caption (the song's name) nor its
    // blank lines.
    setMessageHandler([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "%s\n", messageOnOneLine(text).c_str());
    });
    if (appState.tempDir.empty())
        return fail("no private temporary folder");
    if (createStartupGraphs() < 0)
        return fail("GStreamer cannot be initialised");
    const int status = render(order);
    releaseGraphs();
    return status;
}
