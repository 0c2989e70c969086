// "cantorelle analyse": the real binary over generated songs, as a script
// runs it: one tab-separated line per song with the tempo and the tuning
// offset the load measures, the songs it cannot read told on stderr while
// the others go on, the exit statuses, and an interrupt that leaves nothing
// behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ToolProcess.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class AnalyseCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp());
        fs::create_directories(folder.file("home"));
    }
    std::string tmp() const { return folder.file("tmp"); }

    ToolRun analyse(std::vector<std::string> songs, const std::function<bool()>& interruptWhen = {})
    {
        songs.insert(songs.begin(), "analyse");
        ToolOptions options;
        options.tmpDir = tmp();
        options.home = folder.file("home");
        options.interruptWhen = interruptWhen;
        return runTool(songs, options);
    }

    // The private run folders the tool made in the temporary folder.
    int runFolders() const
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tmp()))
            count += entry.path().filename().string().rfind("run-", 0) == 0;
        return count;
    }

    TempFolder folder;
};

std::vector<std::vector<std::string>> fieldsOf(const std::string& out)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

TEST_F(AnalyseCli, PrintsEachSongsTempoAndTuningOnALineOfItsOwn)
{
    // A tuned song with a beat (MP3: decoded as a load decodes it), a tuned
    // song without one (WAV: copied), noise (neither).
    const std::string beat = folder.file("beat-110.mp3");
    ASSERT_EQ(writeMp3(beat, makeTunedSong(7, -23.0, 8.0, 44100, 2, 110.0), false), "");
    const std::string chords = folder.file("chords.wav");
    writeWav16(chords, makeTunedSong(1, 36.0, 6.0, 48000, 1));
    const std::string noise = folder.file("noise.wav");
    writeWav16(noise, makeNoise(4.0, 44100, 2));

    const ToolRun run = analyse({beat, chords, noise});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = fieldsOf(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (const auto& fields : lines)
        ASSERT_EQ(fields.size(), 3u) << run.out;
    EXPECT_EQ(lines[0][0], beat);
    EXPECT_NEAR(std::atof(lines[0][1].c_str()), 110.0, 110.0 * 0.02);  // the detector's own spread
    EXPECT_NEAR(std::atof(lines[0][2].c_str()), -23.0, 3.0);            // the meter's promise
    EXPECT_EQ(lines[1][0], chords);
    EXPECT_EQ(lines[1][1], "-") << "held chords have no steady beat";
    EXPECT_NEAR(std::atof(lines[1][2].c_str()), 36.0, 3.0);
    EXPECT_EQ(lines[1][2][0], '+') << "the offset carries its sign";
    EXPECT_EQ(lines[2], (std::vector<std::string>{noise, "-", "-"}));
    EXPECT_EQ(runFolders(), 0);
}

TEST_F(AnalyseCli, ASongItCannotReadIsToldAndTheOthersGoOn)
{
    const std::string good = folder.file("good.wav");
    writeWav16(good, makeTunedSong(4, 12.0, 4.0, 44100, 2));
    const std::string missing = folder.file("missing.mp3");
    const std::string text = folder.file("letter.mp3");
    writeFileBytes(text, std::vector<uint8_t>(4096, 'a'));
    const std::string silent = folder.file("silent.wav");
    writeWav16(silent, PcmAudio{44100, 2, 16, std::vector<int16_t>(44100 * 2, 0)});

    const ToolRun run = analyse({missing, good, text, silent});
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = fieldsOf(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0][0], good);
    for (const std::string& bad : {missing, text, silent})
        EXPECT_NE(run.err.find("analyse: " + bad + ": "), std::string::npos) << bad << "\n" << run.err;
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("It holds no sound."), std::string::npos) << run.err;
    EXPECT_EQ(runFolders(), 0);

    EXPECT_EQ(analyse({}).exitCode, 2) << "no song: a wrong command line";
}

TEST_F(AnalyseCli, AnInterruptedRunLeavesNoTrackBehind)
{
    // An hour of 8 kHz silence, mostly a hole in the file: seconds of work.
    const std::string song = folder.file("hour.wav");
    PcmAudio header{8000, 1, 16, {}};
    writeWav16(song, header);
    std::vector<uint8_t> bytes = readFileBytes(song);
    const uint32_t dataBytes = 8000 * 2 * 3600;
    for (int i = 0; i < 4; ++i) {
        bytes[40 + i] = static_cast<uint8_t>(dataBytes >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>((dataBytes + 36) >> (8 * i));
    }
    writeFileBytes(song, bytes);
    fs::resize_file(song, 44 + dataBytes);

    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = analyse({song}, [&] {
        return runFolders() > 0 && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(500);
    });
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(runFolders(), 0);
}

}  // namespace
