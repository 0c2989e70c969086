// The "cantorelle stretch" command alone, as a program of its own, for the
// peak-memory benchmark: "stretch_cli_driver IN.wav OUT.wav [switches]" runs
// exactly what "cantorelle stretch ..." runs, without the rest of the
// application's libraries in the measurement.
#include "cli/CommandLine.h"

int main(int argc, char** argv)
{
    return runStretchCli(argc - 1, argv + 1);
}
