// Entry point: "cantorelle COMMAND ..." runs a command-line tool
// (stretch, lyrics, decode, encode, render); "cantorelle" alone or "cantorelle SONG"
// runs the window program.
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
        // No switches of its own: a song name never starts with '-' here.
        const bool asked = std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h";
        FILE* out = asked ? stdout : stderr;
        std::fputs("Usage:\n  cantorelle [SONG]                              the window program; loads SONG\n", out);
        std::fputs(commandLineUsage() + std::strlen("Usage:\n"), out);
        return asked ? 0 : 2;
    }
    return runWindowProgram(argc, argv);
}
