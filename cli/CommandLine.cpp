/*
 * Matches the first argument against a fixed table of tools and hands the remaining arguments to
 * the one found. The folders of appState are filled only after a match, so a start that names no
 * command makes no temporary folder here.
 */
#include "cli/CommandLine.h"

#include <cstring>
#include <string>

#include "cli/RenderPlan.h"
#include "core/AppState.h"
#include "core/TempFiles.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

// RenderCli.cpp passes the name "render-one" when it spawns a child, so the two must change
// together.
constexpr Command commands[] = {
    {"stretch", runStretchCli},
    {"lyrics", runLyricsCli},
    {"decode", runDecodeCli},
    {"encode", runEncodeCli},
    {"render", runRenderCli},
    {"render-one", runRenderOneCli},
    {"analyse", runAnalyseCli},  // one song of a render, in its own process
};

}  // namespace

void prepareCommandLineState()
{
    // Not checked here: tools such as analyse and decode refuse to run when it is empty.
    appState.tempDir = makePrivateTempDir();
    appState.programDir = executableFolder();
    appState.dataDir = userDataFolder();
}

const char* commandLineUsage()
{
    // Static, so the pointer returned stays valid; built once, on the first call.
    static const std::string text =
        std::string("Usage:\n"
                    "  cantorelle stretch IN.wav OUT.wav [switches]   change tempo, pitch and rate of a WAV file\n"
                    "  cantorelle stretch IN.wav -bpm                 measure the tempo of a WAV file\n"
                    "  cantorelle lyrics SONG                         show the lyrics read from a song's tags\n"
                    "  cantorelle decode SONG OUT.wav                 decode an MP3, WMA or WAV song to WAV\n"
                    "  cantorelle encode IN.wav OUT.mp3               compress a WAV file to MP3 (in a RIFF WAVE file)\n"
                    "  cantorelle encode --plain IN.wav OUT.mp3       compress a WAV file to a plain MP3 file\n") +
        renderUsage() +
        "  cantorelle analyse SONG...                     print each song's tempo and tuning offset\n"
        "      one line per song: PATH, BPM (\"-\": no steady beat), cents from A = 440 Hz\n"
        "      (\"-\": no steady pitch), separated by tabs\n"
        "Run \"cantorelle stretch\" alone for the stretch switches.\n";
    return text.c_str();
}

int runCommandLine(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    for (const Command& command : commands) {
        // The whole name must match, so "render" never catches "render-one", whatever the table's
        // order.
        if (std::strcmp(argv[1], command.name) == 0) {
            prepareCommandLineState();
            // For "cantorelle decode a.mp3 b.wav", argc 4 becomes 2 and the tool's argv[0] is
            // a.mp3.
            return command.run(argc - 2, argv + 2);
        }
    }
    return -1;
}
