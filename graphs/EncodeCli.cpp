#include <cstdio>

#include "app/CommandLine.h"

int runEncodeCli(int, char**)
{
    std::fputs("encode: not available yet\n", stderr);
    return 2;
}
