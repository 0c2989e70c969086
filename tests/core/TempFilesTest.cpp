/*
 * Checks how temporary files are named, placed and cleaned up, working on real files in fresh
 * folders. The fixture points the shared appState at its folder, so that functions which take no
 * path act there; the tests of private folders, of the executable's folder and of file names do
 * without it. The run folder test also needs a second process, since a folder's removal depends on
 * whether its owner still lives.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/AppState.h"
#include "core/RunFolders.h"
#include "core/TempFiles.h"
#include "tests/support/ParkedChild.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, so that it cannot undo the folder set next. tempDir ends in a
        // slash because names are appended to it directly.
        resetAppState();
        appState.tempDir = folder.path();
    }
    void TearDown() override { resetAppState(); }

    void touch(const std::string& name) { writeFileBytes(folder.file(name), {1, 2, 3}); }
    bool exists(const std::string& name) const { return fs::exists(folder.file(name)); }

    TempFolder folder;
};

TEST_F(TempFilesTest, RemovesNamesContainingTheMarkerCaseSensitively)
{
    // The marker counts anywhere in the name: this one is removed although .bak follows the
    // marker.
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

    // The base is passed without its trailing slash here, yet the result must end in one.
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
    struct Case {
        const char* what;
        void (*plant)(const std::string& wanted, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& wanted, const std::string& elsewhere) {
             fs::create_directory(elsewhere);
             // The link leads to a folder of the right owner and mode, so being a link is the only
             // ground for refusing it.
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, wanted);
         }},
        {"folder open to others", [](const std::string& wanted, const std::string&) {
             fs::create_directory(wanted);
             chmod(wanted.c_str(), 0777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder base;
        const std::string root = base.path().substr(0, base.path().size() - 1);
        // This must be the very name makePrivateTempDir tries first, ending in the user's id:
        // otherwise the planted entry would not stand in the way and the case would show nothing.
        const std::string wanted = root + "/cantorelle-" + std::to_string(geteuid());
        c.plant(wanted, root + "/elsewhere");

        const std::string made = makePrivateTempDir(root);
        ASSERT_FALSE(made.empty());
        EXPECT_NE(made, wanted + "/");
        struct stat info {};
        // With a trailing slash lstat would follow a link, so the slash is cut to examine the
        // entry itself.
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
    EXPECT_TRUE(fs::exists(dir + "core_TempFilesTest"));
}

// An empty tempDir makes every name relative: the clean-up must not turn to
// the current folder.
TEST_F(TempFilesTest, EmptyTempDirCleansNothing)
{
    touch("x_qztemp.wav");
    const fs::path before = fs::current_path();
    // Names relative to the current folder would now reach the marked file. The current folder
    // belongs to the whole process, so it is put back before the test ends.
    fs::current_path(folder.path());
    appState.tempDir.clear();
    removeMarkedTempFiles();
    fs::current_path(before);
    EXPECT_TRUE(exists("x_qztemp.wav"));
}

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
    // The 11-byte suffix leaves 244 of 255 bytes for the name. Byte 244 is the first half of the
    // two-byte character, so the cut falls back to 243 and the result has 254 bytes.
    const std::string wide = "/t/" + std::string(243, 'a') + e + "bb";  // name of 247 bytes
    // What remains of the last path part is 255 less the suffix: 244 bytes beside _qztemp.wav, and
    // 232 beside the 23 bytes of 12_combined0_qztemp.wav. Folder bytes do not count.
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
        // Without a slash rfind gives npos; the unsigned arithmetic wraps round, so that the whole
        // size is compared.
        EXPECT_LE(made.size() - made.rfind('/') - 1, kMaxFileNameBytes);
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
        EXPECT_EQ(live.rfind(folder.path() + "run-", 0), 0u);
        writeFileBytes(live + "song_qztemp.wav", {1});
        // The file carries the marker, but its folder belongs to a run still alive, so the
        // clean-up must leave both.
        removeMarkedTempFiles();
        RunFolder other(folder.path());
        EXPECT_NE(other.path(), live);
        EXPECT_TRUE(fs::exists(live + "song_qztemp.wav"));
    }
    EXPECT_FALSE(fs::exists(live));  // a finished run takes its folder along

    // A run killed with its folder full: the child never runs its clean-up.
    ParkedChild child([&] {
        // Made with new and never deleted, so the folder outlives the lambda while the child stays
        // parked.
        RunFolder* run = new RunFolder(folder.path());
        writeFileBytes(run->path() + "input_qztemp.wav", {1, 2});
    });
    ASSERT_TRUE(child.started());
    auto runFolders = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            count += entry.path().filename().string().rfind("run-", 0) == 0;
        return count;
    };
    removeStaleRunFolders(folder.path());
    EXPECT_EQ(runFolders(), 1);  // alive: kept
    child.kill();
    // The general clean-up is called here, not removeStaleRunFolders, which shows that it too
    // removes the folders of dead runs.
    removeMarkedTempFiles();
    EXPECT_EQ(runFolders(), 0);
}
