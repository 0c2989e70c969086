// "cantorelle stretch IN.wav OUT.wav [switches]" and "cantorelle stretch
// IN.wav -bpm": the stretch command from the shell, for batch work on songs.
// Prints the measured BPM when a BPM step ran; a failure goes to stderr with
// exit code 1. The licence notice asked for with -license is not a failure
// here: it goes to stdout with exit code 0.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "stretch/StretchCommand.h"
#include "stretch/StretchTexts.h"

int runStretchCli(int argc, char** argv)
{
    std::vector<const char*> arguments{"soundstretch"};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);

    // A BPM step always leaves 0 or more; a negative value after the run
    // means no step ran.
    constexpr float noBpmStep = -1.0f;
    sourceBpm = noBpmStep;
    runStretchCommand(static_cast<int>(arguments.size()), arguments.data(), 1, 0.0f);
    if (sourceBpm != noBpmStep) {
        if (sourceBpm > 0.0f)
            std::printf("BPM: %.2f\n", static_cast<double>(sourceBpm));
        else
            std::printf("BPM: 0.00 (no steady beat found)\n");
    } else {
        sourceBpm = 0.0f;
    }
    std::fflush(stdout);

    const std::string_view failure = stretchFailureText();
    if (failure.empty())
        return 0;
    if (failure == std::string(stretchtext::licence) + "\n") {
        std::fwrite(failure.data(), 1, failure.size(), stdout);
        return 0;
    }
    std::fwrite(failure.data(), 1, failure.size(), stderr);
    return 1;
}
