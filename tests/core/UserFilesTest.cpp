#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/UserFiles.h"
#include "tests/support/ParkedChild.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

TEST(InputFileTest, OnlyRegularReadableFilesPassAndTheReasonIsNamed)
{
    TempFolder folder;
    writeFileBytes(folder.file("song.mp3"), {1, 2, 3});
    ASSERT_EQ(mkfifo(folder.file("fifo.wav").c_str(), 0600), 0);
    fs::create_directory(folder.file("folder.wav"));
    fs::create_symlink(folder.file("loop"), folder.file("loop"));
    fs::create_symlink(folder.file("nowhere"), folder.file("dangling.mp3"));
    fs::create_symlink(folder.file("song.mp3"), folder.file("link.mp3"));
    struct Case {
        const char* name;
        const char* problem;
        bool missing;
    };
    const Case cases[] = {
        {"song.mp3", "", false},
        {"link.mp3", "", false},
        {"absent.mp3", "No such file or directory", true},
        {"dangling.mp3", "No such file or directory", true},
        {"loop", "Too many levels of symbolic links", false},
        {"fifo.wav", "not a regular file", false},
        {"folder.wav", "not a regular file", false},
        {"song.mp3/inside", "Not a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool missing = !c.missing;
        EXPECT_EQ(inputFileProblem(folder.file(c.name), &missing), c.problem);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(OutputFileTest, ACommittedFileReplacesTheTargetKeepingItsPermissions)
{
    TempFolder folder;
    const std::string target = folder.file("out.wav");
    writeFileBytes(target, {'o', 'l', 'd'});
    chmod(target.c_str(), 0640);
    {
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(fs::path(output.path()).parent_path(), fs::path(target).parent_path());
        writeFileBytes(output.path(), {'n', 'e', 'w'});
        EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));  // not yet
        EXPECT_EQ(output.commit(), "");
    }
    EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(OutputFileTest, AnAbandonedFileLeavesTheTargetAndNothingElse)
{
    TempFolder folder;
    const std::string target = folder.file("out.wav");
    writeFileBytes(target, {'o', 'l', 'd'});
    {
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        writeFileBytes(output.path(), {'c', 'u', 't'});
    }
    EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(OutputFileTest, TargetsThatCannotBeReplacedAreRefused)
{
    TempFolder folder;
    fs::create_directory(folder.file("folder.wav"));
    ASSERT_EQ(mkfifo(folder.file("fifo.wav").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {folder.file("folder.wav"), "not a regular file"},
        {folder.file("fifo.wav"), "not a regular file"},
        {folder.file("none/out.wav"), "No such file or directory"},
        {"", "no file name"},
    };
    for (const auto& [target, problem] : cases) {
        SCOPED_TRACE(target);
        OutputFile output(target);
        EXPECT_EQ(output.problem(), problem);
        EXPECT_EQ(output.path(), "");
    }
}


namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
const std::vector<uint8_t> kNew{'n', 'e', 'w'};

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The process's umask as the system reports it, read without changing it.
std::string umaskLine()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return line;
    return {};
}

}  // namespace

// A new file gets the permissions the umask leaves, applied by the system:
// the process's umask itself never changes, even for a moment (job threads
// create files meanwhile).
TEST(OutputFileTest, ANewFileGetsTheUmasksPermissionsAndTheUmaskStays)
{
    TempFolder folder;
    const mode_t saved = umask(027);
    const std::string before = umaskLine();
    {
        OutputFile output(folder.file("new.wav"));
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.write(kNew.data(), kNew.size()), "");
        EXPECT_EQ(output.commit(), "");
    }
    EXPECT_EQ(umaskLine(), before);
    umask(saved);
    EXPECT_EQ(modeOf(folder.file("new.wav")), 0640u);
    EXPECT_EQ(readFileBytes(folder.file("new.wav")), kNew);
}

// Saving over a link replaces the file it names and keeps the link, also
// through a chain of links, a relative one and one whose file is not there
// yet; the file keeps its permissions.
TEST(OutputFileTest, ALinkIsWrittenThroughToItsFile)
{
    TempFolder folder;
    fs::create_directory(folder.file("music"));
    writeFileBytes(folder.file("music/song.wav"), kOld);
    chmod(folder.file("music/song.wav").c_str(), 0604);
    fs::create_symlink("music/song.wav", folder.file("relative.wav"));
    fs::create_symlink(folder.file("relative.wav"), folder.file("chain.wav"));
    fs::create_symlink(folder.file("music/later.wav"), folder.file("dangling.wav"));
    fs::create_symlink(folder.file("loop.wav"), folder.file("loop.wav"));

    for (const char* link : {"relative.wav", "chain.wav"}) {
        SCOPED_TRACE(link);
        writeFileBytes(folder.file("music/song.wav"), kOld);
        OutputFile output(folder.file(link));
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.target(), folder.file("music/song.wav"));
        EXPECT_EQ(fs::path(output.path()).parent_path(), fs::path(folder.file("music")));
        EXPECT_EQ(output.write(kNew.data(), kNew.size()), "");
        EXPECT_EQ(output.commit(), "");
        EXPECT_TRUE(fs::is_symlink(folder.file(link)));
        EXPECT_EQ(readFileBytes(folder.file(link)), kNew);
        EXPECT_EQ(modeOf(folder.file("music/song.wav")), 0604u);
    }
    {
        OutputFile output(folder.file("dangling.wav"));
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.write(kNew.data(), kNew.size()), "");
        EXPECT_EQ(output.commit(), "");
    }
    EXPECT_TRUE(fs::is_symlink(folder.file("dangling.wav")));
    EXPECT_EQ(readFileBytes(folder.file("music/later.wav")), kNew);

    OutputFile loop(folder.file("loop.wav"));
    EXPECT_EQ(loop.problem(), "Too many levels of symbolic links");
    EXPECT_EQ(loop.path(), "");
}

// A full disk is an error in the system's words, whichever way the content
// arrives, and leaves the old file whole and no cut file beside it.
TEST(OutputFileTest, AFullDiskFailsInTheSystemsWordsAndKeepsTheOldFile)
{
    TempFolder folder;
    SmallDisk disk(folder.file("small"));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string target = folder.file("small/out.wav");
    writeFileBytes(target, kOld);
    const std::vector<uint8_t> big(256 * 1024, 7);
    const std::string source = folder.file("big.wav");
    writeFileBytes(source, big);

    {
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.write(big.data(), big.size()), "No space left on device");
    }
    {
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.copyFrom(source), "No space left on device");
    }
    {
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        EXPECT_EQ(output.takeFrom(source), "No space left on device");  // another file system: copied
    }
    EXPECT_EQ(readFileBytes(target), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("small")), fs::directory_iterator()), 1);
}

// A writer killed half-way (a crash, a kill, a power cut before commit)
// leaves the target as it was: only a hidden temporary file beside it.
TEST(OutputFileTest, AWriteInterruptedBeforeItsCommitLeavesTheTargetWhole)
{
    TempFolder folder;
    resetAppState();  // no temporary folder: no note of the output is kept
    const std::string target = folder.file("out.wav");
    writeFileBytes(target, kOld);
    ParkedChild child([&] {
        auto* output = new OutputFile(target);
        const std::vector<uint8_t> half(64 * 1024, 9);
        output->write(half.data(), half.size());
    });
    ASSERT_TRUE(child.started());
    child.kill();

    EXPECT_EQ(readFileBytes(target), kOld);
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path() != fs::path(target))
            others.push_back(entry.path().filename().string());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].rfind(".cantorelle-", 0), 0u) << others[0];
    EXPECT_EQ(fs::file_size(folder.file(others[0])), 64u * 1024u);
}

// A target "music/out.wav" in `folder`, with the temporary folder where
// outputs keep their notes at "tmp/" beside it.
static std::string outputBesideTempDir(const TempFolder& folder)
{
    resetAppState();
    appState.tempDir = folder.file("tmp/");
    fs::create_directories(appState.tempDir);
    fs::create_directories(folder.file("music"));
    return folder.file("music/out.wav");
}

// The hidden file a killed save leaves beside its target is removed by the
// next clean-up of the temporary folder (the window program's start), from
// the note the output kept there; a live output's file stays.
TEST(OutputFileTest, TheFileOfAKilledWriterGoesAtTheNextCleanUp)
{
    TempFolder folder;
    const std::string target = outputBesideTempDir(folder);
    writeFileBytes(target, kOld);
    ParkedChild child([&] {
        auto* output = new OutputFile(target);
        output->write(kNew.data(), kNew.size());
    });
    ASSERT_TRUE(child.started());
    auto filesIn = [](const std::string& dir) {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };
    {
        OutputFile live(folder.file("music/live.wav"));
        ASSERT_EQ(live.problem(), "");
        EXPECT_EQ(filesIn(folder.file("music")), 3) << "the target and two hidden files";
        removeAbandonedPartFiles(appState.tempDir);
        EXPECT_EQ(filesIn(folder.file("music")), 3) << "the writer still lives";
        child.kill();
        removeAbandonedPartFiles(appState.tempDir);
        EXPECT_EQ(filesIn(folder.file("music")), 2) << "the killed writer's file is gone, the live one stays";
        EXPECT_TRUE(fs::exists(live.path()));
    }
    EXPECT_EQ(readFileBytes(target), kOld);
    EXPECT_EQ(filesIn(folder.file("music")), 1);
    EXPECT_EQ(filesIn(appState.tempDir), 0) << "no note is left";
    resetAppState();
}


// A writer may be killed at any moment of making its hidden file, not only
// once it is made: whatever moment the kill comes, the next clean-up leaves
// the folder as it was. The writers make and drop outputs as fast as they
// can, so that the kills land all over the making.
TEST(OutputFileTest, AWriterKilledAtAnyMomentLeavesNothingTheCleanUpMisses)
{
    TempFolder folder;
    const std::string target = outputBesideTempDir(folder);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> microseconds(0, 3000);
    for (int kill = 0; kill < 60; ++kill) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (;;) {
                OutputFile output(target);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        removeAbandonedPartFiles(appState.tempDir);
        ASSERT_TRUE(fs::is_empty(folder.file("music"))) << "after kill " << kill;
        ASSERT_TRUE(fs::is_empty(appState.tempDir)) << "after kill " << kill;
    }
    resetAppState();
}
