// cantorelle encode IN.wav OUT.mp3: the MP3 save of the program, from the
// command line. The encoder deletes its input when it is done, so it works on
// a private copy of IN.wav in the temporary folder; the user's file is only
// read. Messages go to stderr; the exit code is 0 only for a complete output.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/AppState.h"
#include "app/CommandLine.h"
#include "app/Messages.h"
#include "app/TempFiles.h"
#include "graphs/Mp3Encoding.h"

namespace {

// A new, empty file in the private temporary folder, carrying the temporary
// marker so that a crashed run's copy is cleaned up at the next start.
std::string makeInputCopyName()
{
    if (appState.tempDir.empty())
        return {};
    std::string name = appState.tempDir + "encode-XXXXXX" + kTempMarker;
    const int descriptor = mkstemps(name.data(), static_cast<int>(std::string(kTempMarker).size()));
    if (descriptor < 0)
        return {};
    close(descriptor);
    return name;
}

}  // namespace

int runEncodeCli(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: cantorelle encode IN.wav OUT.mp3\n", stderr);
        return 2;
    }
    const std::string input = argv[0];
    const std::string output = argv[1];
    std::error_code error;
    if (!std::filesystem::is_regular_file(input, error)) {
        std::fprintf(stderr, "encode: %s is not a readable file\n", input.c_str());
        return 1;
    }
    const std::string copy = makeInputCopyName();
    if (copy.empty() || !std::filesystem::copy_file(input, copy, std::filesystem::copy_options::overwrite_existing,
                                                    error)) {
        std::fprintf(stderr, "encode: cannot copy %s to the temporary folder\n", input.c_str());
        if (!copy.empty())
            std::filesystem::remove(copy, error);
        return 1;
    }

    // Every message the encoder shows is a failure of this run.
    int messages = 0;
    const MessageHandler previous = setMessageHandler([&](const std::string& text, const std::string& caption) {
        ++messages;
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    });
    appState.combinedWave = copy;
    appState.compressing = true;
    const int result = encodeMp3(copy, output);
    setMessageHandler(previous);

    std::filesystem::remove(copy, error);  // still there after an early failure
    if (result != 0 || messages > 0) {
        if (result != 0 && messages == 0)
            std::fprintf(stderr, "encode: cannot compress %s (result %d)\n", input.c_str(), result);
        return 1;
    }
    return 0;
}
