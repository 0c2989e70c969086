// "cantorelle render": the output names and the command line read in the
// test process, and the real binary run over generated songs in a child
// process: the pitch and length of every output, the tempo arithmetic of a
// song with a beat and of one without, both file forms, the refusals (an
// output that names a song of the run among them), a bad song among good
// ones, and the stop on a signal: children told to end, killed when they do
// not, and nothing left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/RenderPlan.h"
#include "repertoire/SongMemory.h"
#include "tests/cli/ToolProcess.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/tags/TagFixtures.h"

namespace fs = std::filesystem;

namespace {

// --- Names and the command line ----------------------------------------------------------

RenderOptions optionsFor(int pitch, int tempo, RenderFormat format, const std::string& pattern = {})
{
    RenderOptions options;
    options.pitchSemitones = pitch;
    options.tempoPercent = tempo;
    options.format = format;
    options.namePattern = pattern;
    return options;
}

TEST(RenderPlan, OutputNamesFollowTheSuggestedSaveNameOrThePattern)
{
    struct Case {
        int pitch, tempo;
        RenderFormat format;
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {2, 100, RenderFormat::Mp3, "", "Ave (+2).mp3"},
        {3, 120, RenderFormat::Mp3, "", "Ave (+3, 120 %).mp3"},
        {-2, 80, RenderFormat::Wav, "", "Ave (-2, 80 %).wav"},
        {0, 50, RenderFormat::Mp3, "", "Ave (50 %).mp3"},
        {0, 100, RenderFormat::Mp3, "", "Ave.mp3"},  // nothing changed: no bracket
        {2, 100, RenderFormat::Mp3, "{name} in {pitch}", "Ave in +2.mp3"},
        {-5, 90, RenderFormat::Wav, "{pitch}_{tempo}_{name}", "-5_90_Ave.wav"},
        {0, 100, RenderFormat::Mp3, "{name} [{pitch}]", "Ave [0].mp3"},
        {1, 110, RenderFormat::Mp3, "{name} {{{change}}}", "Ave {+1, 110 %}.mp3"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(renderOutputName("/songs/Ave.mp3", optionsFor(c.pitch, c.tempo, c.format, c.pattern), problem),
                  c.name)
            << c.pattern;
        EXPECT_EQ(problem, "");
    }
}

TEST(RenderPlan, APatternThatCannotNameAFileIsRefused)
{
    for (const char* pattern : {"{nam}", "{name", "a}b", "{change}", "x/{name}", ".."}) {
        std::string problem;
        // {change} of an unchanged song is empty: no file name at all.
        EXPECT_EQ(renderOutputName("/songs/Ave.mp3", optionsFor(0, 100, RenderFormat::Mp3, pattern), problem), "")
            << pattern;
        EXPECT_NE(problem, "") << pattern;
    }
}

std::string parse(std::vector<std::string> arguments, RenderOptions& options)
{
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    return parseRenderOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(RenderPlan, CommandLineSwitchesAreReadWithTheirRanges)
{
    RenderOptions options;
    ASSERT_EQ(parse({"a.mp3", "-o", "out", "-pitch=-12", "-tempo=200", "-format=wav", "-j", "3", "b.wma",
                     "-name={name}", "-force"},
                    options),
              "");
    EXPECT_EQ(options.songs, (std::vector<std::string>{"a.mp3", "b.wma"}));
    EXPECT_EQ(options.folder, "out/");
    EXPECT_EQ(options.pitchSemitones, -12);
    EXPECT_EQ(options.tempoPercent, 200);
    EXPECT_EQ(options.format, RenderFormat::Wav);
    EXPECT_EQ(options.jobs, 3);
    EXPECT_TRUE(options.force);

    ASSERT_EQ(parse({"a.mp3", "-o=out/", "-cents=-50", "-engine=finest", "-formants"}, options), "");
    EXPECT_EQ(options.pitchCents, -50);
    EXPECT_TRUE(options.finestEngine);
    EXPECT_TRUE(options.keepVoice);

    ASSERT_EQ(parse({"a.mp3", "-o=out/"}, options), "");
    EXPECT_EQ(options.pitchCents, 0);
    EXPECT_FALSE(options.finestEngine);
    EXPECT_EQ(options.tempoPercent, 100);
    EXPECT_EQ(options.format, RenderFormat::Mp3);
    EXPECT_EQ(options.jobs, 0);

    const std::vector<std::vector<std::string>> wrong = {
        {"-o", "out"},                          // no song
        {"a.mp3"},                              // no folder
        {"a.mp3", "-o"},                        // -o without its folder
        {"a.mp3", "-o", "out", "-pitch=13"},    // past the dialog's range
        {"a.mp3", "-o", "out", "-pitch=1.5"},   // whole semitones only
        {"a.mp3", "-o", "out", "-tempo=49"},
        {"a.mp3", "-o", "out", "-tempo=201"},
        {"a.mp3", "-o", "out", "-format=ogg"},
        {"a.mp3", "-o", "out", "-j", "0"},
        {"a.mp3", "-o", "out", "-j"},
        {"a.mp3", "-o", "out", "-name={key}"},
        {"a.mp3", "-o", "out", "-semitones=2"},  // unknown switch
        {"a.mp3", "-o", "out", "-cents=51"},
        {"a.mp3", "-o", "out", "-cents=-51"},
        {"a.mp3", "-o", "out", "-cents=10.5"},   // whole cents only
        {"a.mp3", "-o", "out", "-engine=best"},
        {"a.mp3", "-o", "out", "-formants"},     // the voice is kept by the finest engine only
    };
    for (const auto& arguments : wrong)
        EXPECT_NE(parse(arguments, options), "") << arguments.back();
}

// --- The binary ------------------------------------------------------------------------------

// The names in `folder`, for a failure's message.
std::string listOf(const std::string& folder)
{
    std::string names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        names += entry.path().filename().string() + "\n";
    return names;
}

int countEntries(const std::string& folder, const std::string& containing)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        count += entry.path().filename().string().find(containing) != std::string::npos;
    return count;
}

std::string outputOf(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp());
        fs::create_directories(home());
        fs::create_directories(out());
    }
    std::string tmp() const { return folder.file("tmp"); }
    std::string home() const { return folder.file("home"); }
    std::string out() const { return folder.file("out"); }
    std::string tempDir() const { return tmp() + "/cantorelle-" + std::to_string(geteuid()); }

    ToolRun render(std::vector<std::string> args, bool terminal = false, const std::function<void(pid_t)>& during = {})
    {
        args.insert(args.begin(), "render");
        ToolOptions options;
        options.tmpDir = tmp();
        options.home = home();
        options.terminal = terminal;
        options.during = during;
        return runTool(args, options);
    }

    // No run folder of a child, no note of an output's hidden file, no
    // temporary output beside the targets.
    void expectNothingLeft()
    {
        EXPECT_EQ(countEntries(tempDir(), "run-"), 0);
        EXPECT_EQ(countEntries(tempDir(), "part-"), 0);
        EXPECT_EQ(countEntries(out(), ".part"), 0);
    }

    TempFolder folder;
};

// The frequency of a tone in the middle half of a rendered file, and its
// length: a tone's pitch within 1 %, the length within 30 ms (the stretch's
// own rounding is a few ms; an MP3 adds the encoder's padding, under 30 ms).
void expectToneRendered(const std::string& path, double frequency, double seconds)
{
    ASSERT_TRUE(fs::exists(path)) << path;
    const PcmAudio audio = decodeWithGStreamer(path);
    EXPECT_NEAR(estimateFrequency(audio, audio.frames() / 4, audio.frames() / 2), frequency, frequency * 0.01)
        << path;
    EXPECT_NEAR(audio.seconds(), seconds, 0.03) << path;
}

TEST_F(RenderCli, SongsAreTransposedAndRetimedIntoTheFolderInBothForms)
{
    // A tone has no beat: it is re-timed by percent.
    const std::string wav = folder.file("tone.wav");
    writeWav16(wav, makeTone(440.0, 3.0, 44100, 2));
    const std::string mp3 = folder.file("low tone.mp3");
    ASSERT_EQ(writeMp3(mp3, makeTone(330.0, 3.0, 44100, 2), false), "");
    const double mp3Seconds = decodeWithGStreamer(mp3).seconds();  // the encoder's padding included

    for (const char* format : {"wav", "mp3"}) {
        const ToolRun run = render({wav, mp3, "-o", out(), "-pitch=2", "-tempo=80", std::string("-format=") + format});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Two semitones up: 2^(2/12); 80 % of the tempo: 1.25 times as long.
        const double up = std::pow(2.0, 2.0 / 12.0);
        const std::string ext = std::string(".") + format;
        expectToneRendered(out() + "/tone (+2, 80 %)" + ext, 440.0 * up,
                           3.0 / 0.8 + (ext == ".mp3" ? 0.05 : 0.0));
        expectToneRendered(out() + "/low tone (+2, 80 %)" + ext, 330.0 * up,
                           mp3Seconds / 0.8 + (ext == ".mp3" ? 0.05 : 0.0));
        EXPECT_NE(run.err.find("done: tone (+2, 80 %)" + ext + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("done: low tone (+2, 80 %)" + ext + "\n"), std::string::npos) << run.err;
    }
    // The MP3 is the window's plain MP3 save: an ID3v2.4 tag saying what
    // changed, and no tempo for a song in which none was measured.
    const std::string saved = out() + "/tone (+2, 80 %).mp3";
    EXPECT_EQ(readFileBytes(saved)[3], 4) << "ID3v2.4";
    const std::string frames = outputOf("mid3v2 --list '" + saved + "'");
    EXPECT_NE(frames.find("+2 semitones, 80 % of its tempo"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("TBPM="), std::string::npos) << frames;
    expectNothingLeft();
}

// The finest engine keeping the voice, with cents: the tone is 2.5
// semitones up (0.5 % is under 9 cents: the cents are heard), as long as
// the tempo makes it, named and tagged with the cents and the engine.
TEST_F(RenderCli, TheFinestEngineWithCentsIsRenderedNamedAndTagged)
{
    const std::string wav = folder.file("tone.wav");
    writeWav16(wav, makeTone(440.0, 3.0, 44100, 2));
    const ToolRun run = render({wav, "-o", out(), "-pitch=2", "-cents=50", "-tempo=80", "-engine=finest", "-formants",
                                "-format=mp3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string saved = out() + "/tone (+2 +50 ct, 80 %).mp3";
    ASSERT_TRUE(fs::exists(saved)) << run.err;
    const PcmAudio audio = decodeWithGStreamer(saved);
    const double wanted = 440.0 * std::pow(2.0, 2.5 / 12.0);
    EXPECT_NEAR(estimateFrequency(audio, audio.frames() / 4, audio.frames() / 2), wanted, wanted * 0.005);
    EXPECT_NEAR(audio.seconds(), 3.0 / 0.8 + 0.05, 0.03);
    const std::string frames = outputOf("mid3v2 --list '" + saved + "'");
    EXPECT_NE(frames.find("+2 semitones +50 cents, 80 % of its tempo, the finest engine keeping the voice"),
              std::string::npos)
        << frames;
    expectNothingLeft();
}

// Songs named as the program's own temporary files are rendered as any
// other: their track, its untouched copy and the render's output stay apart.
TEST_F(RenderCli, SongsNamedLikeTemporaryFilesAreRenderedAsAnyOther)
{
    const double up = std::pow(2.0, 2.0 / 12.0);
    std::vector<std::string> songs;
    for (const char* name : {"trans1.mp3", "trans2.wav", "x_qztemp.wav", "stretched.wav"}) {
        const std::string song = folder.file(name);
        if (fs::path(song).extension() == ".mp3")
            ASSERT_EQ(writeMp3(song, makeTone(440.0, 3.0, 44100, 2), false), "");
        else
            writeWav16(song, makeTone(440.0, 3.0, 44100, 2));
        songs.push_back(song);
    }
    std::vector<std::string> args = songs;
    for (const char* more : {"-o", "", "-pitch=2", "-format=wav"})
        args.push_back(*more ? more : out());
    const ToolRun run = render(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* stem : {"trans1", "trans2", "x_qztemp", "stretched"}) {
        SCOPED_TRACE(stem);
        const std::string rendered = out() + "/" + stem + " (+2).wav";
        ASSERT_TRUE(fs::exists(rendered)) << run.err;
        EXPECT_NEAR(estimateFrequency(readWav16(rendered), 44100, 44100), 440.0 * up, 440.0 * up * 0.01);
    }
    expectNothingLeft();
}

// The MP3 the window's save writes: a song with a beat and a tag (title,
// artist, timed lyrics) at 80 % and 3 semitones up carries its new tempo,
// the change, and its lyrics at their new times.
TEST_F(RenderCli, ASongWithABeatIsRetimedToItsTargetTempoAndKeepsItsTag)
{
    using namespace fixtures;
    const std::string plain = folder.file("plain.mp3");
    ASSERT_EQ(writeMp3(plain, makeBeatTrack(120.0, 8.0, 44100, 2), false), "");
    const std::string lyrics = "[00:01.00]First line\r\n[00:02.50][00:04.00]Chorus line\r\nNo time here";
    auto text = [](const std::string& utf8) { return Bytes{3} + bytes(utf8) + Bytes{0}; };
    const std::string song = folder.file("grace.mp3");
    writeFileBytes(song, tag(3, 0,
                             frame(3, "TIT2", text("Amazing Grace")) + frame(3, "TPE1", text("The Choir")) +
                                 frame(3, "USLT", uslt(3, {0}, bytes(lyrics))),
                             64) +
                             readFileBytes(plain));
    const double songSeconds = decodeWithGStreamer(song).seconds();

    const ToolRun run = render({song, "-o", out(), "-pitch=3", "-tempo=80", "-name={name} at {tempo}"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string saved = out() + "/grace at 80.mp3";
    EXPECT_EQ(readFileBytes(saved)[3], 4) << "ID3v2.4";
    const std::string frames = outputOf("mid3v2 --list '" + saved + "'");
    EXPECT_NE(frames.find("TIT2=Amazing Grace"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TPE1=The Choir"), std::string::npos) << frames;
    // Measured near 120 BPM as a load measures it, aimed at 80 % of it.
    const size_t at = frames.find("TBPM=");
    ASSERT_NE(at, std::string::npos) << frames;
    EXPECT_NEAR(std::stod(frames.substr(at + 5)), 96.0, 2.0) << frames;
    EXPECT_NE(frames.find("+3 semitones, 80 % of its tempo"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[00:01.25]First line"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[00:03.13][00:05.00]Chorus line"), std::string::npos) << frames;
    // 1.25 times as long, give or take the encoder's padding.
    EXPECT_NEAR(decodeWithGStreamer(saved).seconds(), songSeconds / 0.8, 0.06);
}

TEST_F(RenderCli, AnExistingFileIsReplacedOnlyWithForce)
{
    const std::string song = folder.file("tone.wav");
    writeWav16(song, makeTone(440.0, 1.0, 22050, 1));
    const std::string target = out() + "/tone (-1).wav";
    writeFileBytes(target, {'o', 'l', 'd'});

    ToolRun run = render({song, "-o", out(), "-pitch=-1", "-format=wav"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed: " + song + ": \"" + target + "\" exists already (-force replaces it)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));

    run = render({song, "-o", out(), "-pitch=-1", "-format=wav", "-force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectToneRendered(target, 440.0 * std::pow(2.0, -1.0 / 12.0), 1.0);
    expectNothingLeft();
}

TEST_F(RenderCli, ABadSongFailsAloneAndTheOthersAreSaved)
{
    const std::string good1 = folder.file("one.wav"), good2 = folder.file("two.wav");
    writeWav16(good1, makeTone(440.0, 1.0, 22050, 1));
    writeWav16(good2, makeTone(550.0, 1.0, 22050, 1));
    const std::string broken = folder.file("broken.mp3");
    writeFileBytes(broken, std::vector<uint8_t>(20000, 0x5a));
    const std::string missing = folder.file("missing.mp3");

    const ToolRun run = render({good1, broken, missing, good2, "-o", out(), "-pitch=1", "-format=wav", "-j", "2"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("failed: " + broken + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed: " + missing + ": cannot read"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out() + "/one (+1).wav"));
    EXPECT_TRUE(fs::exists(out() + "/two (+1).wav"));
    EXPECT_FALSE(fs::exists(out() + "/broken (+1).wav"));
    expectNothingLeft();
}

TEST_F(RenderCli, TwoSongsThatWouldShareAnOutputDoNotOverwriteEachOther)
{
    fs::create_directories(folder.file("a"));
    fs::create_directories(folder.file("b"));
    writeWav16(folder.file("a/hymn.wav"), makeTone(440.0, 1.0, 22050, 1));
    writeWav16(folder.file("b/hymn.wav"), makeTone(550.0, 1.0, 22050, 1));
    const ToolRun run = render({folder.file("a/hymn.wav"), folder.file("b/hymn.wav"), "-o", out(), "-pitch=3",
                                "-format=wav"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed: " + folder.file("b/hymn.wav") + ": "), std::string::npos) << run.err;
    expectToneRendered(out() + "/hymn (+3).wav", 440.0 * std::pow(2.0, 3.0 / 12.0), 1.0);
}

// With -force, an output that is one of the run's songs would replace it,
// and a song that renders later would render the replacement. Such a song is
// refused before any work, however its output reaches the other song (the
// same name, a relative spelling, a symbolic or a hard link); the song it
// names is kept byte for byte and renders from itself, one song at a time
// or side by side. An output that is its own song is refused the same way.
TEST_F(RenderCli, AnOutputThatNamesASongOfTheRunIsRefusedAndThatSongKept)
{
    enum class Reach { SameName, Relative, SymbolicLink, HardLink, Itself };
    struct Case {
        const char* what;
        Reach reach;
        const char* jobs;
    };
    const Case cases[] = {
        {"the other song has the output's name, one at a time", Reach::SameName, "1"},
        {"the other song has the output's name, side by side", Reach::SameName, "2"},
        {"the songs given by relative paths", Reach::Relative, "1"},
        {"the output's name is a link to the other song", Reach::SymbolicLink, "2"},
        {"the output's name is a hard link to the other song", Reach::HardLink, "1"},
        {"the output is the song itself", Reach::Itself, "2"},
    };
    const double up = std::pow(2.0, 2.0 / 12.0);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The songs and the outputs share one folder, as with "-o .".
        const std::string songs = folder.file("songs" + std::to_string(index++));
        fs::create_directories(songs);
        const std::string song = songs + "/x.wav";
        writeWav16(song, makeTone(440.0, 1.0, 22050, 1));
        const std::string target = songs + "/" + (c.reach == Reach::Itself ? "x.wav" : "x (+2).wav");
        // The song the output names, and what it renders to.
        std::string other = songs + "/other.wav", otherOutput = songs + "/other (+2).wav";
        if (c.reach == Reach::SameName || c.reach == Reach::Relative) {
            other = target;
            otherOutput = songs + "/x (+2) (+2).wav";
        }
        if (c.reach != Reach::Itself)
            writeWav16(other, makeTone(550.0, 1.0, 22050, 1));
        if (c.reach == Reach::SymbolicLink)
            fs::create_symlink("other.wav", target);
        if (c.reach == Reach::HardLink)
            fs::create_hard_link(other, target);
        const std::string named = c.reach == Reach::Itself ? song : other;
        const std::vector<uint8_t> before = readFileBytes(named);

        std::vector<std::string> given = {song};
        if (c.reach != Reach::Itself)
            given.push_back(other);
        if (c.reach == Reach::Relative)
            for (std::string& path : given)
                path = fs::relative(path).string();
        std::vector<std::string> args = given;
        for (const std::string& a : {std::string("-o"), songs, std::string("-pitch=2"), std::string("-format=wav"),
                                     std::string("-force"), std::string("-j"), std::string(c.jobs)})
            args.push_back(a);
        if (c.reach == Reach::Itself)
            args.push_back("-name={name}");
        const ToolRun run = render(args);

        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string refusal =
            c.reach == Reach::Itself
                ? "failed: " + given[0] + ": the output \"" + target +
                      "\" is the song itself; writing it would destroy the song\n"
                : "failed: " + given[0] + ": the output \"" + target + "\" is the song \"" + given[1] +
                      "\" of this run; writing it would destroy that song\n";
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        EXPECT_TRUE(readFileBytes(named) == before) << named << " was written";
        if (c.reach == Reach::SymbolicLink) {
            EXPECT_TRUE(fs::is_symlink(target));
        }
        // Rendered from the song as it was: +2, not the +4 of a replacement.
        if (c.reach != Reach::Itself) {
            expectToneRendered(otherOutput, 550.0 * up, 1.0);
            EXPECT_NE(run.err.find("done: " + fs::path(otherOutput).filename().string() + "\n"), std::string::npos)
                << run.err;
        }
        EXPECT_EQ(countEntries(songs, ".part"), 0);
    }
    expectNothingLeft();
}

// --remembered: each song in the key and tempo the window last practised it
// in (the memory in the per-user data folder); a song without a memory, or
// whose file now holds another song, is told and the others are saved.
TEST_F(RenderCli, RememberedSongsAreRenderedWithTheirOwnValues)
{
    const std::string practised = folder.file("tone.wav"), unknown = folder.file("plain.wav"),
                      replaced = folder.file("replaced.wav");
    writeWav16(practised, makeTone(440.0, 2.0, 22050, 1));
    writeWav16(unknown, makeTone(550.0, 2.0, 22050, 1));
    writeWav16(replaced, makeTone(660.0, 2.0, 22050, 1));
    {
        SongMemory memory(home() + "/data/cantorelle/");
        ASSERT_TRUE(memory.isOpen()) << memory.notice();
        RememberedSong song;
        song.key = songKeyOfWave(practised);
        song.name = "tone";
        song.path = practised;
        song.values.pitchSemitones = 2;
        song.values.tempoPercent = 80;
        ASSERT_TRUE(memory.keep(song));
        // Practised under the name another song has now.
        song.key = songKeyOf(1, 22050, 1, "x", 1);
        song.path = replaced;
        ASSERT_TRUE(memory.keep(song));
    }
    const ToolRun run = render({"--remembered", practised, unknown, replaced, "-o", out(), "-format=wav"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    expectToneRendered(out() + "/tone (+2, 80 %).wav", 440.0 * std::pow(2.0, 2.0 / 12.0), 2.0 / 0.8);
    EXPECT_NE(run.err.find("failed: " + unknown + ": it has no remembered values"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed: " + replaced + ": its remembered values are those of another song"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(countEntries(out(), "replaced"), 0);
    expectNothingLeft();

    const ToolRun mixed = render({"--remembered", practised, "-o", out(), "-pitch=3"});
    EXPECT_EQ(mixed.exitCode, 2) << mixed.err;
}

TEST_F(RenderCli, AWrongCommandLineExitsWithTwoAndTheUsage)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"song.mp3"}, {"song.mp3", "-o", out(), "-pitch=20"}, {"song.mp3", "-o", folder.file("nowhere")}}) {
        const ToolRun run = render(args);
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_NE(run.err.find("cantorelle render SONG... -o FOLDER"), std::string::npos) << run.err;
    }
}

TEST_F(RenderCli, OnATerminalOneLineShowsTheProgress)
{
    const std::string song = folder.file("tone.wav");
    writeWav16(song, makeTone(440.0, 1.0, 22050, 1));
    const ToolRun run = render({song, "-o", out(), "-pitch=1", "-format=wav"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\rrender 0/1 done, under way: tone.wav"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("done:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 1 songs saved in " + out() + "/"), std::string::npos) << run.err;
}

// --- Stopping ------------------------------------------------------------------------------

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// A line of /proc/PID/status ("State:", "ShdPnd:"), "" when the process is
// gone (reaped).
std::string statusLine(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

bool isStopped(pid_t pid)
{
    return statusLine(pid, "State:").find("T (stopped)") != std::string::npos;
}

// Whether SIGTERM waits for the process (sent to it, not yet taken).
bool termPending(pid_t pid)
{
    const std::string line = statusLine(pid, "ShdPnd:");
    return !line.empty() && (std::stoull(line.substr(line.find(':') + 1), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

// A stop signal while two songs render side by side, each past its set-up
// (its run folder and its hidden output made), some of them stopped with
// SIGSTOP first so that they cannot react to the SIGTERM the render sends
// them. The render must end with the signal within 10 s, its stopped
// children killed 5 s after it was told (or at once at a second signal), and
// leave no file: the killed children's run folders and hidden outputs are
// removed for them.
TEST_F(RenderCli, AStopSignalEndsEverySongAndLeavesNoFiles)
{
    using Seconds = std::chrono::duration<double>;
    struct Case {
        const char* what;
        int signal;
        size_t frozen;        // children stopped before the signal
        bool second;          // a second signal once the render has told them to stop
        double least, most;   // seconds from the (first) signal to the render's end
        const char* killed;   // what the render says of the children it killed
    };
    const Case cases[] = {
        {"the children end when told", SIGTERM, 0, false, 0.0, 10.0, nullptr},
        {"a stopped child is killed after 5 s", SIGINT, 1, false, 5.0, 10.0,
         "render: killed 1 song that had not ended 5 s after they were told to stop\n"},
        {"stopped children are killed after 5 s", SIGHUP, 2, false, 5.0, 10.0,
         "render: killed 2 songs that had not ended 5 s after they were told to stop\n"},
        // Before the 5 s are out: only the second signal can have ended them.
        {"a second Ctrl+C kills them at once", SIGINT, 2, true, 0.0, 5.0,
         "render: killed 2 songs at the second signal\n"},
    };
    std::vector<std::string> songs;
    // Long enough that no song can end between the look at the folder and
    // the signal, even when the second song starts late on a busy machine.
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeWav16(folder.file(name), makeTone(440.0, 180.0, 44100, 2));
        songs.push_back(folder.file(name));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = songs;
        for (const std::string& a : std::vector<std::string>{"-o", out(), "-pitch=2", "-j", "2"})
            args.push_back(a);
        std::vector<pid_t> frozen;
        bool sent = false, sentSecond = false;
        std::chrono::steady_clock::time_point sentAt;
        const ToolRun run = render(args, false, [&](pid_t render) {
            if (!sent) {
                if (countEntries(out(), ".part") < 2 || countEntries(tempDir(), "run-") < 2)
                    return;
                if (frozen.empty() && c.frozen > 0) {
                    const std::vector<pid_t> children = childrenOf(render);
                    ASSERT_EQ(children.size(), 2u);
                    frozen.assign(children.begin(), children.begin() + static_cast<long>(c.frozen));
                    for (pid_t child : frozen)
                        kill(child, SIGSTOP);
                }
                // Stopped for sure before the render's SIGTERM can reach them.
                for (pid_t child : frozen)
                    if (!isStopped(child))
                        return;
                sentAt = std::chrono::steady_clock::now();
                kill(render, c.signal);
                sent = true;
            } else if (c.second && !sentSecond && termPending(frozen.front())) {
                kill(render, SIGINT);
                sentSecond = true;
            }
        });
        const double took = Seconds(std::chrono::steady_clock::now() - sentAt).count();
        ASSERT_TRUE(sent) << run.err;
        EXPECT_EQ(sentSecond, c.second);
        EXPECT_EQ(run.signal, c.signal) << run.err;
        EXPECT_GE(took, c.least) << run.err;
        EXPECT_LT(took, c.most) << run.err;
        if (c.killed) {
            EXPECT_NE(run.err.find(c.killed), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("killed"), std::string::npos) << run.err;
        }
        // Reaped by the render, not left to linger stopped; a test that
        // failed ends those it stopped.
        for (pid_t child : frozen) {
            EXPECT_EQ(statusLine(child, "State:"), "") << child;
            if (isStopped(child) && statusLine(child, "Name:").find("cantorelle") != std::string::npos)
                kill(child, SIGKILL);
        }
        // No song was saved, and nothing of theirs remains.
        EXPECT_EQ(countEntries(out(), ""), 0) << listOf(out());
        expectNothingLeft();
    }
}

}  // namespace
