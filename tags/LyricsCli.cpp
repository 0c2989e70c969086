#include <cstdio>

#include "app/CommandLine.h"

int runLyricsCli(int, char**)
{
    std::fputs("lyrics: not available yet\n", stderr);
    return 2;
}
