// The whole program as a person uses it. The real binary runs on an X server
// of its own (Xvfb) and plays into the PulseAudio null sink; the test touches
// it only from outside: input events (xdotool), screen grabs (xwd) and what
// the null sink's monitor hears (parec). One run goes the way a person's
// session would: a song given on the command line, a second song loaded with
// the file dialog and a click on the position slider, the first song again
// with a new key and tempo, saved as WAV and as MP3, then the close button.
//
// On a failure the screen as it was is saved beside the test's output
// (e2e-SUITE-failure.png in the test's build folder), with the program's own
// output (e2e-SUITE-program.log) and the files it saved (e2e-SUITE-saved/);
// the failure message says so.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/e2e/DesktopSupport.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"
#include "tests/support/HeardPlaces.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/tags/TagFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// --- Sound ------------------------------------------------------------------------

// The strength of `frequency` in channel 0 of frames [first, first + count),
// Hann-windowed (Goertzel's recurrence).
double strengthAt(const PcmAudio& audio, size_t first, size_t count, double frequency)
{
    constexpr double kPi = 3.14159265358979323846;
    const double coefficient = 2 * std::cos(2 * kPi * frequency / audio.sampleRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(count));
        const double s0 = window * audio.samples[(first + i) * size_t(audio.channels)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency between 200 and 1000 Hz: the tone, whatever low
// beat sounds with it. A search in 1 Hz steps, then in 0.02 Hz steps around
// the best; on a second of sound the peak stands far clearer than 1 %.
double toneFrequency(const PcmAudio& audio, size_t first, size_t count)
{
    count = std::min(count, size_t(audio.sampleRate));  // a second is plenty
    if (audio.frames() < first + count || count < 1000)
        return 0;
    double best = 0, bestStrength = -1;
    for (double f = 200; f <= 1000; f += 1) {
        const double strength = strengthAt(audio, first, count, f);
        if (strength > bestStrength)
            best = f, bestStrength = strength;
    }
    const double coarse = best;
    for (double f = coarse - 1; f <= coarse + 1; f += 0.02) {
        const double strength = strengthAt(audio, first, count, f);
        if (strength > bestStrength)
            best = f, bestStrength = strength;
    }
    return best;
}

// The tone's frequency in the steady middle of what a recording or a file
// holds: the middle half of its sounding frames, clear of starts and stops.
double heardFrequency(const PcmAudio& recording)
{
    size_t first = 0, count = 0;
    return soundingMiddle(recording, first, count) ? toneFrequency(recording, first, count) : 0;
}

// The frequencies of a recording in steps of `step` frames.
std::vector<double> frequencyTrack(const PcmAudio& recording, size_t step)
{
    std::vector<double> track;
    for (size_t at = 0; at + step <= recording.frames(); at += step)
        track.push_back(estimateFrequency(recording, at, step));
    return track;
}

// --- The songs --------------------------------------------------------------------

constexpr int kRate = 44100;
constexpr double kToneHz = 440.0;
constexpr double kToneSeconds = 12.0;
constexpr double kBeatBpm = 100.0;
constexpr double kSweepStartHz = 300.0;
constexpr double kSweepEndHz = 1500.0;
constexpr double kSweepSeconds = 16.0;
// Timed past the song's end (at any tempo the session sets), so that the
// text line keeps the song's name, which the session looks for.
constexpr const char* kLyrics = "[01:01]First line\n[01:03]Second line\n";

// A 440 Hz tone over a steady low beat. The tone is kept soft: the tempo
// detector hears the beat through a tone of a tenth of the beat's level, not
// through one much louder.
PcmAudio toneOverBeat()
{
    PcmAudio song = makeBeatTrack(kBeatBpm, kToneSeconds, kRate, 2);
    const PcmAudio tone = makeTone(kToneHz, kToneSeconds, kRate, 2, 0.08);
    for (size_t i = 0; i < song.samples.size() && i < tone.samples.size(); ++i)
        song.samples[i] = int16_t(song.samples[i] + tone.samples[i]);
    return song;
}

// An MP3 song with its lyrics in an ID3v2.3 tag (an unsynchronised USLT
// frame in Latin-1, as taggers write it) before the audio.
std::string writeTaggedMp3(const std::string& path, const PcmAudio& audio, const std::string& lyrics)
{
    const std::string failure = writeMp3(path, audio, false);
    if (!failure.empty() || lyrics.empty())
        return failure;
    using namespace fixtures;
    const Bytes tagged = tag(3, 0, frame(3, "USLT", uslt(0, {0}, bytes(lyrics))), 256) + readFileBytes(path);
    writeFileBytes(path, tagged);
    return {};
}

// --- The fixture ------------------------------------------------------------------

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// Where the window's parts are, in window coordinates.
constexpr int kWindowWidth = 307, kWindowHeight = 94;
const Box kTextPanel{41, 23, 249, 11};
const Rgb kLyricsPanel{228, 228, 148};
const Rgb kPlainPanel{148, 166, 148};
constexpr int kTextCentreX = 165;
constexpr int kTrackX = 37, kTrackY = 37, kThumbWidth = 7, kSliderRange = 216;
struct Point {
    int x, y;
};
constexpr Point kCloseButton{299, 9};
constexpr Point kSaveButton{209, 72};
constexpr Point kLoadButton{42, 72};
constexpr Point kPlayButton{22, 35};
constexpr Point kPitchTempoButton{125, 72};
constexpr Point kAwayFromButtons{250, 52};  // over the body, between the slider and the buttons

const std::string kOutput = CANTORELLE_E2E_OUTPUT;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xclock", "parec", "pactl"})
            ASSERT_TRUE(onPath(tool)) << tool << " is needed (packages xvfb, xdotool, x11-apps, pulseaudio-utils)";
        ASSERT_TRUE(prepareNullSink()) << "the PulseAudio null sink (scripts/pulse.sh) is needed";
        startXServer();
        for (const char* name : {"tmp", "home", "songs", "saved"})
            fs::create_directories(folder.file(name));
        fs::remove(output("failure.png"));
        fs::remove_all(output("saved"));
    }

    void TearDown() override
    {
        if (HasFailure() && !display.empty()) {
            std::error_code ignored;
            fs::copy(folder.file("saved"), output("saved"), fs::copy_options::recursive, ignored);
            // Once the program has ended, its last grab shows more than the
            // empty screen.
            ADD_FAILURE() << "At the end of the failed run " << keepScreen(program.running())
                          << "; the program's output is in " << output("program.log") << ", the files it saved in "
                          << output("saved") << "/";
        }
        program.kill(SIGKILL);
        xServer.kill(SIGTERM);
        if (xServer.waitForExit(5s) < 0)
            xServer.kill(SIGKILL);
    }

    // Xvfb picks a free display number itself and writes it to descriptor 3
    // once it takes connections. The screen is true colour, so that a grab
    // gives the colours the program drew. Without -noreset the server resets
    // whenever its last client leaves (an xdotool run), and drops a client
    // that connects meanwhile: the program would then fail to start, at
    // random, with "could not connect to display".
    void startXServer()
    {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        const bool started = xServer.start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-cc", "4", "-nolisten", "tcp", "-noreset"},
            environmentWith({}),
            "/dev/null", ends[1]);
        close(ends[1]);
        std::string number;
        const auto deadline = Clock::now() + 20s;
        while (started && Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd readable{ends[0], POLLIN, 0};
            if (poll(&readable, 1, 200) <= 0)
                continue;
            char chunk[16];
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            number.append(chunk, size_t(got));
        }
        close(ends[0]);
        ASSERT_TRUE(started && number.find('\n') != std::string::npos) << "Xvfb did not start";
        display = ":" + number.substr(0, number.find('\n'));
    }

    std::vector<std::string> xEnvironment() { return environmentWith({"DISPLAY=" + display}); }

    // Where this test keeps what a person looks at after a failure, apart
    // from the other end-to-end tests, which may run beside it:
    // e2e-SUITE-NAME in the test's build folder.
    static std::string output(const std::string& name)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string suite = test ? test->test_suite_name() : "test";
        std::replace(suite.begin(), suite.end(), '/', '-');  // a parameterised suite's name holds its instance
        return kOutput + "e2e-" + suite + "-" + name;
    }

    ToolRun xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        return runTool(arguments, xEnvironment());
    }

    // --- The program ---

    std::vector<std::string> programEnvironment()
    {
        return environmentWith(
            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "TMPDIR=" + folder.file("tmp"), "HOME=" + folder.file("home"),
             "XDG_CONFIG_HOME=" + folder.file("home/.config"), "XDG_DATA_HOME=" + folder.file("home/.local/share"),
             "XDG_CACHE_HOME=" + folder.file("home/.cache"), "QT_QPA_PLATFORMTHEME=", "XDG_CURRENT_DESKTOP="});
    }

    void startProgram(const std::string& song)
    {
        ASSERT_TRUE(program.start({CANTORELLE_PROGRAM, song}, programEnvironment(), output("program.log")));
    }

    std::string privateTempFolder() const
    {
        return folder.file("tmp/cantorelle-" + std::to_string(geteuid()) + "/");
    }

    // --- Windows ---

    std::vector<std::string> visibleWindows()
    {
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--pid", std::to_string(program.pid())}).output);
        std::vector<std::string> result;
        for (std::string id; ids >> id;)
            result.push_back(id);
        return result;
    }

    std::optional<Box> geometry(const std::string& window)
    {
        const std::string shell = xdotool({"getwindowgeometry", "--shell", window}).output;
        Box box;
        int found = 0;
        std::istringstream lines(shell);
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string name = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (name == "X")
                box.x = value, ++found;
            else if (name == "Y")
                box.y = value, ++found;
            else if (name == "WIDTH")
                box.width = value, ++found;
            else if (name == "HEIGHT")
                box.height = value, ++found;
        }
        if (found != 4)
            return std::nullopt;
        return box;
    }

    // Waits for the main window: the program's visible window of 307 x 94.
    bool waitForMainWindow(std::chrono::seconds limit)
    {
        return waitUntil(
            [&] {
                for (const std::string& id : visibleWindows()) {
                    const std::optional<Box> box = geometry(id);
                    if (box && box->width == kWindowWidth && box->height == kWindowHeight) {
                        mainWindowId = id;
                        mainWindow = *box;
                        return true;
                    }
                }
                return false;
            },
            limit);
    }

    // The program's visible windows besides the main window (its dialogs).
    std::vector<std::string> dialogs()
    {
        std::vector<std::string> result = visibleWindows();
        result.erase(std::remove(result.begin(), result.end(), mainWindowId), result.end());
        return result;
    }

    bool waitForDialog(std::chrono::seconds limit)
    {
        return waitUntil([&] { return !dialogs().empty(); }, limit);
    }

    // Waits until no dialog has been open for half a second (a job's
    // progress dialog follows the dialog that asked for the job).
    bool waitForNoDialog(std::chrono::seconds limit)
    {
        return waitForSettled([&] { return dialogs().empty(); }, limit);
    }

    void moveTo(Point inWindow)
    {
        xdotool({"mousemove", std::to_string(mainWindow.x + inWindow.x), std::to_string(mainWindow.y + inWindow.y)});
    }

    void click(Point inWindow)
    {
        moveTo(inWindow);
        std::this_thread::sleep_for(100ms);
        xdotool({"click", "1"});
    }

    void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
    void key(const std::string& name) { xdotool({"key", "--delay", "40", name}); }

    // --- Screen grabs ---

    Screen grab()
    {
        const std::string path = folder.file("screen.xwd");
        fs::remove(path);
        runTool({"xwd", "-root", "-silent", "-display", display, "-out", path}, xEnvironment());
        lastScreen = readXwd(readFileBytes(path));
        return lastScreen;
    }

    // Saves the screen as it is now and says where; with `now` false, or
    // when no grab can be made, the last grab of the run instead.
    std::string keepScreen(bool now = true)
    {
        Screen screen = now ? grab() : lastScreen;
        if (screen.empty())
            screen = lastScreen;
        const std::string path = output("failure.png");
        if (!screen.savePng(path))
            return "no screen grab could be saved";
        return "the screen is saved in " + path;
    }

    struct TextLine {
        int panelPixels = 0;       // pixels of the panel colour asked for
        int allPixels = 0;
        int textLeft = INT32_MAX;  // extent of the dark text pixels, window x
        int textRight = -1;
    };

    TextLine readTextLine(const Screen& screen, const Rgb& panel)
    {
        TextLine line;
        for (int y = kTextPanel.y; y < kTextPanel.y + kTextPanel.height; ++y) {
            for (int x = kTextPanel.x; x < kTextPanel.x + kTextPanel.width; ++x) {
                const Rgb c = screen.at(mainWindow.x + x, mainWindow.y + y);
                ++line.allPixels;
                if (c == panel)
                    ++line.panelPixels;
                if (c.r < 110 && c.g < 110 && c.b < 110) {
                    line.textLeft = std::min(line.textLeft, x);
                    line.textRight = std::max(line.textRight, x);
                }
            }
        }
        return line;
    }

    // The light (text) pixels at the right of the title band, where the
    // song's state shows, as one text: a change shows as a different picture.
    std::vector<bool> songStatePixels(const Screen& screen)
    {
        std::vector<bool> light;
        for (int y = 1; y < 14; ++y)  // (rows 14 and 15 hold the line of a render's progress)
            for (int x = 110; x < 274; ++x) {
                const Rgb c = screen.at(mainWindow.x + x, mainWindow.y + y);
                light.push_back(c.r > 120 && c.g > 120 && c.b > 120);
            }
        return light;
    }

    // Saves `screen` in the build tree beside the failure grab, for a person
    // to look at; says nothing when it cannot.
    void keepPicture(const Screen& screen, const std::string& name) { screen.savePng(kOutput + name); }

    // Whether the text line shows a song's name on `panel`: the panel's
    // colour over most of it (over 60 %: a long name covers a quarter), and
    // dark letters centred on it, narrower than the status text shown while
    // no song is loaded (which overflows it).
    static bool showsSongName(const TextLine& line)
    {
        const int width = line.textRight - line.textLeft;
        return line.panelPixels * 10 > line.allPixels * 6 && width > 20 && width < 200 &&
               std::abs((line.textLeft + line.textRight) / 2 - kTextCentreX) <= 8;
    }

    // Waits until a load has ended: no dialog is open and the text line
    // shows the song's name on `panel`, still half a second later.
    bool waitForSongShown(const Rgb& panel, std::chrono::seconds limit)
    {
        return waitForSettled([&] { return showsSongName(readTextLine(grab(), panel)) && dialogs().empty(); },
                              limit);
    }

    // Records the null sink for `seconds`.
    PcmAudio listen(std::chrono::milliseconds length)
    {
        NullSinkRecording recording;
        EXPECT_TRUE(recording.started()) << "parec could not record the null sink's monitor";
        std::this_thread::sleep_for(length);
        return recording.stop();
    }

    // Types into the focused field of a dialog what a person types to name a
    // file, and Return; presses Return again (as a person would) while the
    // dialog stays, the first one having closed a completion list.
    // An empty path takes the name the dialog suggests.
    bool enterFileName(const std::string& path)
    {
        if (!path.empty()) {
            key("ctrl+a");
            type(path);
        }
        std::this_thread::sleep_for(300ms);
        for (int attempt = 0; attempt < 3; ++attempt) {
            key("Return");
            if (waitUntil([&] { return dialogs().empty() || dialogShowsProgress(); }, 2s))
                return true;
        }
        return false;
    }

    // In the save dialog, whose file name field has the focus: the file
    // type list comes next in the focus chain, Down picks its second type
    // (WAV), and the name field's mnemonic (Alt+N) brings the focus back.
    void chooseWaveType()
    {
        key("Tab");
        key("Down");
        key("alt+n");
    }

    // Waits until `done` holds and still holds half a second later (a
    // save's copy and compression each run under a dialog of their own,
    // with a moment between them when none shows).
    template <typename Predicate>
    bool waitForSettled(Predicate done, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (waitUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
                std::this_thread::sleep_for(500ms);
                if (done())
                    return true;
            }
        }
        return false;
    }

    // Whether the dialog now up is the job runner's progress dialog (small,
    // without the file dialog's size) rather than a file dialog.
    bool dialogShowsProgress()
    {
        for (const std::string& id : dialogs()) {
            const std::optional<Box> box = geometry(id);
            if (box && box->height < 200)
                return true;
        }
        return false;
    }

    TempFolder folder;
    std::string display;
    Child xServer;
    Child program;
    std::string mainWindowId;
    Box mainWindow;
    Screen lastScreen;
};

TEST_F(EndToEnd, APersonLoadsSeeksTransposesSavesAndCloses)
{
    const std::string toneSong = folder.file("songs/tone-440-beat-100.mp3");
    const std::string sweepSong = folder.file("songs/sweep-300-1500.mp3");
    const PcmAudio tone = toneOverBeat();
    ASSERT_EQ(writeTaggedMp3(toneSong, tone, kLyrics), "");
    ASSERT_EQ(writeTaggedMp3(sweepSong, makeSweep(kSweepStartHz, kSweepEndHz, kSweepSeconds, kRate, 2), ""), "");
    // Long enough that its load can be cancelled.
    const std::string longSong = folder.file("songs/long-tone.mp3");
    ASSERT_EQ(writeTaggedMp3(longSong, makeTone(330.0, 300.0, kRate, 2), ""), "");

    // Started with a song: the window comes up centred on the screen, the
    // song plays, and the text line shows its name on the lyrics panel.
    xdotool({"mousemove", "0", "0"});
    startProgram(toneSong);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    EXPECT_EQ(mainWindow.x, (kScreenWidth - kWindowWidth) / 2);
    EXPECT_EQ(mainWindow.y, (kScreenHeight - kWindowHeight) / 2);
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s))
        << "the song with lyrics did not load, or its name is not shown on the lyrics panel; " << keepScreen();
    // 1 % is far wider than the estimator's error on a second of tone and
    // far narrower than a semitone (6 %).
    EXPECT_NEAR(heardFrequency(listen(1500ms)), kToneHz, kToneHz * 0.01);

    // Another song through the load button and the open-file dialog; a
    // click on the slider's track at its middle plays the song's middle.
    click(kLoadButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no open-file dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(sweepSong)) << "the open-file dialog did not take the name; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the sweep did not load; " << keepScreen();
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(500ms);
        // A click right of the thumb puts the thumb's right edge on the
        // click: value 108 of 216, the middle.
        click({kTrackX + kThumbWidth + kSliderRange / 2, kTrackY + 5});
        std::this_thread::sleep_for(1000ms);
        const PcmAudio heard = recording.stop();
        // 25 ms steps: a sweep of 75 Hz/s moves by 2 Hz in one.
        const size_t step = kRecordRate / 40;
        const std::vector<double> track = frequencyTrack(heard, step);
        size_t jump = 0;
        double biggest = 0;
        for (size_t i = 1; i < track.size(); ++i) {
            if (track[i - 1] > 0 && track[i] - track[i - 1] > biggest) {
                biggest = track[i] - track[i - 1];
                jump = i;
            }
        }
        ASSERT_GT(biggest, 100.0) << "no jump heard after the click";
        // Just after the jump, skipping the step that holds the seek itself:
        // the sweep's middle and the 50 ms played since.
        ASSERT_LT(jump + 4, track.size());
        const double heardAfter = estimateFrequency(heard, (jump + 1) * step, 2 * step);
        const double middle = (kSweepStartHz + kSweepEndHz) / 2;
        const double expected = middle + (kSweepEndHz - kSweepStartHz) / kSweepSeconds * 0.05;
        EXPECT_NEAR(heardAfter, expected, expected * 0.02);
    }

    // The first song again, for the rest of the session.
    click(kLoadButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no open-file dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(toneSong)) << "the open-file dialog did not take the name; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s)) << "the song did not load again; " << keepScreen();

    // The song's state shows in the title band from the load on.
    const Screen loaded = grab();
    keepPicture(loaded, "e2e-loaded.png");
    const std::vector<bool> stateLoaded = songStatePixels(loaded);
    EXPECT_GT(std::count(stateLoaded.begin(), stateLoaded.end(), true), 40) << "no state in the title band";

    // Behind another window, the window comes back to the front at a plain
    // second start (the test's X server has no window manager to minimise
    // it: a clock window over the whole screen hides it instead).
    const Point titleBand{100, 8};
    auto showsTitleBand = [&] {
        const Rgb c = grab().at(mainWindow.x + titleBand.x, mainWindow.y + titleBand.y);
        return c == Rgb{14, 26, 43};
    };
    ASSERT_TRUE(showsTitleBand()) << keepScreen();
    {
        Child cover;
        ASSERT_TRUE(cover.start({"xclock", "-geometry", std::to_string(kScreenWidth) + "x" +
                                                            std::to_string(kScreenHeight) + "+0+0"},
                                xEnvironment()));
        ASSERT_TRUE(waitUntil([&] { return !showsTitleBand(); }, 10s)) << "the cover did not show; " << keepScreen();
        Child second;
        ASSERT_TRUE(second.start({CANTORELLE_PROGRAM}, programEnvironment()));
        EXPECT_EQ(second.waitForExit(10s), 0) << "a second start runs on";
        EXPECT_TRUE(waitUntil(showsTitleBand, 10s)) << "the window did not come to the front; " << keepScreen();
    }

    // Three semitones up and 120 % through the pitch and tempo dialog.
    click(kPitchTempoButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    type("+3");
    key("Tab");
    key("ctrl+a");
    type("120");
    key("Return");
    ASSERT_TRUE(waitForNoDialog(45s)) << "the pitch and tempo job did not end; " << keepScreen();
    moveTo(kAwayFromButtons);
    std::this_thread::sleep_for(1000ms);  // the approach sound has ended
    const double transposed = kToneHz * std::pow(2.0, 3.0 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(1500ms)), transposed, transposed * 0.01);
    // The title band says so at once.
    const Screen transposedScreen = grab();
    keepPicture(transposedScreen, "e2e-transposed.png");
    const std::vector<bool> stateTransposed = songStatePixels(transposedScreen);
    EXPECT_NE(stateTransposed, stateLoaded) << "the state did not change with the pitch and tempo";
    EXPECT_GT(std::count(stateTransposed.begin(), stateTransposed.end(), true), 40);

    // Save, then Return: the dialog suggests a new name that says what
    // changed, beside the song, as MP3; the song itself stays as it was.
    const std::vector<uint8_t> songBytes = readFileBytes(toneSong);
    const std::string suggested = folder.file("songs/tone-440-beat-100 (+3, 120 %).mp3");
    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName("")) << "the save dialog did not take its own name; " << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(suggested) && dialogs().empty(); }, 90s))
        << "the save under the suggested name did not end; " << keepScreen() << [&] {
               std::string names = "; the song folder holds:";
               for (const auto& entry : fs::directory_iterator(folder.file("songs")))
                   names += " \"" + entry.path().filename().string() + "\"";
               return names;
           }();
    EXPECT_EQ(readFileBytes(toneSong), songBytes) << "the song itself was written";
    // The same again: the dialog asks whether to replace that file, and
    // Return answers No; Escape then leaves the dialog, nothing saved.
    const std::vector<uint8_t> firstSave = readFileBytes(suggested);
    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Return");
    std::this_thread::sleep_for(1000ms);
    key("Return");
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(dialogs().empty()) << "No to \"replace?\" goes back to the save dialog; " << keepScreen();
    key("Escape");
    ASSERT_TRUE(waitForNoDialog(10s)) << "the save dialog did not go; " << keepScreen();
    EXPECT_EQ(readFileBytes(suggested), firstSave) << "Return replaced the saved file";
    EXPECT_EQ(readFileBytes(toneSong), songBytes);

    // Saved as WAV, then as MP3, the names typed into the save dialog.
    const std::string wavSave = folder.file("saved/transposed.wav");
    const std::string mp3Save = folder.file("saved/transposed.mp3");
    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    chooseWaveType();
    ASSERT_TRUE(enterFileName(folder.file("saved/transposed"))) << "the save dialog did not take the name; "
                                                                 << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(wavSave) && dialogs().empty(); }, 45s))
        << "the WAV save did not end (or the WAV type was not chosen); " << keepScreen();

    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(folder.file("saved/transposed"))) << "the save dialog did not take the name; "
                                                                 << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(mp3Save) && dialogs().empty(); }, 90s))
        << "the MP3 save did not end; " << keepScreen();

    std::vector<std::string> savedNames;
    for (const auto& entry : fs::directory_iterator(folder.file("saved")))
        savedNames.push_back(entry.path().filename().string());
    std::sort(savedNames.begin(), savedNames.end());
    EXPECT_EQ(savedNames, (std::vector<std::string>{"transposed.mp3", "transposed.wav"}));
    for (const auto& entry : fs::directory_iterator(privateTempFolder()))
        EXPECT_EQ(entry.path().filename().string().find("_combined"), std::string::npos)
            << "left after the MP3 save: " << entry.path();

    const PcmAudio savedWav = decodeWithGStreamer(wavSave);
    const PcmAudio savedMp3 = decodeWithGStreamer(mp3Save);
    EXPECT_NEAR(heardFrequency(savedWav), transposed, transposed * 0.01);
    EXPECT_NEAR(heardFrequency(savedMp3), transposed, transposed * 0.01);
    // 120 % of the tempo: 1/1.2 of the song's length. The MP3 coder's delay
    // and padding (a few thousand frames) are well inside 1 % of 12 s.
    EXPECT_NEAR(savedWav.seconds() / tone.seconds(), 1 / 1.2, 0.01 / 1.2);
    EXPECT_NEAR(savedMp3.seconds() / tone.seconds(), 1 / 1.2, 0.01 / 1.2);

    // The MP3 saved under the suggested name loads with its lyrics, and
    // sounds transposed.
    click(kLoadButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no open-file dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(suggested)) << "the open-file dialog did not take the name; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s)) << "the saved MP3 did not load with its lyrics; " << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1500ms)), transposed, transposed * 0.01);

    // A long song chosen is heard at once, while it still decodes; the
    // saved song chosen again after it takes its place and plays.
    click(kLoadButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no open-file dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(longSong)) << "the open-file dialog did not take the name; " << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1500ms)), 330.0, 330.0 * 0.01) << "the long song is not heard";
    click(kLoadButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no open-file dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(suggested)) << "the open-file dialog did not take the name; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s)) << "the saved MP3 did not load again; " << keepScreen();
    EXPECT_TRUE(program.running());
    EXPECT_NEAR(heardFrequency(listen(1500ms)), transposed, transposed * 0.01);

    // Two semitones down, then the close button: the program asks whether
    // to save the change first. Escape (Cancel) keeps it running; Return
    // (Save) opens the save dialog, whose suggested name Return takes (in
    // the folder saved to last); the program ends once the file is saved.
    click(kPitchTempoButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    key("minus");  // (xdotool would read "-2" as a switch of its own)
    type("2");
    key("Return");
    ASSERT_TRUE(waitForNoDialog(45s)) << "the pitch and tempo job did not end; " << keepScreen();
    click(kCloseButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no question before closing (exit status " << program.waitForExit(0ms)
                                    << "); " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Escape");
    ASSERT_TRUE(waitForNoDialog(10s)) << "Cancel did not close the question; " << keepScreen();
    EXPECT_TRUE(program.running()) << "Cancel ended the program";
    click(kCloseButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no question before closing; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Return");
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(waitForDialog(10s)) << "Save did not open the save dialog; " << keepScreen();
    ASSERT_TRUE(enterFileName("")) << "the save dialog did not take its own name; " << keepScreen();
    EXPECT_EQ(program.waitForExit(90s), 0) << "the program did not end after the save";
    const std::string closingSave = folder.file("saved/tone-440-beat-100 (+3, 120 %) (-2).mp3");
    ASSERT_TRUE(fs::exists(closingSave)) << "not saved before closing";
    const double down = transposed * std::pow(2.0, -2.0 / 12.0);
    EXPECT_NEAR(heardFrequency(decodeWithGStreamer(closingSave)), down, down * 0.01);
    for (const auto& entry : fs::directory_iterator(privateTempFolder()))
        EXPECT_EQ(entry.path().filename().string().find("_qztemp.wav"), std::string::npos)
            << "left at exit: " << entry.path();
}

// A singer changes the key and the tempo while the song plays: the change
// is heard within 300 ms of Return, from the place the song had reached
// (within 50 ms of the song's own time), and the exactly rendered track
// takes over without a jump of place or a break. The song tells its place
// by its pitch (a sweep; a beat beside it gives it a tempo).
TEST_F(EndToEnd, AChangeIsHeardAtOnceFromTheSamePlace)
{
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.file("songs/place.wav");
    writeWav16(song, makePlaceTellingSong(sweep, 24.0, kRate));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    std::this_thread::sleep_for(3s);

    click(kPitchTempoButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    type("+2");
    key("Tab");
    key("ctrl+a");
    type("80");
    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    std::this_thread::sleep_for(700ms);
    const size_t okFrame = recording.framesSoFar();
    key("Return");
    std::this_thread::sleep_for(2500ms);
    const ChangeHeard heard = analyseChange(recording.stop(), sweep, okFrame, 0, 1.0, 2, 0.8);
    EXPECT_NEAR(heard.resumeError, 0.0, 0.5) << "not resumed at the same place";
    // The real-time figures (first sound within 300 ms, resumed within
    // 50 ms, no gap over 30 ms) are the benchmark's (bench/jobs/ProgramBench.cpp):
    // on a machine whose cores are busy with other work they may be missed
    // by tens of milliseconds. Here: what is wrong on any machine (a place
    // half a second off, a change heard only after seconds).
    EXPECT_LE(heard.firstSoundMs, 2000.0) << "the change was not heard at once";
    EXPECT_LE(heard.largestJump, 0.05) << "the place jumped after the change";
    EXPECT_LE(heard.longestGapMs, 500.0) << "the sound broke off after the change";
    std::printf("Heard change: resume error %.1f ms, first sound %.0f ms after Return, largest jump %.1f ms, "
                "longest gap %.1f ms\n",
                heard.resumeError * 1000, heard.firstSoundMs, heard.largestJump * 1000, heard.longestGapMs);
    EXPECT_TRUE(waitForNoDialog(30s)) << "the change's render did not end; " << keepScreen();
    EXPECT_TRUE(program.running());
}

// A singer practises with the keys alone, pressed as a person presses them:
// the timed lyrics follow the song, Right steps to the next line and takes
// the song there, [ and ] make a loop that goes round without a break and
// the backslash ends it, Space pauses and plays on in place, and +
// transposes. The song
// tells its place by its pitch (a sweep; a beat beside it gives it a tempo).
TEST_F(EndToEnd, ASingerPractisesWithTheKeys)
{
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.file("songs/practice.mp3");
    ASSERT_EQ(writeTaggedMp3(song, makePlaceTellingSong(sweep, 24.0, kRate),
                             "[00:05.00]Hi\n[00:09.00]And a much longer line\n"),
              "");
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s)) << "the song did not load; " << keepScreen();
    auto heardAt = [&](const PcmAudio& audio, size_t frame) {
        const auto points = heardSongSeconds(audio, sweep, 1.0, 0, audio.frames());
        return songSecondAt(sweep, points, 1.0, kRecordRate, frame, frame - kRecordRate / 4, frame + kRecordRate / 4);
    };

    // The first line shows by itself when its time (song second 5) is heard;
    // a grab of the screen takes a while, hence the wider margin here.
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        const TextLine name = readTextLine(grab(), kLyricsPanel);
        size_t shownFrame = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                const TextLine now = readTextLine(grab(), kLyricsPanel);
                shownFrame = recording.framesSoFar();
                return now.textLeft != name.textLeft || now.textRight != name.textRight;
            },
            8s))
            << "the first line did not come; " << keepScreen();
        std::this_thread::sleep_for(300ms);
        const double heard = heardAt(recording.stop(), shownFrame);
        std::printf("First lyric line seen when song second %.3f was heard (its time: 5.000)\n", heard);
        // Seen on a grab of the screen, which on a busy machine takes a
        // good part of a second: never before its time, and not a second
        // late (the benchmark's LyricsFollowHeard holds the figure, 100 ms).
        EXPECT_GE(heard, 5.0 - 0.25) << "the line came before its time";
        EXPECT_LE(heard, 5.0 + 0.8) << "the line did not come at its time";
    }

    // Right: the next line shows and the song goes to its time, 9 s.
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(600ms);  // the line before the jump needs 0.4 s of sound
        const TextLine before = readTextLine(grab(), kLyricsPanel);
        key("Right");
        std::this_thread::sleep_for(1000ms);
        const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
        ASSERT_EQ(jumps.size(), 1u) << "Right did not move the song once";
        EXPECT_NEAR(jumps[0].to, 9.0, 0.05) << "Right did not take the song to the line's time";
        EXPECT_GT(readTextLine(grab(), kLyricsPanel).textRight - readTextLine(lastScreen, kLyricsPanel).textLeft,
                  before.textRight - before.textLeft)
            << "the longer line does not show; " << keepScreen();
    }

    // [ at about 10 s and ] 1.5 s later: the passage goes round without a
    // break; \ ends the loop and the song plays on.
    std::this_thread::sleep_for(700ms);
    key("bracketleft");
    std::this_thread::sleep_for(1500ms);
    key("bracketright");
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(3500ms);
        const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
        ASSERT_GE(jumps.size(), 2u) << "the loop did not go round";
        for (const HeardJump& jump : jumps) {
            std::printf("Loop went back from %.3f to %.3f, gap %.1f ms\n", jump.from, jump.to, jump.gapMs);
            // Each round is the same passage; a busy machine's output drops
            // a few milliseconds that come late, which shifts a round as
            // heard (the benchmark holds the exact figure). A round that
            // goes back elsewhere is off by far more.
            EXPECT_NEAR(jump.from - jump.to, jumps[0].from - jumps[0].to, 0.02) << "the loop's length changed";
            EXPECT_NEAR(jump.to, jumps[0].to, 0.02) << "the loop went back to another place";
            // No break at all is the benchmark's figure; half a second is a
            // break on any machine.
            EXPECT_LE(jump.gapMs, 500.0) << "the sound broke where the loop goes round";
        }
        EXPECT_NEAR(jumps[0].from - jumps[0].to, 1.5, 0.2);
    }
    key("backslash");
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(2500ms);
        EXPECT_TRUE(heardJumps(recording.stop(), sweep, 1.0).empty()) << "the loop still goes round after \\";
    }

    // Space: silence, and Space again plays on from where it stopped.
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        key("space");
        const size_t paused = recording.framesSoFar();
        std::this_thread::sleep_for(1000ms);
        const size_t resumed = recording.framesSoFar();
        key("space");
        std::this_thread::sleep_for(1000ms);
        const PcmAudio heard = recording.stop();
        const Silence quiet = longestSilence(heard, paused, resumed + kRecordRate / 5);
        EXPECT_GT(double(quiet.frames) / kRecordRate, 0.7) << "Space did not pause";
        const std::vector<HeardJump> jumps = heardJumps(heard, sweep, 1.0);
        EXPECT_TRUE(jumps.empty()) << "the song did not play on from where it stopped";
        EXPECT_GT(heard.frames(), quiet.first + quiet.frames + kRecordRate / 2) << "Space did not play on";
    }

    // +: a semitone up at once, shown in the title band.
    const std::vector<bool> stateBefore = songStatePixels(grab());
    key("plus");
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(songStatePixels(grab()), stateBefore) << "+ did not change the song's state; " << keepScreen();
    EXPECT_TRUE(waitForNoDialog(30s)) << keepScreen();
    EXPECT_TRUE(program.running());
}

// A singer reads from the lyrics view: L opens it beside the main window,
// it shows the line sung now whole (a line of some 230 characters, marked at
// both ends by a run of underscores, which the view draws as one long bar
// each) with the next line under it, and L in the view closes it. The main
// window's right-click menu then draws the window at 200 %, where it still
// shows the lyric line and its play button still takes a click.
class LyricsViewEndToEnd : public EndToEnd {
protected:
    static bool near(const Rgb& c, const Rgb& wanted, int tolerance)
    {
        return std::abs(c.r - wanted.r) <= tolerance && std::abs(c.g - wanted.g) <= tolerance &&
               std::abs(c.b - wanted.b) <= tolerance;
    }

    // The long horizontal bars of `colour` in `box` of the screen (runs of
    // at least `least` pixels; runs on neighbouring rows that overlap make
    // one bar), top to bottom.
    static std::vector<Box> barsIn(const Screen& screen, const Box& box, const Rgb& colour, int least)
    {
        std::vector<Box> bars;
        for (int y = box.y; y < box.y + box.height; ++y) {
            int run = 0;
            for (int x = box.x; x <= box.x + box.width; ++x) {
                if (x < box.x + box.width && near(screen.at(x, y), colour, 40)) {
                    ++run;
                    continue;
                }
                if (run >= least) {
                    const Box found{x - run, y, run, 1};
                    auto same = std::find_if(bars.begin(), bars.end(), [&](const Box& b) {
                        return b.y + b.height >= y && b.x < found.x + found.width && found.x < b.x + b.width;
                    });
                    if (same == bars.end())
                        bars.push_back(found);
                    else
                        same->height = y - same->y + 1;
                }
                run = 0;
            }
        }
        return bars;
    }

    static int pixelsNear(const Screen& screen, const Box& box, const Rgb& colour)
    {
        int count = 0;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                count += near(screen.at(x, y), colour, 40) ? 1 : 0;
        return count;
    }

    // The program's visible window of `width` x `height`, once there is one.
    std::optional<std::pair<std::string, Box>> waitForWindowSized(int width, int height, std::chrono::seconds limit)
    {
        std::optional<std::pair<std::string, Box>> found;
        waitUntil(
            [&] {
                for (const std::string& id : visibleWindows()) {
                    const std::optional<Box> box = geometry(id);
                    if (box && box->width == width && box->height == height) {
                        found.emplace(id, *box);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Saves `box` of the last grab as a picture for a person to look at.
    void keepPart(const Box& box, const std::string& name)
    {
        const std::string path = output(name);
        if (lastScreen.crop(box.x, box.y, box.width, box.height).savePng(path))
            std::printf("Saved %s\n", path.c_str());
    }
};

TEST_F(LyricsViewEndToEnd, TheViewShowsTheWholeLineAndTheWindowDrawsLarger)
{
    const std::string bar(16, '_');
    const std::string longLine = bar + " Down by the river where the willows lean and the water runs slow, we sang until "
                                       "the lanterns went out one by one and the whole of the valley was still, and the "
                                       "night was ours to the very end " + bar;
    ASSERT_GT(longLine.size(), 200u);
    const std::string song = folder.file("songs/long lines.mp3");
    ASSERT_EQ(writeTaggedMp3(song, makeTone(kToneHz, 30.0, kRate, 2, 0.3),
                             "[00:01]" + longLine + "\n[00:50]Carry me home\n"),
              "");
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kLyricsPanel, 45s)) << "the song did not load; " << keepScreen();

    // L on the main window: the view opens at its first size, 720 x 360.
    click(kAwayFromButtons);
    key("l");
    const auto view = waitForWindowSized(720, 360, 10s);
    ASSERT_TRUE(view) << "L did not open the lyrics view; " << keepScreen();
    const Box viewBox = view->second;
    const Rgb current{228, 228, 148}, next{150, 165, 185};
    // The line's time (1 s) has come: both bars of the long line show at
    // once, the opening one above the closing one, and the next line below.
    std::vector<Box> bars;
    const bool whole = waitUntil(
        [&] {
            bars = barsIn(grab(), viewBox, current, 60);
            return bars.size() == 2;
        },
        10s);
    keepPart(viewBox, "lyrics-view.png");
    ASSERT_TRUE(whole) << bars.size() << " long bars in the lyrics view instead of the 2 that begin and end the line; "
                       << keepScreen(false);
    EXPECT_GT(bars[1].y, bars[0].y) << "the line's end is not on a row below its start (not wrapped)";
    const Box belowTheLine{viewBox.x, bars[1].y + bars[1].height + 2, viewBox.width,
                           viewBox.y + viewBox.height - (bars[1].y + bars[1].height + 2)};
    EXPECT_GT(pixelsNear(lastScreen, belowTheLine, next), 20) << "the next line does not show; " << keepScreen(false);

    // L in the view closes it.
    click({viewBox.x - mainWindow.x + viewBox.width / 2, viewBox.y - mainWindow.y + viewBox.height / 2});
    key("l");
    EXPECT_TRUE(waitUntil([&] { return !waitForWindowSized(720, 360, 0s); }, 5s))
        << "L in the lyrics view did not close it; " << keepScreen();

    // The right-click menu's Window size, 200 %: the window doubles, keeps
    // its lyric line, and its play button takes a click at its new place.
    click(kAwayFromButtons);
    moveTo(kAwayFromButtons);
    xdotool({"click", "3"});
    // The menu takes the keys once it shows, its submenu likewise.
    ASSERT_TRUE(waitUntil([&] { return !dialogs().empty(); }, 10s)) << "no right-click menu; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("s");
    EXPECT_TRUE(waitUntil([&] { return dialogs().size() >= 2; }, 10s)) << "no Window size menu; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("2");
    const auto large = waitForWindowSized(2 * kWindowWidth, 2 * kWindowHeight, 10s);
    ASSERT_TRUE(large) << "the window was not drawn at 200 %; " << keepScreen();
    mainWindow = large->second;
    std::this_thread::sleep_for(500ms);
    grab();
    keepPart(mainWindow, "main-window-200.png");
    const Box panel{mainWindow.x + 2 * kTextPanel.x, mainWindow.y + 2 * kTextPanel.y, 2 * kTextPanel.width,
                    2 * kTextPanel.height};
    EXPECT_GT(pixelsNear(lastScreen, panel, kLyricsPanel), panel.width * panel.height / 2)
        << "the lyric line's panel is not where it belongs at 200 %; " << keepScreen(false);
    const Box playButton{mainWindow.x + 2 * 10, mainWindow.y + 2 * 23, 48, 48};
    const Screen before = lastScreen.crop(playButton.x, playButton.y, playButton.width, playButton.height);
    click({2 * kPlayButton.x, 2 * kPlayButton.y});
    const bool changed = waitUntil(
        [&] {
            const Screen after = grab().crop(playButton.x, playButton.y, playButton.width, playButton.height);
            return after.pixels != before.pixels;
        },
        5s);
    EXPECT_TRUE(changed) << "the play button did not take the click at 200 %; " << keepScreen();
    EXPECT_TRUE(program.running());
}

// The desktop's media controls drive the program through the session bus
// (a private one: the test runs under dbus-run-session), as media keys and
// the desktop's media widget do, here through playerctl: pause, play, a
// place set from outside, stop, and quit; what they do is heard from the
// null sink, and the bus announces every change of state.
class MediaControls : public EndToEnd {
protected:
    std::string player(const std::vector<std::string>& command)
    {
        std::vector<std::string> arguments = {"playerctl", "--player=cantorelle"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun run = runTool(arguments, environmentWith({}));
        EXPECT_EQ(run.status, 0) << "playerctl " << command.front() << " failed";
        std::string out = run.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    // The title the bus shows; "" while there is none (a song loads).
    std::string shownTitle()
    {
        const ToolRun run =
            runTool({"playerctl", "--player=cantorelle", "metadata", "xesam:title"}, environmentWith({}));
        std::string out = run.status == 0 ? run.output : std::string();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
};

TEST_F(MediaControls, PlayPauseSeekStopAndQuitFromTheBus)
{
    ASSERT_TRUE(onPath("playerctl")) << "playerctl is needed (package playerctl)";
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.file("songs/controlled.wav");
    writeWav16(song, makePlaceTellingSong(sweep, 24.0, kRate));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    // Every change of the state as the bus announces it.
    Child follower;
    const std::string announced = folder.file("announced.txt");
    ASSERT_TRUE(follower.start({"playerctl", "--player=cantorelle", "--follow", "status"}, environmentWith({}),
                               announced));
    EXPECT_TRUE(waitUntil([&] { return player({"status"}) == "Playing"; }, 5s));
    EXPECT_EQ(player({"metadata", "xesam:title"}), "controlled");
    EXPECT_EQ(player({"metadata", "mpris:length"}), "24000000");
    std::this_thread::sleep_for(1s);

    // Pause: silence, the place kept; play: on from there.
    player({"pause"});
    EXPECT_TRUE(waitUntil([&] { return player({"status"}) == "Paused"; }, 2s));
    const double pausedAt = std::stod(player({"position"}));
    {
        const PcmAudio heard = listen(700ms);
        EXPECT_EQ(firstSoundFrame(heard, 300), SIZE_MAX) << "still heard after pause";
    }
    EXPECT_NEAR(std::stod(player({"position"})), pausedAt, 0.001) << "the place moved while paused";
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        player({"play"});
        std::this_thread::sleep_for(1000ms);
        const PcmAudio heard = recording.stop();
        const size_t first = firstSoundFrame(heard, 300);
        ASSERT_NE(first, SIZE_MAX) << "play did not play";
        const auto points = heardSongSeconds(heard, sweep, 1.0, first, heard.frames());
        EXPECT_NEAR(songSecondAt(sweep, points, 1.0, kRecordRate, first, first, first + kRecordRate / 3), pausedAt,
                    0.1)
            << "play did not go on from the place paused";
    }

    // A place set from outside is heard there, and the slider's thumb moves.
    {
        const Screen before = grab();
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(700ms);  // the line before the jump needs 0.4 s of sound
        player({"position", "15"});
        std::this_thread::sleep_for(800ms);
        const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
        ASSERT_EQ(jumps.size(), 1u) << "the place set was not heard once";
        EXPECT_NEAR(jumps[0].to, 15.0, 0.05);
        const Screen after = grab();
        int moved = 0;
        for (int x = kTrackX; x < kTrackX + kThumbWidth + kSliderRange; ++x)
            moved += before.at(mainWindow.x + x, mainWindow.y + kTrackY + 5) !=
                     after.at(mainWindow.x + x, mainWindow.y + kTrackY + 5);
        EXPECT_GT(moved, 4) << "the thumb did not move; " << keepScreen();
    }

    // Stop: silence, back at the start.
    player({"stop"});
    EXPECT_TRUE(waitUntil([&] { return player({"status"}) == "Stopped"; }, 2s));
    EXPECT_EQ(firstSoundFrame(listen(500ms), 300), SIZE_MAX) << "still heard after stop";
    EXPECT_NEAR(std::stod(player({"position"})), 0.0, 0.001);

    // The states were announced as they came.
    std::this_thread::sleep_for(300ms);
    const std::vector<uint8_t> bytes = readFileBytes(announced);
    const std::string states(bytes.begin(), bytes.end());
    const size_t paused = states.find("Paused"), playing = states.find("Playing", paused),
                 stopped = states.find("Stopped", playing);
    EXPECT_TRUE(paused != std::string::npos && playing != std::string::npos && stopped != std::string::npos)
        << "announced: " << states;
    follower.kill(SIGTERM);

    // Quit: the program ends as its close button ends it.
    const ToolRun quit = runTool({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.cantorelle",
                                  "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"},
                                 environmentWith({}));
    EXPECT_EQ(quit.status, 0) << quit.output;
    EXPECT_EQ(program.waitForExit(10s), 0) << "Quit did not end the program";
}

// A song opened from the bus while the save dialog is open waits for it:
// the save writes the song it was opened for, with that song's change, and
// the other song loads once the save is done.
TEST_F(MediaControls, ASongOpenedFromTheBusWaitsForTheOpenSaveDialog)
{
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string first = folder.file("songs/first-440.wav");
    const std::string second = folder.file("songs/second-660.wav");
    writeWav16(first, makeTone(440.0, 30.0, kRate, 2));
    writeWav16(second, makeTone(660.0, 30.0, kRate, 2));
    startProgram(first);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    click(kPitchTempoButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    type("3");
    key("Return");
    ASSERT_TRUE(waitForNoDialog(60s)) << "the change did not end; " << keepScreen();

    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    player({"open", "file://" + second});
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(shownTitle(), "first-440") << "a song loaded under the save dialog";
    const std::string target = folder.file("saved/first-plus3.wav");
    chooseWaveType();
    ASSERT_TRUE(enterFileName(target)) << keepScreen();
    EXPECT_TRUE(waitUntil([&] { return shownTitle() == "second-660"; }, 60s))
        << "the song opened from the bus did not load after the save; " << keepScreen();
    ASSERT_TRUE(fs::exists(target)) << "the save wrote nothing";
    const PcmAudio saved = readWav16(target);
    const double wanted = 440.0 * std::pow(2.0, 3.0 / 12.0);
    EXPECT_NEAR(heardFrequency(saved), wanted, wanted * 0.01) << "the save holds another song or change";
    EXPECT_NEAR(saved.seconds(), 30.0, 0.5);
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 30s)) << keepScreen();
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(heardFrequency(listen(1000ms)), 660.0, 660.0 * 0.01);
}

// A singer's practice that flows: the place is never lost (a save plays on,
// the round button pauses, Home goes to the start), every quick + counts
// and no dialog covers the window while a change renders, Escape cancels a
// change, and the question before another song can be cancelled or goes on
// after its save. Heard from the null sink; the place read from the bus.
class PracticeFlow : public MediaControls {
protected:
    double position() { return std::stod(player({"position"})); }

    // Whether a change's new track is being written.
    bool renderUnderWay()
    {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(privateTempFolder(), ignored))
            if (entry.path().filename().string().find("trans2") != std::string::npos)
                return true;
        return false;
    }

    bool waitForRenderToEnd()
    {
        const bool ended = waitUntil([&] { return !renderUnderWay(); }, 120s);
        std::this_thread::sleep_for(500ms);
        return ended;
    }

    // Whether a dialog whose title is `caption` (the desktop may add the
    // program's name) is up.
    bool dialogTitled(const std::string& caption)
    {
        for (const std::string& id : dialogs()) {
            std::string name = xdotool({"getwindowname", id}).output;
            if (name.rfind(caption, 0) == 0)
                return true;
        }
        return false;
    }

    bool heardNothing(const PcmAudio& heard) { return firstSoundFrame(heard, 300) == SIZE_MAX; }
};

// Save, the round button and Home: a save plays on from where the song was;
// the round button pauses and plays on in place; Home goes to the start.
TEST_F(PracticeFlow, ASaveAndTheRoundButtonKeepThePlaceAndHomeGoesToTheStart)
{
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.file("songs/practice.wav");
    writeWav16(song, makePlaceTellingSong(sweep, 90.0, kRate));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    moveTo(kAwayFromButtons);
    std::this_thread::sleep_for(3s);
    key("minus");
    ASSERT_TRUE(waitForRenderToEnd()) << keepScreen();

    // Ctrl+S, the suggested name as WAV: the song plays on meanwhile and
    // after, from where it was.
    const double beforeSave = position();
    ASSERT_GT(beforeSave, 2.0);
    key("ctrl+s");
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    chooseWaveType();
    const std::string target = folder.file("saved/practice-down.wav");
    ASSERT_TRUE(enterFileName(target)) << keepScreen();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(target) && dialogs().empty(); }, 30s)) << "not saved; " << keepScreen();
    EXPECT_EQ(player({"status"}), "Playing") << "the save stopped the song";
    const double afterSave = position();
    EXPECT_GT(afterSave, beforeSave) << "the save rewound the song";
    EXPECT_FALSE(heardNothing(listen(700ms))) << "nothing heard after the save";

    // The round button: a pause in place, and on from there.
    click(kPlayButton);
    EXPECT_TRUE(waitUntil([&] { return player({"status"}) == "Paused"; }, 5s)) << keepScreen();
    const double paused = position();
    EXPECT_GT(paused, afterSave - 0.1) << "the round button rewound the song";
    EXPECT_TRUE(heardNothing(listen(700ms))) << "still heard after the round button";
    click(kPlayButton);
    EXPECT_TRUE(waitUntil([&] { return player({"status"}) == "Playing"; }, 5s)) << keepScreen();
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(position(), paused, 2.0) << "not on from the pause";
    EXPECT_GE(position(), paused - 0.05) << "not on from the pause";

    // Home: the start, still playing.
    key("Home");
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(position(), 1.5) << "Home did not go to the start";
    EXPECT_EQ(player({"status"}), "Playing");
}

// Quick presses of + each count, with no dialog over the window while the
// change renders; Escape while a render runs cancels that change: the key
// before it plays on.
TEST_F(PracticeFlow, EveryQuickPressCountsAndEscapeCancelsTheChangeThatRenders)
{
    // Twenty minutes: its render runs for many seconds even on a fast
    // machine, so that Escape comes while it runs (a window starved of the
    // processor may take in the key only after a shorter render has ended,
    // when the change stays, as it should).
    const std::string song = folder.file("songs/long-440.wav");
    writeWav16(song, makeTone(440.0, 20 * 60.0, kRate, 2));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 120s)) << "the song did not load; " << keepScreen();
    moveTo(kAwayFromButtons);
    const double third = 440.0 * std::pow(2.0, 3.0 / 12.0);
    for (int press = 0; press < 3; ++press) {
        key("plus");
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(dialogs().empty()) << "a dialog covers the window while the change renders; " << keepScreen();
    // The render's progress: a line under the song's state in the title band,
    // lit from its left end.
    EXPECT_TRUE(waitUntil(
        [&] {
            const Rgb c = grab().at(mainWindow.x + 112, mainWindow.y + 15);
            return c.r > 150 && c.g > 150 && c.b > 150;
        },
        20s))
        << "no progress line while the change renders; " << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1000ms)), third, third * 0.01) << "a quick press was lost";
    ASSERT_TRUE(waitForRenderToEnd()) << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1000ms)), third, third * 0.01) << "the rendered track is not the newest change";

    // Two more, then Escape while their render runs: +3 again.
    key("plus");
    key("plus");
    const double fifth = 440.0 * std::pow(2.0, 5.0 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(700ms)), fifth, fifth * 0.01) << "+5 not heard at once";
    ASSERT_TRUE(renderUnderWay()) << "the render ended before Escape could cancel it";
    key("Escape");
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(heardFrequency(listen(1000ms)), third, third * 0.01) << "Escape did not cancel the change";
    ASSERT_TRUE(waitForRenderToEnd()) << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1000ms)), third, third * 0.01) << "the cancelled change came back";
    EXPECT_TRUE(dialogs().empty()) << keepScreen();
    EXPECT_TRUE(program.running());
}

// Loading another song after a change not saved: Cancel (Escape) leaves
// everything as it was; Yes saves, and the load goes on once it is saved.
TEST_F(PracticeFlow, TheQuestionBeforeAnotherSongCancelsOrGoesOnAfterItsSave)
{
    const std::string song = folder.file("songs/first-440.wav");
    const std::string other = folder.file("songs/other-660.wav");
    writeWav16(song, makeTone(440.0, 30.0, kRate, 2));
    writeWav16(other, makeTone(660.0, 30.0, kRate, 2));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    moveTo(kAwayFromButtons);
    key("plus");
    key("plus");
    ASSERT_TRUE(waitForRenderToEnd()) << keepScreen();
    const double second = 440.0 * std::pow(2.0, 2.0 / 12.0);

    key("ctrl+o");
    ASSERT_TRUE(waitUntil([&] { return dialogTitled("first-440"); }, 10s)) << "no question; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Escape");
    ASSERT_TRUE(waitForNoDialog(10s)) << "Cancel opened another dialog; " << keepScreen();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(dialogs().empty()) << "the load went on after Cancel; " << keepScreen();
    EXPECT_NEAR(heardFrequency(listen(1000ms)), second, second * 0.01) << "Cancel changed the song";

    key("ctrl+o");
    ASSERT_TRUE(waitUntil([&] { return dialogTitled("first-440"); }, 10s)) << "no question; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Return");  // Yes
    ASSERT_TRUE(waitUntil([&] { return !dialogs().empty() && !dialogTitled("first-440"); }, 10s))
        << "Yes opened no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    chooseWaveType();
    const std::string target = folder.file("saved/first-up.wav");
    ASSERT_TRUE(enterFileName(target)) << keepScreen();
    // Saved, then the open-file dialog of the load asked for.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(target) && !dialogs().empty(); }, 30s))
        << "the load did not go on after the save; " << keepScreen();
    EXPECT_NEAR(heardFrequency(readWav16(target)), second, second * 0.01);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(other)) << keepScreen();
    EXPECT_TRUE(waitUntil([&] { return shownTitle() == "other-660"; }, 30s)) << "the other song did not load; "
                                                                                << keepScreen();
    std::this_thread::sleep_for(1000ms);
    EXPECT_NEAR(heardFrequency(listen(1000ms)), 660.0, 660.0 * 0.01);
}

// The same person's session on a sound server of the test's own (the
// shared one serves other tests meanwhile), which a test may end and start
// again.
class OwnSoundServer : public EndToEnd {
protected:
    void SetUp() override
    {
        pulseFolder = serverFolder.path() + "pulse";
        ASSERT_TRUE(startSoundServer()) << "the test's own PulseAudio server did not start";
        EndToEnd::SetUp();
    }

    void TearDown() override
    {
        EndToEnd::TearDown();
        stopSoundServer();
    }

    std::vector<std::string> serverEnvironment()
    {
        return environmentWith({"CANTORELLE_PULSE_DIR=" + pulseFolder});
    }

    // Starts the server (scripts/pulse.sh) and points this process, and so
    // the program and the recordings it starts, at it.
    bool startSoundServer()
    {
        const ToolRun run = runTool({"bash", std::string(CANTORELLE_SOURCE) + "/scripts/pulse.sh", "start"},
                                    serverEnvironment(), 20s);
        if (run.status != 0)
            return false;
        const std::string socket = pulseFolder + "/native";
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", pulseFolder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", pulseFolder.c_str(), 1);
        return true;
    }

    void stopSoundServer()
    {
        runTool({"bash", std::string(CANTORELLE_SOURCE) + "/scripts/pulse.sh", "stop"}, serverEnvironment(), 20s);
    }

    TempFolder serverFolder;
    std::string pulseFolder;
};

class SoundServerEndToEnd : public OwnSoundServer {};

// The sound server goes away while a song plays: the song stops where it
// was, one message says so, and once the server is back Play plays on from
// there. The song is a slow sweep, so the pitch heard tells the place.
TEST_F(SoundServerEndToEnd, TheSongStopsWithOneMessageAndPlaysOnOnceTheServerIsBack)
{
    constexpr double kFromHz = 300, kToHz = 900, kSeconds = 30;
    constexpr double kHzPerSecond = (kToHz - kFromHz) / kSeconds;
    const std::string song = folder.file("songs/sweep.wav");
    writeWav16(song, makeSweep(kFromHz, kToHz, kSeconds, kRate, 2));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    std::this_thread::sleep_for(2s);
    const double before = heardFrequency(listen(1000ms));
    ASSERT_GT(before, kFromHz + kHzPerSecond * 2) << "the song does not play";

    stopSoundServer();
    ASSERT_TRUE(waitForDialog(10s)) << "no message when the sound server went away; " << keepScreen();
    EXPECT_EQ(dialogs().size(), 1u);
    std::this_thread::sleep_for(500ms);
    key("Return");
    // One message: none follows the first.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(dialogs().empty()) << "more than one message; " << keepScreen();
    EXPECT_TRUE(program.running()) << "the program ended when the sound server went away";

    // Play while the server is still away: said again, once.
    click(kPlayButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no message at Play without a sound server; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    key("Return");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(dialogs().empty()) << "more than one message at Play; " << keepScreen();

    ASSERT_TRUE(startSoundServer()) << "the test's own PulseAudio server did not start again";
    click(kPlayButton);
    // The first sound through a server just started may take a moment on a
    // busy machine: listened for, a second at a time.
    double after = 0;
    for (int second = 0; second < 8 && after == 0; ++second)
        after = heardFrequency(listen(1000ms));
    // On from where it stopped (past the place heard before), not from the start.
    EXPECT_GT(after, before) << "Play did not play on from where the song stopped";
    EXPECT_LT(after, before + kHzPerSecond * 15);
    EXPECT_TRUE(dialogs().empty()) << keepScreen();
}

// --- Jobs cut short ---------------------------------------------------------------

// A song long enough that its pitch change runs for some seconds and its
// MP3 compression for more, so that a person can act while they run.
constexpr double kLongSongSeconds = 20 * 60;

class JobsCutShort : public OwnSoundServer {
protected:
    void SetUp() override
    {
        OwnSoundServer::SetUp();
        if (HasFatalFailure())
            return;
        longSong = folder.file("songs/long-440.wav");
        writeWav16(longSong, makeTone(440.0, longSongSeconds, kRate, 2));
    }

    // Starts the program on the long song; returns once it plays.
    void startOnLongSong()
    {
        startProgram(longSong);
        ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
        ASSERT_TRUE(waitForSongShown(kPlainPanel, 90s)) << "the long song did not load; " << keepScreen();
    }

    // Asks for a change to `semitones` and returns once its render runs
    // beside the window (no dialog covers it).
    void startPitchChange(int semitones)
    {
        click(kPitchTempoButton);
        ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
        std::this_thread::sleep_for(300ms);
        key("ctrl+a");
        if (semitones < 0)
            key("minus");
        type(std::to_string(std::abs(semitones)));
        key("Return");
        ASSERT_TRUE(waitUntil([&] { return dialogs().empty() && renderUnderWay(); }, 20s))
            << "the pitch change renders nothing beside the window; " << keepScreen();
    }

    // A change to `semitones`, to the end of its render.
    void changePitch(int semitones)
    {
        startPitchChange(semitones);
        ASSERT_TRUE(waitUntil([&] { return !renderUnderWay(); }, 90s)) << "the pitch change did not end; " << keepScreen();
        std::this_thread::sleep_for(500ms);
    }

    // Whether a change's new track is being written.
    bool renderUnderWay()
    {
        for (const std::string& name : workFilesLeft())
            if (name.find("trans2") != std::string::npos)
                return true;
        return false;
    }

    // Whether a save's unfinished file lies in the folder of saves.
    bool saveUnderWay()
    {
        for (const auto& entry : fs::directory_iterator(folder.file("saved")))
            if (entry.path().extension() == ".part" && entry.file_size() > 0)
                return true;
        return false;
    }

    // Saves the changed song under `path` (as MP3, or as WAV) and returns
    // once the file is being written.
    void startSave(const std::string& path, bool wave = false)
    {
        startSaveDialog(path, wave);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return saveUnderWay(); }, 30s)) << "no save under way; " << keepScreen();
    }

    // What the private temporary folder and the folder of saves hold
    // that a run leaves only while it works.
    std::vector<std::string> workFilesLeft()
    {
        std::vector<std::string> left;
        for (const std::string& place : {privateTempFolder(), folder.file("saved/")}) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(place, ignored)) {
                const std::string name = entry.path().filename().string();
                if (name.find("_qztemp") != std::string::npos || name.find(".part") != std::string::npos)
                    left.push_back(name);
            }
        }
        return left;
    }

    bool silent(const PcmAudio& heard) { return firstSoundFrame(heard) == SIZE_MAX; }

    // Whether a job's work still runs: a pitch change's new track, or a
    // save's unfinished file or its copy of the track.
    bool workUnderWay()
    {
        for (const std::string& name : workFilesLeft())
            if (name.find("trans2") != std::string::npos || name.find(".part") != std::string::npos ||
                name.find("_combined") != std::string::npos)
                return true;
        return false;
    }

    // Waits until the work has ended and the window has done what waited
    // for it.
    void waitForWorkToEnd()
    {
        ASSERT_TRUE(waitUntil([&] { return !workUnderWay(); }, 90s)) << "the work did not end; " << keepScreen();
        std::this_thread::sleep_for(1500ms);
    }

    std::string windowName(const std::string& window)
    {
        std::string name = xdotool({"getwindowname", window}).output;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        return name;
    }

    // Whether the question about the changed long song is up: its title is
    // the song's name (the desktop may add the program's).
    bool askedAboutTheChange()
    {
        for (const std::string& id : dialogs())
            if (windowName(id).rfind("long-440", 0) == 0)
                return true;
        return false;
    }

    // The load of a song handed over asks first whether to save the changed
    // long song: No.
    void answerNoToSaving()
    {
        ASSERT_TRUE(waitUntil([&] { return askedAboutTheChange(); }, 90s))
            << "no question about the changed song; " << keepScreen();
        std::this_thread::sleep_for(500ms);
        key("alt+n");
    }

    // Whether the message of a cancelled save, or any other message about
    // the long song, is up: its caption is the song's name.
    bool messageAboutTheSong() { return askedAboutTheChange(); }

    // Saves the changed song under `path` and returns once the dialog of
    // its copy shows.
    void startSaveDialog(const std::string& path, bool wave = false)
    {
        click(kSaveButton);
        ASSERT_TRUE(waitForDialog(60s)) << "no save dialog; " << keepScreen();
        std::this_thread::sleep_for(500ms);
        if (wave)
            chooseWaveType();
        ASSERT_TRUE(enterFileName(path)) << "the save dialog did not take the name; " << keepScreen();
    }

    // Escape on a job's progress dialog, which takes the keyboard a moment
    // after it shows: again while no message has come and it is still up.
    void pressEscapeOnProgress()
    {
        // A busy machine may show it late: Escape before would reach the
        // window under it.
        waitUntil([&] { return messageAboutTheSong() || dialogShowsProgress(); }, 10s);
        std::this_thread::sleep_for(300ms);
        for (int attempt = 0; attempt < 3; ++attempt) {
            key("Escape");
            if (waitUntil([&] { return messageAboutTheSong() || !dialogShowsProgress(); }, 2s))
                return;
        }
    }

    // A save's work left in the folder of saves or the private folder.
    std::vector<std::string> saveWorkLeft()
    {
        std::vector<std::string> left;
        for (const std::string& name : workFilesLeft())
            if (name.find(".part") != std::string::npos || name.find("_combined") != std::string::npos)
                left.push_back(name);
        return left;
    }

    std::string longSong;
    double longSongSeconds = kLongSongSeconds;
};

// While a pitch change renders beside the window, Play and a click on the
// slider act at once; Save, Load and Pitch/Tempo open their dialogs (Save
// and Load once the render has ended), and a song handed over by a second
// start loads once it has ended; the program never trips over the work.
TEST_F(JobsCutShort, EachActionDuringARenderWaitsOrActsBesideIt)
{
    const std::string other = folder.file("songs/other-660.wav");
    writeWav16(other, makeTone(660.0, 30.0, kRate, 2));
    startOnLongSong();
    moveTo(kAwayFromButtons);
    int semitones = 0;
    auto cutShort = [&] { startPitchChange(++semitones); };
    auto buttonWaits = [&](Point button, const char* name) {
        SCOPED_TRACE(name);
        cutShort();
        click(button);
        ASSERT_TRUE(waitForDialog(90s)) << name << " did nothing once the work ended; " << keepScreen();
        std::this_thread::sleep_for(500ms);
        if (askedAboutTheChange()) {
            key("alt+n");
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(waitForDialog(10s)) << name << " did nothing after the question; " << keepScreen();
            std::this_thread::sleep_for(500ms);
        }
        key("Escape");
        ASSERT_TRUE(waitForNoDialog(10s)) << keepScreen();
        EXPECT_TRUE(program.running());
    };

    // Play, pressed meanwhile: the change plays already, Play pauses it at once.
    cutShort();
    click(kPlayButton);
    EXPECT_TRUE(silent(listen(1000ms))) << "Play did not pause the song beside the render; " << keepScreen();
    waitForWorkToEnd();
    click(kPlayButton);
    // A click on the slider meanwhile moves the song that plays.
    cutShort();
    click({kTrackX + kThumbWidth + kSliderRange / 2, kTrackY + 5});
    waitForWorkToEnd();
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(dialogs().empty()) << keepScreen();

    buttonWaits(kSaveButton, "Save");
    buttonWaits(kLoadButton, "Load");
    buttonWaits(kPitchTempoButton, "Pitch and tempo");

    // A song handed over by a second start loads once the work has ended.
    cutShort();
    Child second;
    ASSERT_TRUE(second.start({CANTORELLE_PROGRAM, other}, programEnvironment()));
    EXPECT_EQ(second.waitForExit(10s), 0);
    answerNoToSaving();
    waitForWorkToEnd();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 90s)) << "the handed song did not load; " << keepScreen();
    std::this_thread::sleep_for(1000ms);
    EXPECT_NEAR(heardFrequency(listen(1000ms)), 660.0, 660.0 * 0.01);
    EXPECT_FALSE(workUnderWay());
}

// SIGTERM, SIGINT or SIGHUP in the middle of a pitch change, a WAV save or
// an MP3 save ends the program within 5 s, with no temporary file left, no
// file half written under the name asked for or beside it, and nothing
// started on the way out. One signal a run, so that each stays short.
class JobsCutShortBySignal : public JobsCutShort, public ::testing::WithParamInterface<int> {};

TEST_P(JobsCutShortBySignal, ASignalDuringAJobEndsTheProgramWithNothingLeft)
{
    const int number = GetParam();
    enum class Job { PitchChange, WaveSave, Mp3Save };
    for (Job job : {Job::PitchChange, Job::WaveSave, Job::Mp3Save}) {
        const char* name = job == Job::PitchChange ? "a pitch change" : job == Job::WaveSave ? "a WAV save" : "an MP3 save";
        SCOPED_TRACE(std::string(name) + ", signal " + std::to_string(number));
        startOnLongSong();
        const std::string target = folder.file(job == Job::WaveSave ? "saved/cut.wav" : "saved/cut.mp3");
        if (job == Job::PitchChange) {
            startPitchChange(2);
        } else {
            changePitch(2);
            startSave(target, job == Job::WaveSave);
        }
        const auto signalled = Clock::now();
        program.kill(number);
        EXPECT_EQ(program.waitForExit(5s), 0) << "the program did not end within 5 s";
        EXPECT_LT(Clock::now() - signalled, 5s);
        EXPECT_EQ(workFilesLeft(), std::vector<std::string>{});
        // A WAV copy may have been finished before the signal came; an
        // MP3 compression of this song takes far longer.
        if (job == Job::Mp3Save) {
            EXPECT_FALSE(fs::exists(target)) << "a half-saved file under the name";
        }
        if (job == Job::WaveSave && fs::exists(target)) {
            EXPECT_NEAR(readWav16(target).seconds(), kLongSongSeconds, 1.0) << "a half-saved file";
        }
        fs::remove(target);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, JobsCutShortBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// Every command enters by one gate: the ways in which doors that each
// guarded themselves lost or corrupted the user's work, each repeated as a
// person would. The song lasts ten minutes, so that a render and a
// compression run long enough to act meanwhile.
class OneWayIn : public JobsCutShort {
protected:
    void SetUp() override
    {
        longSongSeconds = 10 * 60;
        JobsCutShort::SetUp();
    }
};

// Escape while a save copies or compresses cancels it: nothing under the
// name, no copy left, a word that it was cancelled, and the song stays
// unsaved: the close asks, and its save writes the whole song.
TEST_F(OneWayIn, EscapeDuringASaveWritesNothingAndTheCloseStillSaves)
{
    startOnLongSong();
    moveTo(kAwayFromButtons);
    changePitch(2);
    const std::string kept = folder.file("saved/kept.mp3");
    writeFileBytes(kept, {'k', 'e', 'e', 'p'});
    for (bool compressing : {false, true}) {
        SCOPED_TRACE(compressing ? "Escape while it compresses" : "Escape as it starts");
        const std::string target = folder.file(compressing ? "saved/late.mp3" : "saved/early.mp3");
        startSaveDialog(target);
        if (compressing) {
            ASSERT_TRUE(waitUntil([&] { return saveUnderWay(); }, 60s)) << "no compression under way; " << keepScreen();
        }
        pressEscapeOnProgress();
        ASSERT_TRUE(waitUntil([&] { return messageAboutTheSong(); }, 30s))
            << "no word that the save was cancelled; " << keepScreen();
        std::this_thread::sleep_for(300ms);
        key("Return");
        ASSERT_TRUE(waitForNoDialog(10s)) << keepScreen();
        EXPECT_FALSE(fs::exists(target)) << "a cancelled save wrote its file";
        EXPECT_EQ(saveWorkLeft(), std::vector<std::string>{});
    }
    // A cancelled save over an existing file leaves it as it was.
    startSaveDialog(kept);  // ends at the file dialog's question whether to replace it
    std::this_thread::sleep_for(500ms);
    key("alt+y");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(waitUntil([&] { return dialogShowsProgress(); }, 10s)) << keepScreen();
    pressEscapeOnProgress();
    ASSERT_TRUE(waitUntil([&] { return messageAboutTheSong(); }, 30s)) << keepScreen();
    key("Return");
    ASSERT_TRUE(waitForNoDialog(10s)) << keepScreen();
    EXPECT_EQ(readFileBytes(kept), (std::vector<uint8_t>{'k', 'e', 'e', 'p'})) << "a cancelled save touched the file";

    // The song is still unsaved: the close asks, and Save writes it.
    const std::string final = folder.file("saved/final.mp3");
    click(kCloseButton);
    ASSERT_TRUE(waitUntil([&] { return askedAboutTheChange(); }, 30s)) << "the close did not ask; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("Return");  // Save
    ASSERT_TRUE(waitUntil([&] { return !dialogs().empty() && !askedAboutTheChange(); }, 10s)) << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(final)) << keepScreen();
    EXPECT_EQ(program.waitForExit(150s), 0) << "the window did not close after its save; " << keepScreen();
    ASSERT_TRUE(fs::exists(final)) << "the save at the close wrote nothing";
    EXPECT_NEAR(decodeWithGStreamer(final).seconds(), longSongSeconds, 1.0) << "the saved song is not whole";
}

// A change that still renders, then the close with Save: the save waits for
// the render and writes the newest change, not the one before. The song
// lasts twenty minutes, so that the render still runs while the close asks
// and the save dialog is answered.
using OneWayInLong = JobsCutShort;

TEST_F(OneWayInLong, ASaveAtTheCloseDuringARenderSavesTheNewestChange)
{
    startOnLongSong();
    moveTo(kAwayFromButtons);
    changePitch(2);
    startPitchChange(5);
    const std::string target = folder.file("saved/five.wav");
    click(kCloseButton);
    ASSERT_TRUE(waitUntil([&] { return askedAboutTheChange(); }, 120s)) << "the close did not ask; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    key("Return");  // Save
    ASSERT_TRUE(waitUntil([&] { return !dialogs().empty() && !askedAboutTheChange(); }, 10s)) << keepScreen();
    std::this_thread::sleep_for(500ms);
    chooseWaveType();
    ASSERT_TRUE(enterFileName(target)) << keepScreen();
    EXPECT_EQ(program.waitForExit(120s), 0) << "the window did not close after its save; " << keepScreen();
    ASSERT_TRUE(fs::exists(target));
    const PcmAudio saved = readWav16(target);
    const double wanted = 440.0 * std::pow(2.0, 5.0 / 12.0);
    EXPECT_NEAR(toneFrequency(saved, size_t(kRate) * 60, size_t(kRate)), wanted, wanted * 0.005)
        << "the save holds another change than the one named";
}

// Songs whose names are those of the program's own temporary files change
// as any song does (their track and its untouched copy are two files), and
// a change after a change is the newest change alone.
class OneWayInSongs : public EndToEnd {};

TEST_F(OneWayInSongs, SongsNamedLikeTemporaryFilesChangeAsAnyOther)
{
    // Each song a little longer than the one before: the same sound would be
    // the same song, which comes back in the key it was left in.
    double seconds = 20.0;
    for (const char* name : {"trans1.mp3", "trans2.wav", "x_qztemp.wav"}) {
        SCOPED_TRACE(name);
        const std::string song = folder.file(std::string("songs/") + name);
        const PcmAudio tone = makeTone(kToneHz, seconds++, kRate, 2);
        if (fs::path(song).extension() == ".mp3")
            ASSERT_EQ(writeMp3(song, tone, false), "");
        else
            writeWav16(song, tone);
        startProgram(song);
        ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
        ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
        // + twice: two semitones in all, rendered from the untouched song.
        for (int press = 0; press < 2; ++press) {
            key("plus");
            ASSERT_TRUE(waitForNoDialog(60s)) << "the change did not end; " << keepScreen();
        }
        std::this_thread::sleep_for(500ms);
        const double wanted = kToneHz * std::pow(2.0, 2.0 / 12.0);
        EXPECT_NEAR(heardFrequency(listen(1000ms)), wanted, wanted * 0.01) << "not the two semitones asked for";
        program.kill(SIGTERM);
        EXPECT_EQ(program.waitForExit(10s), 0);
    }
}

// + then -: the song is as it was loaded, and the close asks nothing.
TEST_F(OneWayInSongs, BackToTheSongsOwnValuesTheCloseAsksNothing)
{
    const std::string song = folder.file("songs/tone.wav");
    writeWav16(song, makeTone(kToneHz, 20.0, kRate, 2));
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    moveTo(kAwayFromButtons);
    for (const char* press : {"plus", "minus"}) {
        key(press);
        ASSERT_TRUE(waitForNoDialog(60s)) << "the change did not end; " << keepScreen();
    }
    click(kCloseButton);
    EXPECT_EQ(program.waitForExit(10s), 0) << "the close asked about a song as it was loaded; " << keepScreen();
}

// A load that fails gives back the song before it with its practice loop:
// played again, the song goes round the same passage.
TEST_F(OneWayInSongs, AFailedLoadGivesTheSongBackWithItsLoop)
{
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.file("songs/looped.wav");
    writeWav16(song, makePlaceTellingSong(sweep, 24.0, kRate));
    const std::string broken = folder.file("songs/broken.wav");
    writeFileBytes(broken, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    std::this_thread::sleep_for(2000ms);
    key("bracketleft");
    std::this_thread::sleep_for(1500ms);
    key("bracketright");
    double loopStart = 0;
    {
        NullSinkRecording recording;
        ASSERT_TRUE(recording.started());
        std::this_thread::sleep_for(3500ms);
        const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
        ASSERT_GE(jumps.size(), 1u) << "the loop did not go round";
        loopStart = jumps[0].to;
    }
    Child second;
    ASSERT_TRUE(second.start({CANTORELLE_PROGRAM, broken}, programEnvironment()));
    EXPECT_EQ(second.waitForExit(10s), 0);
    // The failure is told; each message is answered.
    ASSERT_TRUE(waitForDialog(30s)) << "the failed load said nothing; " << keepScreen();
    while (waitForDialog(3s)) {
        std::this_thread::sleep_for(300ms);
        key("Return");
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 20s)) << "the song did not come back; " << keepScreen();
    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    key("space");
    // From the start the song reaches the loop's end (1.5 s after its
    // start) and goes round: listened for that long and 2.5 s more.
    std::this_thread::sleep_for(std::chrono::milliseconds(int((loopStart + 4.0) * 1000)));
    const PcmAudio heard = recording.stop();
    const std::vector<HeardJump> jumps = heardJumps(heard, sweep, 1.0);
    const auto points = heardSongSeconds(heard, sweep, 1.0, 0, heard.frames());
    ASSERT_GE(jumps.size(), 1u) << "the song came back without its loop (heard from song second "
                                << (points.empty() ? -1.0 : points.front().songSecond) << " to "
                                << (points.empty() ? -1.0 : points.back().songSecond) << ", loop from " << loopStart
                                << "); " << keepScreen();
    EXPECT_NEAR(jumps[0].to, loopStart, 0.05) << "the loop goes round another passage";
}


// What the window says, as a person meets it: the song's title and artist
// from its tags name the window and the media controls (its file name when
// the tags name none); a file with no sound in it is refused with a word and
// the song before stays; a value out of the pitch and tempo dialog's range
// is refused with a word; the save dialog suggests a name it saves as such,
// whatever the song's name holds, with a lower-case extension; a folder that
// cannot be written is refused before any work, and the dialog comes back.
// Runs under dbus-run-session, for the media controls.
class WindowSays : public EndToEnd {
protected:
    std::string windowName(const std::string& window)
    {
        std::string name = xdotool({"getwindowname", window}).output;
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
    }

    // What the media controls show under `field`; "" when they show none.
    std::string shown(const std::string& field)
    {
        const ToolRun run = runTool({"playerctl", "--player=cantorelle", "metadata", field}, environmentWith({}));
        std::string out = run.status == 0 ? run.output : std::string();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    // Answers every message box that comes up (Return), until none has for
    // 3 s; how many there were.
    int answerMessages()
    {
        int answered = 0;
        while (waitForDialog(3s)) {
            std::this_thread::sleep_for(300ms);
            key("Return");
            ++answered;
            std::this_thread::sleep_for(500ms);
        }
        return answered;
    }

    // An MP3 song with an ID3v2.3 tag naming it (Latin-1 text frames).
    std::string writeNamedMp3(const std::string& path, const PcmAudio& audio, const std::string& title,
                              const std::string& artist, const std::string& album)
    {
        const std::string failure = writeMp3(path, audio, false);
        if (!failure.empty())
            return failure;
        using namespace fixtures;
        auto text = [](const std::string& value) { return Bytes{0} + bytes(value); };
        const Bytes tagged = tag(3, 0, frame(3, "TIT2", text(title)) + frame(3, "TPE1", text(artist)) +
                                           frame(3, "TALB", text(album)), 64) +
                             readFileBytes(path);
        writeFileBytes(path, tagged);
        return {};
    }

    // Opens `song` in the running window, as a file manager does: a second
    // start hands it over.
    void openInWindow(const std::string& song)
    {
        Child second;
        ASSERT_TRUE(second.start({CANTORELLE_PROGRAM, song}, programEnvironment()));
        EXPECT_EQ(second.waitForExit(10s), 0);
    }
};

TEST_F(WindowSays, TheSongsNamesShowAndASoundlessFileIsRefused)
{
    ASSERT_TRUE(onPath("playerctl")) << "playerctl is needed (package playerctl)";
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    const std::string named = folder.file("songs/track01.mp3");
    ASSERT_EQ(writeNamedMp3(named, makeTone(kToneHz, 6.0, kRate, 2), "Quiet River", "Ana Lopes", "Night Songs"), "");
    const std::string plain = folder.file("songs/plain-tone.wav");
    writeWav16(plain, makeTone(330.0, 20.0, kRate, 2));
    // 300 KB of noise dressed as an MP3: no decoder finds sound in it.
    const std::string noise = folder.file("songs/noise.mp3");
    {
        std::vector<uint8_t> bytes(300 * 1024);
        uint32_t x = 5;  // this noise decodes to a few silent frames
        for (uint8_t& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        writeFileBytes(noise, bytes);
    }

    startProgram(named);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    EXPECT_TRUE(waitUntil([&] { return windowName(mainWindowId) == "Quiet River \u2014 Ana Lopes \u2013 Cantorelle"; }, 5s))
        << "the window is called \"" << windowName(mainWindowId) << "\"";
    EXPECT_TRUE(waitUntil([&] { return shown("xesam:title") == "Quiet River"; }, 5s)) << shown("xesam:title");
    EXPECT_EQ(shown("xesam:artist"), "Ana Lopes");
    EXPECT_EQ(shown("xesam:album"), "Night Songs");

    // A song whose tags name nothing is called by its file name.
    openInWindow(plain);
    EXPECT_TRUE(waitUntil([&] { return windowName(mainWindowId) == "plain-tone \u2013 Cantorelle"; }, 45s))
        << "the window is called \"" << windowName(mainWindowId) << "\"; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    EXPECT_TRUE(waitUntil([&] { return shown("xesam:title") == "plain-tone"; }, 5s)) << shown("xesam:title");
    EXPECT_EQ(shown("xesam:artist"), "");

    // The file of noise: one message, and the song before is still there,
    // stopped, and plays.
    openInWindow(noise);
    ASSERT_TRUE(waitForDialog(30s)) << "the soundless file said nothing; " << keepScreen();
    EXPECT_EQ(answerMessages(), 1);
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 20s)) << "the song before did not stay; " << keepScreen();
    EXPECT_EQ(windowName(mainWindowId), "plain-tone \u2013 Cantorelle");
    key("space");
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(heardFrequency(listen(1500ms)), 330.0, 3.3) << "the song before does not play";
}

TEST_F(WindowSays, AnOutOfRangeValueIsRefusedAndTheSuggestedNamesSaveAsShown)
{
    // Written under a plain name first: the encoding helper takes no quotes.
    const std::string song = folder.file("songs/it's a \"quoted\" & weird; name.mp3");
    ASSERT_EQ(writeMp3(folder.file("songs/plain.mp3"), makeTone(kToneHz, 6.0, kRate, 2), false), "");
    fs::rename(folder.file("songs/plain.mp3"), song);
    startProgram(song);
    ASSERT_TRUE(waitForMainWindow(20s)) << "no main window; " << keepScreen();
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();

    // 15 semitones: refused with a word, the dialog stays; 2 is taken.
    click(kPitchTempoButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no pitch and tempo dialog; " << keepScreen();
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> pitchDialog = dialogs();
    key("ctrl+a");
    type("15");
    key("Return");
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() > pitchDialog.size(); }, 10s))
        << "15 semitones were taken without a word; " << keepScreen();
    std::string said;
    for (const std::string& id : dialogs())
        if (std::find(pitchDialog.begin(), pitchDialog.end(), id) == pitchDialog.end())
            said = windowName(id);
    // (The window system's title adds the program's name.)
    EXPECT_EQ(said.rfind("Pitch/Tempo", 0), 0u) << said;
    key("Return");
    ASSERT_TRUE(waitUntil([&] { return dialogs() == pitchDialog; }, 10s)) << "the dialog did not stay; " << keepScreen();
    key("ctrl+a");
    type("2");
    key("Return");
    ASSERT_TRUE(waitForNoDialog(45s)) << "the change did not end; " << keepScreen();
    const double up = kToneHz * std::pow(2.0, 2.0 / 12.0);
    moveTo(kAwayFromButtons);
    std::this_thread::sleep_for(1000ms);
    EXPECT_NEAR(heardFrequency(listen(1500ms)), up, up * 0.01);

    // The suggested name, as MP3 and then as WAV, saves under that very name.
    const std::string asMp3 = folder.file("songs/it's a quoted & weird; name (+2).mp3");
    const std::string asWav = folder.file("songs/it's a quoted & weird; name (+2).wav");
    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName("")) << "the save dialog did not take its own name; " << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(asMp3) && dialogs().empty(); }, 60s))
        << "not saved under the suggested name; " << keepScreen();
    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    chooseWaveType();
    ASSERT_TRUE(enterFileName("")) << "the save dialog did not take its own name; " << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(asWav) && dialogs().empty(); }, 60s))
        << "not saved under the suggested name as WAV; " << keepScreen();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.file("songs")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"it's a \"quoted\" & weird; name.mp3",
                                               "it's a quoted & weird; name (+2).mp3",
                                               "it's a quoted & weird; name (+2).wav"}));
    EXPECT_NEAR(heardFrequency(decodeWithGStreamer(asWav)), up, up * 0.01);
}

// The folder is made read-only for the program alone (a read-only bind
// mount in a mount namespace of its own): unwritable for root too.
TEST_F(WindowSays, AFolderThatCannotBeWrittenIsRefusedAndTheDialogComesBack)
{
    ASSERT_TRUE(onPath("unshare")) << "unshare is needed (package util-linux)";
    const std::string song = folder.file("songs/tone.wav");
    writeWav16(song, makeTone(kToneHz, 6.0, kRate, 2));
    const std::string shut = folder.file("shut");
    fs::create_directories(shut);
    ASSERT_TRUE(program.start({"unshare", "-m", "sh", "-c",
                               "mount --bind \"$2\" \"$2\" && mount -o remount,bind,ro \"$2\" \"$2\" && "
                               "exec \"$0\" \"$1\"",
                               CANTORELLE_PROGRAM, song, shut},
                              programEnvironment(), output("program.log")));
    if (!waitForMainWindow(20s)) {
        if (program.waitForExit(0ms) >= 0)
            GTEST_SKIP() << "a read-only bind mount needs root";
        FAIL() << "no main window; " << keepScreen();
    }
    ASSERT_TRUE(waitForSongShown(kPlainPanel, 45s)) << "the song did not load; " << keepScreen();
    key("plus");
    ASSERT_TRUE(waitForNoDialog(45s)) << "the change did not end; " << keepScreen();

    click(kSaveButton);
    ASSERT_TRUE(waitForDialog(10s)) << "no save dialog; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> saveDialog = dialogs();
    key("ctrl+a");
    type(shut + "/kept");
    key("Return");
    // A message box whose caption is the song's name, not the progress of
    // a save.
    ASSERT_TRUE(waitUntil([&] { return dialogs() != saveDialog && !dialogs().empty(); }, 10s))
        << "no word on the folder; " << keepScreen();
    const std::vector<std::string> shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(windowName(shown.front()).rfind("tone \u2014", 0), 0u)
        << "not the message about the folder: " << windowName(shown.front());
    std::this_thread::sleep_for(300ms);
    key("Return");
    // The save dialog again (a big window), for another folder.
    auto saveDialogShows = [&] {
        for (const std::string& id : dialogs()) {
            const std::optional<Box> box = geometry(id);
            if (box && box->height >= 200)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitForSettled(saveDialogShows, 10s)) << "the save dialog did not come back; " << keepScreen();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(enterFileName(folder.file("saved/kept"))) << "the save dialog did not take the name; " << keepScreen();
    ASSERT_TRUE(waitForSettled([&] { return fs::exists(folder.file("saved/kept.mp3")) && dialogs().empty(); }, 60s))
        << "the save elsewhere did not end; " << keepScreen();
    EXPECT_TRUE(fs::is_empty(shut)) << "something was written into the read-only folder";
}

}  // namespace

