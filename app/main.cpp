// Entry point: "cantorelle COMMAND ..." runs a command-line tool; the window
// program itself comes with the main window.
#include <cstdio>

#include "app/CommandLine.h"

int main(int argc, char** argv)
{
    int result = runCommandLine(argc, argv);
    if (result >= 0)
        return result;
    std::fputs(commandLineUsage(), argc < 2 ? stdout : stderr);
    return argc < 2 ? 0 : 2;
}
