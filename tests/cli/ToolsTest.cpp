// The command-line tools as a batch user meets them: the real binary run in
// a child process over broken and unusual inputs made here, checking the exit
// status, the message, the output (complete and valid, or an existing file
// left untouched with no cut one beside it), the input unchanged and no
// temporary files left behind. Every wait is bounded.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "graphs/WavFileCheck.h"
#include "tests/cli/ToolProcess.h"
#include "tests/graphs/GraphTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOldOutput = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

int countEntries(const std::string& folder, const std::string& containing)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        count += entry.path().filename().string().find(containing) != std::string::npos;
    return count;
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp());
        fs::create_directories(home());
        chmod(tmp().c_str(), 0777);  // a run as nobody makes its own folder here
        chmod(home().c_str(), 0777);
        chmod(folder.path().c_str(), 0755);
    }
    std::string tmp() const { return folder.file("tmp"); }
    std::string home() const { return folder.file("home"); }
    std::string tempDir() const { return tmp() + "/cantorelle-" + std::to_string(geteuid()); }
    ToolOptions options() const { return {.tmpDir = tmp(), .home = home()}; }

    // No run folder, no temporary output left by a run.
    void expectNothingLeft(const std::string& outputFolder)
    {
        EXPECT_EQ(countEntries(tempDir(), "run-"), 0);
        EXPECT_EQ(countEntries(tempDir(), "new-"), 0);
        EXPECT_EQ(countEntries(outputFolder, ".part"), 0);
    }

    TempFolder folder;
};

// --- The corpus -------------------------------------------------------------------

enum class Output { None, Wav16, Mp3Wave };

struct Expect {
    int exitCode;
    const char* message;  // a part of stderr; "" when nothing is asked
    Output output;
};

struct CorpusCase {
    const char* what;
    std::string name;
    std::function<void(const std::string& path)> make;
    Expect decode, encode, stretch, lyrics;
    bool asNobody = false;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeFileBytes(path, bytes);
}

std::vector<uint8_t> randomBytes(size_t count)
{
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> lyingWav()
{
    const WavFixture fixture{.channels = 2, .frames = 22050};
    std::vector<uint8_t> bytes = makeWavBytes(fixture);
    const size_t at = wavDataSizeOffset(fixture);
    const uint32_t claimed = u32At(bytes, at) * 10;
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(claimed >> (8 * i));
    return bytes;
}

const Expect kDecodeOk{0, "", Output::Wav16};
const Expect kEncodeOk{0, "", Output::Mp3Wave};
const Expect kStretchOk{0, "", Output::Wav16};
const Expect kNoLyrics{1, "", Output::None};

Expect refused(const char* message)
{
    return {1, message, Output::None};
}

std::vector<CorpusCase> corpus()
{
    auto wav = [](WavFixture fixture) {
        return [fixture](const std::string& path) { writeBytes(path, makeWavBytes(fixture)); };
    };
    auto mkfifoAt = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); };
    return {
        {"16-bit stereo WAV", "tone.wav", wav({.channels = 2, .frames = 22050}), kDecodeOk, kEncodeOk, kStretchOk,
         refused("not an MP3 or WMA")},
        {"24-bit WAV", "s24.wav", wav({.channels = 2, .bits = 24, .frames = 22050}), kDecodeOk, kEncodeOk,
         refused("only 16-bit samples"), kNoLyrics},
        {"float WAV", "float.wav", wav({.formatTag = 3, .bits = 32, .frames = 22050}), kDecodeOk, kEncodeOk,
         refused("unsupported encoding"), kNoLyrics},
        {"six-channel WAV", "six.wav", wav({.channels = 6, .frames = 22050}), kDecodeOk, kEncodeOk,
         refused("Illegal number of channels"), kNoLyrics},
        {"WAV whose data size lies", "lying.wav", [](const std::string& path) { writeBytes(path, lyingWav()); },
         kDecodeOk, kEncodeOk, kStretchOk, kNoLyrics},
        {"WAV holding only its header", "header.wav", wav({.frames = 0}), refused("holds no sound"),
         refused("holds no sound"), kStretchOk, kNoLyrics},
        {"WAV header cut short", "cut.wav",
         [](const std::string& path) {
             std::vector<uint8_t> bytes = makeWavBytes({});
             bytes.resize(30);
             writeBytes(path, bytes);
         },
         refused("cut short"), refused("cut short"), refused("corrupt or not a WAV file"), kNoLyrics},
        {"random bytes named .wav", "noise.wav", [](const std::string& path) { writeBytes(path, randomBytes(8192)); },
         refused("not a RIFF WAVE file"), refused("not a RIFF WAVE file"), refused("corrupt or not a WAV file"),
         kNoLyrics},
        {"WAV at 1 Hz", "slow.wav", wav({.rate = 1}), refused("sample rate of 1 Hz"), refused("sample rate of 1 Hz"),
         refused("sample rate of 1 Hz"), kNoLyrics},
        {"random bytes named .mp3", "noise.mp3", [](const std::string& path) { writeBytes(path, randomBytes(32768)); },
         refused("Cannot decode this song!"), refused("not a RIFF WAVE file"), refused("corrupt or not a WAV file"),
         kNoLyrics},
        {"FIFO", "fifo.wav", mkfifoAt, refused("not a regular file"), refused("not a regular file"),
         refused("not a regular file"), refused("not a regular file")},
        {"folder", "folder.mp3", [](const std::string& path) { fs::create_directory(path); },
         refused("not a regular file"), refused("not a regular file"), refused("not a regular file"),
         refused("not a regular file")},
        {"link loop", "loop.wav", [](const std::string& path) { fs::create_symlink(path, path); },
         refused("Too many levels of symbolic links"), refused("Too many levels of symbolic links"),
         refused("Too many levels of symbolic links"), refused("Too many levels of symbolic links")},
        {"dangling link", "dangling.mp3", [](const std::string& path) { fs::create_symlink(path + ".gone", path); },
         refused("No such file or directory"), refused("No such file or directory"),
         refused("No such file or directory"), refused("No such file or directory")},
        {"unreadable file", "locked.wav",
         [](const std::string& path) {
             writeBytes(path, makeWavBytes({}));
             chmod(path.c_str(), 0);
         },
         refused("Permission denied"), refused("Permission denied"), refused("Permission denied"),
         refused("Permission denied"), true},
        {"file name of 255 bytes", std::string(251, 'n') + ".wav", wav({.frames = 22050}), kDecodeOk, kEncodeOk, kStretchOk,
         refused("not an MP3 or WMA")},
    };
}

void expectValidOutput(const std::string& path, Output kind)
{
    const WavLayout layout = readWavHeader(path);
    ASSERT_EQ(layout.problem, "") << path;
    EXPECT_TRUE(layout.dataWhole());
    if (kind == Output::Wav16) {
        EXPECT_EQ(layout.formatTag, 1);
        EXPECT_EQ(layout.bitsPerSample, 16);
        EXPECT_TRUE(layout.channels == 1 || layout.channels == 2);
    } else {
        EXPECT_EQ(layout.formatTag, 0x0055);
        EXPECT_GT(layout.dataBytes, 0u);
    }
}

// Whether the unprivileged user can reach and run the program (a checkout in
// root's home folder is closed to it).
bool nobodyCanRunTheProgram()
{
    static const bool can = [] {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(2);
            _exit(access(CANTORELLE_PROGRAM, X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

TEST_F(ToolsTest, CorpusOfBrokenAndUnusualInputs)
{
    const std::string outputs = folder.file("out/");
    fs::create_directories(outputs);
    chmod(outputs.c_str(), 0777);
    for (const CorpusCase& c : corpus()) {
        const std::string inputs = folder.file("in/");
        fs::create_directories(inputs);
        chmod(inputs.c_str(), 0755);
        const std::string input = inputs + c.name;
        c.make(input);
        std::error_code error;
        const bool regular = fs::is_regular_file(input, error);
        const std::vector<uint8_t> before = regular ? readFileBytes(input) : std::vector<uint8_t>{};
        const std::pair<const char*, Expect> tools[] = {
            {"decode", c.decode}, {"encode", c.encode}, {"stretch", c.stretch}, {"lyrics", c.lyrics}};
        for (const auto& [tool, expect] : tools) {
            SCOPED_TRACE(std::string(c.what) + ", " + tool);
            const std::string output = outputs + "out." + (std::string(tool) == "encode" ? "mp3" : "wav");
            writeFileBytes(output, kOldOutput);
            chmod(output.c_str(), 0666);
            std::vector<std::string> args{tool, input};
            if (std::string(tool) != "lyrics")
                args.push_back(output);
            ToolOptions runOptions = options();
            runOptions.asNobody = c.asNobody && geteuid() == 0;  // for others the file is unreadable already
            if (runOptions.asNobody && !nobodyCanRunTheProgram())
                continue;  // a checkout in a folder closed to others: no unprivileged run
            const ToolRun run = runTool(args, runOptions);
            ASSERT_NE(run.exitCode, kChildSetupFailed);
            EXPECT_EQ(run.exitCode, expect.exitCode) << run.err;
            EXPECT_NE(run.err.find(expect.message), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress shown on a pipe";
            if (std::string(tool) != "lyrics") {
                if (expect.output == Output::None)
                    EXPECT_EQ(readFileBytes(output), kOldOutput);
                else
                    expectValidOutput(output, expect.output);
            }
            if (regular && !c.asNobody) {
                EXPECT_EQ(readFileBytes(input), before) << "the input changed";
            }
            expectNothingLeft(outputs);
        }
        fs::remove_all(inputs);
    }
}

// An output that names the input is refused and the input is untouched.
TEST_F(ToolsTest, AnOutputThatNamesTheInputIsRefused)
{
    const std::string wav = folder.file("song.wav");
    writeWav16(wav, makeTone(440.0, 0.5, 44100, 1));
    const std::vector<uint8_t> before = readFileBytes(wav);
    fs::create_symlink(wav, folder.file("alias.wav"));
    for (const std::string tool : {"decode", "encode", "stretch"}) {
        SCOPED_TRACE(tool);
        const ToolRun run = runTool({tool, wav, folder.file("alias.wav")}, options());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("is the"), std::string::npos) << run.err;
        EXPECT_EQ(readFileBytes(wav), before);
    }
}

// A run by another user never replaces a file it may not write, even where
// the folder would let it rename over it.
TEST_F(ToolsTest, AnOutputOfAnotherUserIsLeftAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    if (!nobodyCanRunTheProgram())
        GTEST_SKIP() << "the program lies in a folder the unprivileged user cannot enter";
    const std::string song = folder.file("song.wav");
    writeWav16(song, makeTone(440.0, 0.5, 44100, 1));
    chmod(song.c_str(), 0644);
    const std::string outputs = folder.file("shared/");
    fs::create_directories(outputs);
    chmod(outputs.c_str(), 0777);
    for (const std::string tool : {"decode", "encode", "stretch"}) {
        SCOPED_TRACE(tool);
        const std::string output = outputs + "theirs." + (tool == "encode" ? "mp3" : "wav");
        writeFileBytes(output, kOldOutput);
        chmod(output.c_str(), 0644);  // root's, read-only for the others
        ToolOptions runOptions = options();
        runOptions.asNobody = true;
        const ToolRun run = runTool({tool, song, output}, runOptions);
        ASSERT_NE(run.exitCode, kChildSetupFailed);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
        EXPECT_EQ(readFileBytes(output), kOldOutput);
        EXPECT_EQ(countEntries(outputs, ".part"), 0);
    }
}

// --- Runs side by side -----------------------------------------------------------------

// Two decodes at once, of two different songs of the same file name in two
// folders (as `find ... | xargs -P2` gives them): each output holds its own
// song (its tone within 1 %, as the decoding tests).
TEST_F(ToolsTest, TwoDecodesSideBySideKeepTheirOwnSongs)
{
    const double tones[2] = {440.0, 660.0};
    std::string songs[2], outputs[2];
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(folder.file("album" + std::to_string(i)));
        songs[i] = folder.file("album" + std::to_string(i) + "/song.mp3");
        outputs[i] = folder.file("out" + std::to_string(i) + ".wav");
        ASSERT_EQ(writeMp3(songs[i], makeTone(tones[i], 20.0, 44100, 2), false), "");
    }
    for (int round = 0; round < 2; ++round) {
        ToolRun runs[2];
        std::thread other([&] { runs[1] = runTool({"decode", songs[1], outputs[1]}, options()); });
        runs[0] = runTool({"decode", songs[0], outputs[0]}, options());
        other.join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].exitCode, 0) << runs[i].err;
            const PcmAudio audio = readWav16(outputs[i]);
            EXPECT_NEAR(audio.seconds(), 20.0, 0.1);
            EXPECT_NEAR(estimateFrequency(audio, audio.frames() / 4, audio.frames() / 2), tones[i], tones[i] / 100);
        }
        expectNothingLeft(folder.path());
    }
}

// --- Full disks -----------------------------------------------------------------------

// A full temporary folder (decode's track, encode's private copy) or a full
// output disk (stretch): the system's words, exit status 1, an existing
// output untouched.
TEST_F(ToolsTest, AFullDiskFailsInPlainWords)
{
    const std::string song = folder.file("song.wav");
    writeWav16(song, makeTone(440.0, 2.0, 44100, 2));  // 352 KB, more than the 64 KiB disk
    const std::string output = folder.file("out.wav");
    struct Case {
        const char* tool;
        bool tempOnSmallDisk;
    };
    for (const Case& c : {Case{"decode", true}, Case{"encode", true}, Case{"stretch", false}}) {
        SCOPED_TRACE(c.tool);
        const std::string small = folder.file(std::string("small-") + c.tool);
        fs::create_directories(small);
        writeFileBytes(output, kOldOutput);
        ToolOptions runOptions = options();
        runOptions.smallDisk = small;
        if (c.tempOnSmallDisk)
            runOptions.tmpDir = small;
        const std::string target = c.tempOnSmallDisk ? output : small + "/out.wav";
        const ToolRun run = runTool({c.tool, song, target}, runOptions);
        if (run.exitCode == kChildSetupFailed)
            GTEST_SKIP() << "a private mount needs root";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(readFileBytes(output), kOldOutput);
        expectNothingLeft(folder.path());
    }
}

// --- Long tracks, interrupts and progress ----------------------------------------------

// A WAV of 2 GiB or more holding silence, made sparse: 64-bit float samples
// at 8 kHz mono keep the sample count (and the encoder's work) at its least.
std::string writeSparseWav(const std::string& path, uint64_t dataBytes)
{
    WavFixture fixture{.formatTag = 3, .bits = 64, .rate = 8000, .frames = 0};
    std::vector<uint8_t> header = makeWavBytes(fixture);
    const size_t at = wavDataSizeOffset(fixture);
    for (int i = 0; i < 4; ++i) {
        header[at + i] = static_cast<uint8_t>(dataBytes >> (8 * i));
        header[4 + i] = static_cast<uint8_t>((dataBytes + header.size() - 8) >> (8 * i));
    }
    writeFileBytes(path, header);
    fs::resize_file(path, header.size() + dataBytes);
    return path;
}

// The MP3 of a WAV of 2 GiB is the whole track: as many bytes per second of
// sound as the MP3 of a short file of the same kind (within 1 %: the
// encoder's start and end frames).
TEST_F(ToolsTest, ATrackOf2GiBIsEncodedWhole)
{
    const uint64_t bigBytes = (uint64_t{1} << 31) + 8 * 8000;
    const std::string big = writeSparseWav(folder.file("big.wav"), bigBytes);
    const std::string small = writeSparseWav(folder.file("small.wav"), 8 * 8000 * 60);
    ToolOptions runOptions = options();
    runOptions.tmpDir = folder.path();  // same file system: the private copy is a link, not 2 GiB
    // 20-30 s here; a fresh root at the lowest priority beside other work
    // took over 120 s. Only a hang runs past this.
    runOptions.limit = std::chrono::seconds(480);
    ASSERT_EQ(runTool({"encode", small, folder.file("small.mp3")}, runOptions).exitCode, 0);
    const ToolRun run = runTool({"encode", big, folder.file("big.mp3")}, runOptions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double perSecond = readWavHeader(folder.file("small.mp3")).dataBytes / 60.0;
    const double seconds = static_cast<double>(bigBytes) / (8 * 8000);
    EXPECT_NEAR(readWavHeader(folder.file("big.mp3")).dataBytes, perSecond * seconds, perSecond * seconds / 100);
}

// Ctrl+C in the middle of an encode: the run ends by the signal, leaves no
// run folder and no partial output, and the existing output is untouched.
TEST_F(ToolsTest, InterruptRemovesTheRunsFiles)
{
    const std::string song = writeSparseWav(folder.file("long.wav"), uint64_t{8} * 8000 * 3600 * 4);  // 4 h
    const std::string outputs = folder.file("out/");
    fs::create_directories(outputs);
    const std::string output = outputs + "out.mp3";
    writeFileBytes(output, kOldOutput);
    ToolOptions runOptions = options();
    const auto started = std::chrono::steady_clock::now();
    runOptions.interruptWhen = [&] {
        return countEntries(outputs, ".part") > 0 && countEntries(tempDir(), "run-") > 0 &&
               std::chrono::steady_clock::now() - started > std::chrono::milliseconds(500);
    };
    const ToolRun run = runTool({"encode", song, output}, runOptions);
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(readFileBytes(output), kOldOutput);
    expectNothingLeft(outputs);
}

// On a terminal a run longer than a second shows its progress on stderr.
TEST_F(ToolsTest, ProgressIsShownOnATerminal)
{
    const std::string song = writeSparseWav(folder.file("long.wav"), uint64_t{8} * 8000 * 3600);  // 1 h: ~3 s
    ToolOptions runOptions = options();
    runOptions.terminal = true;
    const ToolRun run = runTool({"encode", song, folder.file("out.mp3")}, runOptions);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\rencode "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("% ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left)"), std::string::npos) << run.err;
}

}  // namespace
