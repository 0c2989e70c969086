#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "core/UserFiles.h"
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

