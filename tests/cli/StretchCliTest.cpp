// "cantorelle stretch ...": what a shell user sees, and the exit code a batch
// script relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "cli/CommandLine.h"
#include "stretch/StretchTexts.h"
#include "tests/cli/ToolProcess.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

CliResult runCli(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runStretchCli(static_cast<int>(argv.size()), argv.data());
    CliResult result{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return result;
}

TEST(StretchCli, TransposesAFileQuietlyAndExitsZero)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440.0, 1.0, 22050, 2));
    const CliResult r = runCli({folder.file("in.wav"), folder.file("out.wav"), "-pitch=-3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Three semitones down: 440 / 2^(3/12) = 370 Hz (1 % as in the sound tests).
    const PcmAudio out = readWav16(folder.file("out.wav"));
    EXPECT_NEAR(estimateFrequency(out, out.frames() / 4, out.frames() / 2), 370.0, 3.7);
}

// The binary as a shell user runs it: the finest engine keeping the voice,
// with cents on top of the semitones (-3 st +50 ct is 2.5 semitones down;
// 0.5 % is under 9 cents, so the cents are heard), and an engine it does
// not have refused with the switch named.
TEST(StretchCli, TheEngineAndCentsSwitchesWorkThroughTheTool)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440.0, 1.5, 44100, 2));
    ToolOptions options;
    options.tmpDir = folder.path();
    const ToolRun run = runTool({"stretch", folder.file("in.wav"), folder.file("out.wav"), "-pitch=-3", "-cents=50",
                                 "-engine=finest", "-formants"},
                                options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const PcmAudio out = readWav16(folder.file("out.wav"));
    const double wanted = 440.0 * std::pow(2.0, -2.5 / 12.0);
    EXPECT_NEAR(estimateFrequency(out, out.frames() / 4, out.frames() / 2), wanted, wanted * 0.005);
    EXPECT_EQ(out.frames(), 66150u) << "the finest engine gives the input's length to the frame";

    const ToolRun refused = runTool({"stretch", folder.file("in.wav"), folder.file("other.wav"), "-engine=best"}, options);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("\"-engine=best\""), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder.file("other.wav")));
}

TEST(StretchCli, MeasuringPrintsTheBpm)
{
    TempFolder folder;
    writeWav16(folder.file("beats.wav"), makeBeatTrack(120.0, 12.0, 44100, 1));
    const CliResult r = runCli({folder.file("beats.wav"), "-bpm"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.out.rfind("BPM: ", 0), 0u) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(5)), 120.0, 2.4);
    EXPECT_EQ(r.err, "");
}

TEST(StretchCli, FailurePrintsItsTextOnStderrAndExitsNonZero)
{
    TempFolder folder;
    const CliResult r = runCli({folder.file("absent.wav"), folder.file("out.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error : Unable to open file \"" + folder.file("absent.wav") +
                         "\" for reading: No such file or directory.\n");
    EXPECT_EQ(r.out, "");
}

TEST(StretchCli, NoArgumentsPrintTheUsageAsAFailure)
{
    const CliResult r = runCli({});
    EXPECT_NE(r.exitCode, 0);
    // The usage as the command gives it, naming the tool as the shell knows it.
    std::string usage(stretchtext::usage);
    usage.replace(usage.find("soundstretch"), 12, "cantorelle stretch");
    EXPECT_EQ(r.err, std::string(stretchtext::introduction) + usage + "\n");
}

TEST(StretchCli, LicenceGoesToStdoutAndSucceeds)
{
    const CliResult r = runCli({"-license"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(stretchtext::licence) + "\n");
}

}  // namespace
