#include <cstdio>

#include "app/CommandLine.h"

int runStretchCli(int, char**)
{
    std::fputs("stretch: not available yet\n", stderr);
    return 2;
}
