#include <cstdio>

#include "app/CommandLine.h"

int runDecodeCli(int, char**)
{
    std::fputs("decode: not available yet\n", stderr);
    return 2;
}
