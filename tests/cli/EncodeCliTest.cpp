// cantorelle encode IN.wav OUT.mp3: the user's file is only read, the
// private copy is cleaned up, and failures give a non-zero exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "core/AppState.h"
#include "tests/graphs/GraphTestSupport.h"

namespace {

// Drives the encode command inside the test process, building each command line from a list of
// strings. The fixture resets the global application state around each test and keeps two folders
// apart: the application's temporary folder and the user's own, with input and output. The tests
// can so look for leftover marked files in the first alone, and compare the user's files in the
// second.
int runEncode(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    // By reference, because argv keeps pointers into these strings; pointers into loop copies
    // would dangle before the call.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return runEncodeCli(static_cast<int>(argv.size()), argv.data());
}

bool hasMarkedFile(const std::string& folder)
{
    // Looks at the folder's direct entries only and matches the mark anywhere in a name, so
    // x_qztemp.wav.bak would count too.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find("_qztemp.wav") != std::string::npos)
            return true;
    }
    return false;
}

class EncodeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        std::filesystem::create_directories(tempDir.path());
        appState.tempDir = tempDir.path();
    }
    void TearDown() override { resetAppState(); }

    TempFolder tempDir, userFolder;
};

// The documented output is the frames in a RIFF WAVE file; --plain writes
// a plain MP3 stream.
TEST_F(EncodeCliTest, EncodesACopyAndLeavesTheUsersFileAlone)
{
    const std::string input = userFolder.file("take.wav");
    writeWav16(input, makeTone(440.0, 2.0, 44100, 2));
    const std::vector<uint8_t> original = readFileBytes(input);

    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "RIFF");
        const std::string output = userFolder.file(plain ? "plain.mp3" : "take.mp3");
        EXPECT_EQ(plain ? runEncode({"--plain", input, output}) : runEncode({input, output}), 0);
        EXPECT_EQ(readFileBytes(input), original);
        EXPECT_FALSE(hasMarkedFile(tempDir.path()));
        const std::vector<uint8_t> written = readFileBytes(output);
        // The checks below index up to byte 21, so a short file must stop the test here.
        ASSERT_GT(written.size(), 1000u);
        if (plain) {
            EXPECT_EQ(written[0], 0xFF) << "an MPEG audio frame first";
            // A frame starts with eleven set bits: 0xFF, then the top three of the next byte, so
            // 0xFB & 0xE0 gives 0xE0.
            EXPECT_EQ(written[1] & 0xE0, 0xE0);
        } else {
            EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
            // The format tag is stored low byte first: 0x55 at 20 and 0x00 at 21 make 0x0055.
            EXPECT_EQ(written[20] | (written[21] << 8), 0x0055);
        }
        EXPECT_NEAR(decodeWithGStreamer(output).seconds(), 2.0, 0.1);
    }
}

TEST_F(EncodeCliTest, FailuresGiveANonZeroExit)
{
    const std::string notWave = userFolder.file("noise.wav");
    writeFileBytes(notWave, std::vector<uint8_t>(5000, 0x41));
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}},
        {"one argument", {notWave}},
        {"a switch it does not know", {"--riff", notWave, userFolder.file("out.mp3")}},
        {"the switch with one argument", {"--plain", notWave}},
        {"missing input", {userFolder.file("missing.wav"), userFolder.file("out.mp3")}},
        {"input that is no wave", {notWave, userFolder.file("out.mp3")}},
        {"output folder missing", {notWave, userFolder.file("none/out.mp3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any non-zero status passes; a wrong command line and a failed encode are not told apart
        // here.
        EXPECT_NE(runEncode(c.arguments), 0);
        EXPECT_FALSE(hasMarkedFile(tempDir.path()));
    }
    EXPECT_TRUE(std::filesystem::exists(notWave));
}

}  // namespace
