// What the tools say of a command line they cannot carry out, through the
// real binary: the stretch tool's usage names it as the shell knows it, and
// render names the output folder that is wrong and how (not there, and
// which folder on its way is missing; not a folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/ToolProcess.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(ToolWords, TheStretchToolsUsageNamesItAsTheShellKnowsIt)
{
    TempFolder folder;
    ToolOptions options;
    options.tmpDir = folder.path();
    const ToolRun run = runTool({"stretch"}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("\n    cantorelle stretch infile.wav outfile.wav [switches]\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("soundstretch"), std::string::npos) << run.err;
}

TEST(ToolWords, RenderSaysWhichOutputFolderIsWrongAndHow)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.file("out"));
    std::ofstream(folder.file("song.mp3")) << "x";
    std::ofstream(folder.file("notes.txt")) << "x";
    struct Case {
        std::string output;
        std::string said;
    };
    const Case cases[] = {
        {folder.file("gone"), "the output folder \"" + folder.file("gone/") + "\" does not exist\n"},
        {folder.file("a/b/c"),
         "the output folder \"" + folder.file("a/b/c/") + "\" does not exist: \"" + folder.file("a") + "\" is missing\n"},
        {folder.file("out/new/deeper"), "the output folder \"" + folder.file("out/new/deeper/") +
                                            "\" does not exist: \"" + folder.file("out/new") + "\" is missing\n"},
        {folder.file("notes.txt"), "the output folder \"" + folder.file("notes.txt/") + "\" is not a folder\n"},
        {folder.file("notes.txt/sub"), "the output folder \"" + folder.file("notes.txt/sub/") +
                                           "\" does not exist: \"" + folder.file("notes.txt") + "\" is not a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ToolOptions options;
        options.tmpDir = folder.path();
        const ToolRun run = runTool({"render", folder.file("song.mp3"), "-o", c.output}, options);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("render: " + c.said, 0), 0u) << run.err;
        EXPECT_TRUE(!std::filesystem::exists(c.output) || std::filesystem::is_regular_file(c.output))
            << "a folder was made";
    }
}

}  // namespace
