// Entry point: "cantorelle COMMAND ..." runs a command-line tool
// (stretch, lyrics, decode, encode, render); "cantorelle --version" prints
// the version; "cantorelle" alone or "cantorelle SONG" runs the window
// program.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/Startup.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv)
{
    const int result = runCommandLine(argc, argv);
    if (result >= 0)
        return result;
    if (argc >= 2 && argv[1][0] == '-') {
        // No switches of its own beyond these: a song name never starts with
        // '-' here. Both answer before Qt is started, so they need no display.
        const std::string_view option(argv[1]);
        if (option == "--version") {
            // CANTORELLE_VERSION is the CMake project version (CMakeLists.txt).
            std::fputs("cantorelle " CANTORELLE_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const bool asked = option == "--help" || option == "-h";
        FILE* out = asked ? stdout : stderr;
        std::fputs("Usage:\n  cantorelle [SONG]                              the window program; loads SONG\n", out);
        std::fputs("  cantorelle --version                           print the version\n", out);
        std::fputs(commandLineUsage() + std::strlen("Usage:\n"), out);
        return asked ? 0 : 2;
    }
    return runWindowProgram(argc, argv);
}
