/*
 * Checks temporary file names and their clean-up, private and per-run folders, input and output
 * file handling and the progress text. The file tests work on real files, links and FIFOs in a
 * TempFolder of their own and look at the disk afterwards. Tests built on TempFilesTest also go
 * through the global appState, whose tempDir tells the clean-up where to look. The run-folder test
 * forks a child process and kills it, to leave behind what a crashed run would.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/AppState.h"
#include "app/TempFiles.h"
#include "app/ToolRuns.h"
#include "app/UserFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

// Gives each test an empty folder as appState.tempDir. appState is global, so it is reset before
// and after, and no test sees the paths of another.
class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        // Set after the reset, which would otherwise undo it. The path ends in '/', as the names
        // joined to it below rely on.
        appState.tempDir = folder.path();
    }
    void TearDown() override { resetAppState(); }

    // The three bytes have no meaning; these tests look at whether a file exists.
    void touch(const std::string& name) { writeFileBytes(folder.file(name), {1, 2, 3}); }
    bool exists(const std::string& name) const { return fs::exists(folder.file(name)); }

    // Googletest builds a new fixture object for every test, so each one starts with a new folder.
    TempFolder folder;
};

TEST_F(TempFilesTest, RemovesNamesContainingTheMarkerCaseSensitively)
{
    // The marker counts anywhere in the name, not just at its end.
    touch("x_qztemp.wav.bak");
    touch("X_QZTEMP.WAV");
    touch("Song_qztemp.wav");
    touch("song.wav");
    fs::create_directory(folder.file("dir_qztemp.wav"));  // a folder is passed over

    removeMarkedTempFiles();

    EXPECT_FALSE(exists("x_qztemp.wav.bak"));
    EXPECT_FALSE(exists("Song_qztemp.wav"));
    EXPECT_TRUE(exists("X_QZTEMP.WAV"));
    EXPECT_TRUE(exists("song.wav"));
    EXPECT_TRUE(exists("dir_qztemp.wav"));
}

TEST_F(TempFilesTest, FixedNamesCarryNoSongNameAndTrackFilesAreDeleted)
{
    buildFixedFileNames();
    EXPECT_EQ(appState.recordingWave, folder.path() + "_recording_qztemp.wav");
    EXPECT_EQ(appState.combinedWave, folder.path() + "_combine_qztemp.wav");

    // Before the first load originalWave is empty and nothing is deleted for it.
    touch("_recording_qztemp.wav");
    touch("_combine_qztemp.wav");
    touch("keep.wav");
    deleteTrackFiles();
    EXPECT_FALSE(exists("_recording_qztemp.wav"));
    EXPECT_FALSE(exists("_combine_qztemp.wav"));
    EXPECT_TRUE(exists("keep.wav"));

    // Stands in for a loaded song, so that the third track file has a name to delete.
    appState.originalWave = folder.file("Intro_qztemp.wav");
    touch("Intro_qztemp.wav");
    deleteTrackFiles();  // recording and combine files are missing now: passed over
    EXPECT_FALSE(exists("Intro_qztemp.wav"));
}

TEST(PrivateTempDirTest, IsARealFolderOfModeOwnedByTheUser)
{
    TempFolder base;
    const std::string dir = makePrivateTempDir(base.path() + "sub");
    ASSERT_TRUE(dir.empty());  // the base must exist: nothing is created above it

    // Passed without its final '/', while the returned path must end in one.
    const std::string made = makePrivateTempDir(base.path().substr(0, base.path().size() - 1));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), '/');
    struct stat info {};
    ASSERT_EQ(lstat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    // A second call finds and keeps the same folder.
    EXPECT_EQ(makePrivateTempDir(base.path().substr(0, base.path().size() - 1)), made);
}

TEST(PrivateTempDirTest, ALinkOrAnOpenFolderIsNeverUsed)
{
    // plant puts an obstacle at the wanted path before makePrivateTempDir gets to it.
    struct Case {
        const char* what;
        void (*plant)(const std::string& wanted, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& wanted, const std::string& elsewhere) {
             fs::create_directory(elsewhere);
             // The link's target has the right owner and mode, so being reached through a link is
             // the one reason left to turn it down.
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, wanted);
         }},
        {"folder open to others", [](const std::string& wanted, const std::string&) {
             fs::create_directory(wanted);
             // A separate chmod, because the umask would take bits away from the mode given at
             // creation.
             chmod(wanted.c_str(), 0777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder base;
        const std::string root = base.path().substr(0, base.path().size() - 1);
        // Has to be the name makePrivateTempDir tries first; with another one the obstacle would
        // not be in its way and the test would prove nothing.
        const std::string wanted = root + "/cantorelle-" + std::to_string(geteuid());
        c.plant(wanted, root + "/elsewhere");

        const std::string made = makePrivateTempDir(root);
        ASSERT_FALSE(made.empty());
        // An obstacle must not end in failure: another folder, just as private, is expected
        // instead.
        EXPECT_NE(made, wanted + "/");
        struct stat info {};
        // The final '/' is cut off because lstat follows a symbolic link whose path ends in one,
        // which would hide the link.
        ASSERT_EQ(lstat(made.substr(0, made.size() - 1).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(ExecutableFolderTest, EndsInSlashAndHoldsThisTest)
{
    const std::string dir = executableFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // Ties the test to the name of its own program: it has to be built as app_tests.
    EXPECT_TRUE(fs::exists(dir + "app_tests"));
}

// An empty tempDir makes every name relative: the clean-up must not turn to
// the current folder.
TEST_F(TempFilesTest, EmptyTempDirCleansNothing)
{
    touch("x_qztemp.wav");
    const fs::path before = fs::current_path();
    // The marked file now lies in the current folder, where a clean-up working with relative names
    // would find and delete it.
    fs::current_path(folder.path());
    appState.tempDir.clear();
    removeMarkedTempFiles();
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(before);
    EXPECT_TRUE(exists("x_qztemp.wav"));
}

// A file name may have 255 bytes and "_qztemp.wav" takes 11 of them, which leaves 244 for the
// stem. The longer suffix "12_combined0_qztemp.wav" takes 23 and leaves 232.
TEST(TempFilePathTest, NamesFitAFileNameKeepingTheSuffixAndWholeCharacters)
{
    const std::string e = "\xC3\xA9";  // a two-byte character
    struct Case {
        const char* what;
        std::string stem;
        std::string suffix;
        std::string expected;
    };
    const std::string a250(250, 'a');
    // The limit of 244 bytes falls between the two bytes of the character, so it is dropped whole
    // and 243 remain.
    const std::string wide = "/t/" + std::string(243, 'a') + e + "bb";  // name of 247 bytes
    const Case cases[] = {
        {"short name unchanged", "/tmp/x/Song", "_qztemp.wav", "/tmp/x/Song_qztemp.wav"},
        {"exactly 255 bytes unchanged", "/t/" + std::string(244, 'a'), "_qztemp.wav",
         "/t/" + std::string(244, 'a') + "_qztemp.wav"},
        {"one byte too long is cut by one", "/t/" + std::string(245, 'a'), "_qztemp.wav",
         "/t/" + std::string(244, 'a') + "_qztemp.wav"},
        {"cut never splits a character", wide, "_qztemp.wav", "/t/" + std::string(243, 'a') + "_qztemp.wav"},
        {"the folder is never cut", "/" + a250 + "/" + a250, "_qztemp.wav",
         "/" + a250 + "/" + std::string(244, 'a') + "_qztemp.wav"},
        {"a save's number survives", "/t/" + a250, "12_combined0_qztemp.wav",
         "/t/" + std::string(232, 'a') + "12_combined0_qztemp.wav"},
        {"no folder at all", a250, "_qztemp.wav", std::string(244, 'a') + "_qztemp.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string made = tempFilePath(c.stem, c.suffix);
        EXPECT_EQ(made, c.expected);
        // Without a '/', rfind gives npos and the unsigned arithmetic wraps round to the full
        // size, so the check holds for the row without a folder too.
        EXPECT_LE(made.size() - made.rfind('/') - 1, kMaxFileNameBytes);
    }
}

TEST(InputFileTest, OnlyRegularReadableFilesPassAndTheReasonIsNamed)
{
    TempFolder folder;
    writeFileBytes(folder.file("song.mp3"), {1, 2, 3});
    ASSERT_EQ(mkfifo(folder.file("fifo.wav").c_str(), 0600), 0);
    fs::create_directory(folder.file("folder.wav"));
    // A link to itself, which the system gives up on with its "too many levels" error.
    fs::create_symlink(folder.file("loop"), folder.file("loop"));
    fs::create_symlink(folder.file("nowhere"), folder.file("dangling.mp3"));
    fs::create_symlink(folder.file("song.mp3"), folder.file("link.mp3"));
    struct Case {
        const char* name;
        const char* problem;
        bool missing;
    };
    // Apart from "not a regular file", the problems are the system's own error texts, expected in
    // English. missing is true just for paths that lead to nothing, a dangling link included.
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
        // Starts as the opposite of what is expected, so the function must set it in every case,
        // also when there is no problem.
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
    // An unusual mode, so that permissions kept from the old file can be told from default ones.
    chmod(target.c_str(), 0640);
    {
        // The inner block ends the OutputFile's life before the folder is counted below.
        OutputFile output(target);
        ASSERT_EQ(output.problem(), "");
        // Both in one folder means both on one file system, which a rename cannot leave.
        EXPECT_EQ(fs::path(output.path()).parent_path(), fs::path(target).parent_path());
        writeFileBytes(output.path(), {'n', 'e', 'w'});
        EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));  // not yet
        EXPECT_EQ(output.commit(), "");
    }
    EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // One entry: the target is there and no working file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(OutputFileTest, AnAbandonedFileLeavesTheTargetAndNothingElse)
{
    TempFolder folder;
    const std::string target = folder.file("out.wav");
    writeFileBytes(target, {'o', 'l', 'd'});
    {
        // commit is never called, so leaving the block abandons the new content.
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
        // A refused target gives no path, so there is nothing a caller could write to by mistake.
        EXPECT_EQ(output.path(), "");
    }
}

// A live run's folder survives the window program's clean-up and other
// runs; the folder of a run that died is removed by the next one.
TEST_F(TempFilesTest, RunFoldersOfLiveRunsStayAndThoseOfKilledRunsGo)
{
    std::string live;
    {
        RunFolder run(folder.path());
        live = run.path();
        ASSERT_FALSE(live.empty());
        // rfind with position 0 tests for a prefix: the folder lies directly in the temporary
        // folder and its name starts with "run-".
        EXPECT_EQ(live.rfind(folder.path() + "run-", 0), 0u);
        writeFileBytes(live + "song_qztemp.wav", {1});
        // Called while run is still in scope, so the marked file inside its folder has to survive,
        // and then also the start of a second run.
        removeMarkedTempFiles();
        RunFolder other(folder.path());
        EXPECT_NE(other.path(), live);
        EXPECT_TRUE(fs::exists(live + "song_qztemp.wav"));
    }
    EXPECT_FALSE(fs::exists(live));  // a finished run takes its folder along

    // A run killed with its folder full: the child never runs its clean-up.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        RunFolder* run = new RunFolder(folder.path());
        writeFileBytes(run->path() + "input_qztemp.wav", {1, 2});
        const char done = 1;
        // Tells the parent that the folder exists and holds a file; without this byte the parent
        // could count before the child got that far.
        [[maybe_unused]] ssize_t written = write(pipeEnds[1], &done, 1);
        // Keeps the child alive, and its run with it, until the parent kills it.
        pause();
        // Should a signal handler ever end the pause, _exit keeps the child from going on as a
        // second copy of the test program.
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(pipeEnds[0], &done, 1), 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    auto runFolders = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            count += entry.path().filename().string().rfind("run-", 0) == 0;
        return count;
    };
    removeStaleRunFolders(folder.path());
    // The one folder is the child's; those of run and other went when their block ended.
    EXPECT_EQ(runFolders(), 1);  // alive: kept
    kill(child, SIGKILL);
    // kill does not wait for the process to end. waitpid does, so the run is certainly dead when
    // the clean-up looks at its folder.
    waitpid(child, nullptr, 0);
    // The general clean-up must take dead runs' folders along as well; it finds them through
    // appState.tempDir.
    removeMarkedTempFiles();
    EXPECT_EQ(runFolders(), 0);
}

TEST(ProgressLineTest, TextGivesPercentAndTimeLeft)
{
    struct Case {
        double fraction;
        double seconds;
        const char* text;
    };
    // The time left is seconds * (1 - fraction) / fraction: 30 s for 0.25 leaves 90 s, "1:30", and
    // 900 s for 0.1 leaves 8100 s, "2:15:00". At 0 there is nothing to estimate from, so no time
    // is shown; a fraction above 1 counts as 1.
    const Case cases[] = {
        {0.0, 2.0, "decode 0%"},
        {0.5, 10.0, "decode 50% (0:10 left)"},
        {0.25, 30.0, "decode 25% (1:30 left)"},
        {0.1, 900.0, "decode 10% (2:15:00 left)"},
        {1.0, 5.0, "decode 100% (0:00 left)"},
        {1.7, 5.0, "decode 100% (0:00 left)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressLine::text("decode", c.fraction, c.seconds), c.text);
}
