// cantorelle encode [--plain] IN.wav OUT.mp3: the MP3 save of the program,
// from the command line, for batch work. By default the frames are held in a
// RIFF WAVE file, as the older program wrote them; --plain writes them as a
// plain MP3 stream, the form today's players and tools expect.
//
// What a script can trust: exit status 0 only when OUT.mp3 is complete (a
// RIFF WAVE file whose whole data chunk of MPEG Layer III frames is there, or
// a plain stream that starts with a frame);
// the output is written beside its target and renamed into place only then,
// so a failed or interrupted run leaves an existing file untouched and no cut
// one. The input must be a regular file holding sound the program can use;
// an output that names the input is refused. The encoder deletes its input
// when it is done, so it works on a private copy (a hard link where the
// file system allows one) in the run's own folder (cli/ToolRuns.h), which
// the window program's clean-up never touches and a later run removes if
// this one is killed. Messages go to stderr.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/CommandLine.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/Mp3Encoding.h"
#include "graphs/WavFileCheck.h"

namespace {

constexpr uint16_t kMp3FormatTag = 0x0055;

int fail(const std::string& text)
{
    return toolFailure("encode", text);
}

// The private copy the encoder may delete: a hard link when the input lies
// on the same file system, else a checked copy. "" or what failed.
std::string makeInputCopy(const std::string& input, const std::string& copy)
{
    if (link(input.c_str(), copy.c_str()) == 0)
        return {};
    return copyFileChecked(input, copy);
}

// "" when the encoder's output is a whole RIFF WAVE file of MP3 frames.
std::string outputProblem(const std::string& path)
{
    const WavLayout layout = readWavHeader(path);
    if (!layout.problem.empty())
        return layout.problem;
    if (layout.formatTag != kMp3FormatTag)
        return "it holds no MPEG Layer III stream";
    if (layout.dataBytes == 0)
        return "it holds no sound";
    if (!layout.dataWhole())
        return "its data chunk is cut short";
    return {};
}

// "" when the plain output starts with an MPEG audio frame.
std::string plainOutputProblem(const std::string& path)
{
    unsigned char head[2] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const size_t got = file ? std::fread(head, 1, sizeof head, file) : 0;
    if (file)
        std::fclose(file);
    if (got == 0)
        return "it holds no sound";
    if (got < 2 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
        return "it does not start with an MPEG audio frame";
    return {};
}

int encode(const std::string& input, const std::string& target, Mp3Form form)
{
    if (const std::string problem = inputFileProblem(input); !problem.empty())
        return fail("cannot read " + inQuotes(input) + ": " + problem);
    if (const WavLayout layout = inspectWav(input); !layout.problem.empty())
        return fail("cannot encode " + inQuotes(input) + ": " + layout.problem);
    ToolOutputRun run("encode", input, target, "the input file", "the sound", appState.tempDir);
    if (run.refusal())
        return run.refusal();
    OutputFile& output = run.output();
    const std::string copy = run.folder() + "input" + kTempMarker;
    if (const std::string failed = makeInputCopy(input, copy); !failed.empty())
        return fail("cannot copy " + inQuotes(input) + " to the temporary folder: " + failed);

    // Every message the encoder shows is a failure of this run. The output's
    // temporary name means nothing to the user: the target is named instead.
    int messages = 0;
    const MessageHandler previous = setMessageHandler([&](const std::string& text, const std::string& caption) {
        ++messages;
        const std::string& shown = caption == output.path() ? target : caption;
        std::fprintf(stderr, "%s%s%s\n", shown.c_str(), shown.empty() ? "" : ": ", text.c_str());
    });
    appState.combinedWave = copy;
    appState.compressing = true;
    int result;
    {
        ProgressLine progress(copy, "encode");
        result = encodeMp3(copy, output.path(), form);
    }
    setMessageHandler(previous);
    appState.combinedWave.clear();
    if (result != 0 || messages > 0) {
        if (messages == 0)
            return fail("cannot compress " + inQuotes(input) + " (result " + std::to_string(result) + ")");
        return 1;
    }
    const std::string problem =
        form == Mp3Form::Plain ? plainOutputProblem(output.path()) : outputProblem(output.path());
    if (!problem.empty())
        return fail(inQuotes(target) + " was not written whole: " + problem);
    if (const std::string failed = output.commit(); !failed.empty())
        return fail("cannot write " + inQuotes(target) + ": " + failed);
    return 0;
}

}  // namespace

int runEncodeCli(int argc, char** argv)
{
    Mp3Form form = Mp3Form::RiffWave;
    if (argc == 3 && std::string(argv[0]) == "--plain") {
        form = Mp3Form::Plain;
        ++argv;
        --argc;
    }
    if (argc != 2) {
        std::fputs("Usage: cantorelle encode [--plain] IN.wav OUT.mp3\n", stderr);
        return 2;
    }
    InterruptCleanup interrupts;
    return encode(argv[0], argv[1], form);
}
