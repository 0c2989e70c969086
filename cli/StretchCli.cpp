// "cantorelle stretch IN.wav OUT.wav [switches]" and "cantorelle stretch
// IN.wav -bpm": the stretch command from the shell, for batch work on songs.
// Prints the measured BPM when a BPM step ran; a failure goes to stderr with
// exit code 1. The licence notice asked for with -license is not a failure
// here: it goes to stdout with exit code 0.
//
// What a script can trust: the input must be a regular file we can read
// (refused at once otherwise: a FIFO is never opened in a way that waits);
// OUT.wav is written beside its target and renamed into place only when the
// run succeeded, so a failed or interrupted run leaves an existing file
// untouched and no cut one; a failed write says why in the system's words.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ToolRuns.h"
#include "core/UserFiles.h"
#include "stretch/StretchCommand.h"
#include "stretch/StretchTexts.h"

namespace {

int fail(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// A reader's or writer's text ("... for reading.") with the reason after it.
std::string because(std::string text, const std::string& reason)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + ": " + reason + ".";
}

// Puts `to` wherever `from` stands in text.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The run itself, with the BPM line; the failure text (empty on success)
// and the errno value the run left.
std::string runCommand(const std::vector<const char*>& arguments, int& error)
{
    // A BPM step always leaves 0 or more; a negative value after the run
    // means no step ran.
    constexpr float noBpmStep = -1.0f;
    sourceBpm = noBpmStep;
    errno = 0;
    runStretchCommand(static_cast<int>(arguments.size()), arguments.data(), 1, 0.0f);
    error = errno;
    if (sourceBpm != noBpmStep) {
        if (sourceBpm > 0.0f)
            std::printf("BPM: %.2f\n", static_cast<double>(sourceBpm));
        else
            std::printf("BPM: 0.00 (no steady beat found)\n");
    } else {
        sourceBpm = 0.0f;
    }
    std::fflush(stdout);
    return std::string(stretchFailureText());
}

}  // namespace

int runStretchCli(int argc, char** argv)
{
    std::vector<const char*> arguments{"soundstretch"};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);

    InterruptCleanup interrupts;
    const bool hasInput = argc >= 2;
    const std::string input = hasInput ? argv[0] : std::string();
    const bool hasOutput = hasInput && argv[1][0] != '-';
    const std::string target = hasOutput ? argv[1] : std::string();
    if (hasInput) {
        if (const std::string problem = inputFileProblem(input); !problem.empty())
            return fail(because(stretchtext::cannotOpenForReading(input), problem));
    }
    std::optional<OutputFile> output;
    if (hasOutput) {
        if (sameFile(input, target))
            return fail(stretchtext::outputIsInput(target));
        output.emplace(target);
        if (!output->problem().empty())
            return fail(because(stretchtext::cannotOpenForWriting(target), output->problem()));
        arguments[2] = output->path().c_str();
    }

    int error = 0;
    std::string failure;
    {
        std::optional<ProgressLine> progress;
        if (hasInput)
            progress.emplace(input, "stretch");
        failure = runCommand(arguments, error);
    }
    if (output)
        failure = replaced(failure, output->path(), target);
    // The command's usage names it as the shell knows it.
    failure = replaced(failure, "    soundstretch ", "    cantorelle stretch ");
    if (failure.empty()) {
        if (output) {
            if (const std::string failed = output->commit(); !failed.empty())
                return fail(because(stretchtext::cannotOpenForWriting(target), failed));
        }
        return 0;
    }
    if (failure == std::string(stretchtext::licence) + "\n") {
        std::fwrite(failure.data(), 1, failure.size(), stdout);
        return 0;
    }
    std::fwrite(failure.data(), 1, failure.size(), stderr);
    // The writer's text does not say why a write failed; the system does.
    if (output && failure.rfind(stretchtext::writeFailed, 0) == 0 && error != 0)
        std::fprintf(stderr, "%s: %s\n", target.c_str(), systemErrorText(error).c_str());
    return 1;
}
