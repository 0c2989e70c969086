// The window program's roads, with the real graphs and sound heard from the
// PulseAudio null sink: a load that plays, the play command, pitch and tempo
// changes, and loads that must fail cleanly.
#include <gst/gst.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/Commands.h"
#include "app/Startup.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "graphs/GraphMessages.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoJob.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "stretch/StretchCommand.h"
#include "stretch/TuningMeter.h"
#include "stretch/WaveFile.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

// The frames of a WAV file, as its data chunk holds them.
std::vector<uint8_t> framesOf(const std::string& path)
{
    WaveReader reader(path);
    std::vector<uint8_t> frames;
    std::vector<uint8_t> block(65536);
    while (const size_t count = reader.readBytes(block.data(), block.size()))
        frames.insert(frames.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(count));
    return frames;
}

// Frequencies are measured on a second or more of steady tone: 1 % is far
// wider than the estimator's error and far narrower than a semitone (6 %).
constexpr double kPitchTolerance = 0.01;

double semitonesAbove(double frequency, int semitones)
{
    return frequency * std::pow(2.0, semitones / 12.0);
}

// The tempo the stretch command measures in a WAV file.
float measuredBpm(const std::string& wavPath)
{
    const char* arguments[] = {"soundstretch", wavPath.c_str(), "-bpm"};
    sourceBpm = 0;
    runStretchCommand(3, arguments, 1, 0);
    return sourceBpm;
}

using ProgramFlow = ProgramTest;

TEST_F(ProgramFlow, AToneLoadsPlaysStopsAndTransposesFromTheUntouchedSong)
{
    const std::string song = makeSong("tone-440.mp3", makeTone(440.0, 8.0, 44100, 2));
    load(song);
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_TRUE(appState.playing);
    EXPECT_EQ(appState.songName, "tone-440");
    EXPECT_EQ(currentProgressDialog(), nullptr);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_NEAR(heardFrequency(listen(1.5)), 440.0, 440.0 * kPitchTolerance);

    // Play pauses where the song is and plays on from there; Stop rewinds.
    ReferenceTime current = 0, stop = 0, paused = 0;
    handleCommand(CMD_PLAY);
    EXPECT_FALSE(appState.playing);
    ASSERT_TRUE(originalPositions(paused, stop));
    EXPECT_GT(paused, kReferenceTimePerSecond) << "the song was heard for 1.5 s";
    handleCommand(CMD_PLAY);
    EXPECT_TRUE(appState.playing);
    ASSERT_TRUE(originalPositions(current, stop));
    EXPECT_GE(current, paused - kReferenceTimePerSecond / 10) << "Play did not play on from the pause";
    handleCommand(CMD_STOP);
    EXPECT_FALSE(appState.playing);
    handleCommand(CMD_PLAY);
    EXPECT_TRUE(appState.playing);
    ASSERT_TRUE(originalPositions(current, stop));
    EXPECT_LT(current, kReferenceTimePerSecond / 2) << "Stop did not rewind";

    changePitchTempo("12", "100");
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_EQ(appState.pitchSemitones, 12);
    EXPECT_TRUE(appState.pitchTempoChanged);
    EXPECT_TRUE(appState.playing);
    EXPECT_NEAR(heardFrequency(listen(1.5)), 880.0, 880.0 * kPitchTolerance);

    // Every change starts from the untouched song: -1 after +12 is one
    // semitone below the song, not eleven above it.
    changePitchTempo("-1", "100");
    const double expected = semitonesAbove(440.0, -1);
    EXPECT_NEAR(heardFrequency(listen(1.5)), expected, expected * kPitchTolerance);
}

TEST_F(ProgramFlow, TempoInPercentOfTheSongsOwnTempo)
{
    load(makeSong("beat-95.mp3", makeBeatTrack(95.0, 20.0, 44100, 2)));
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_NEAR(appState.songBpm, 95.0, 95.0 * 0.02);
    EXPECT_EQ(appState.tempoPercent, 100);

    changePitchTempo("0", "120");
    EXPECT_EQ(appState.tempoPercent, 120);
    EXPECT_TRUE(appState.pitchTempoChanged);
    // 120 % of 95 BPM, measured in the new track (2 %: the detector's own
    // spread on a clean beat).
    EXPECT_NEAR(measuredBpm(appState.originalWave), 114.0, 114.0 * 0.02);
}

// Loaded as a user loads it, a song without a steady beat (a sweep, the
// sweep under a kick that comes and goes) says so in the title band; a
// song with one shows its tempo.
TEST_F(ProgramFlow, OnlyASteadyBeatShowsATempo)
{
    struct Case {
        const char* name;
        PcmAudio audio;
        double bpm;  // 0: no steady beat
    };
    const Case cases[] = {
        {"sweep.mp3", makeSweep(200.0, 2000.0, 20.0, 44100, 2), 0.0},
        {"beat-124.mp3", makeBeatTrack(124.0, 20.0, 44100, 2), 124.0},
    };
    for (const Case& c : cases) {
        load(makeSong(c.name, c.audio));
        ASSERT_TRUE(appState.songLoaded) << c.name;
        if (c.bpm == 0) {
            EXPECT_EQ(appState.songBpm, 0.0f) << c.name;
            EXPECT_EQ(songStateText(), "0 st \u00B7 no steady beat") << c.name;
        } else {
            EXPECT_NEAR(appState.songBpm, c.bpm, c.bpm * 0.02) << c.name;
            EXPECT_NE(songStateText().find("BPM"), std::string::npos) << c.name << ": " << songStateText();
        }
    }
}

// Loaded as a user loads it, a song's tuning offset from A = 440 Hz lands
// beside its tempo: measured while an MP3 song decodes, and on a WAV song's
// copy; a song of noise has none, and a song loaded after a tuned one does
// not keep that one's offset.
TEST_F(ProgramFlow, TheLoadMeasuresTheSongsTuning)
{
    struct Case {
        const char* name;
        PcmAudio audio;
        bool known;
        double cents;
    };
    const Case cases[] = {
        {"tuned-up-27.mp3", makeTunedSong(2, 27.0, 6.0, 44100, 2), true, 27.0},
        {"tuned-down-41.wav", makeTunedSong(9, -41.0, 6.0, 44100, 2), true, -41.0},
        {"noise.mp3", makeNoise(6.0, 44100, 2), false, 0.0},
    };
    for (const Case& c : cases) {
        load(makeSong(c.name, c.audio));
        ASSERT_TRUE(appState.songLoaded) << c.name;
        ASSERT_EQ(appState.songTuningKnown, c.known) << c.name;
        // 3 cents: what the meter promises on generated songs (an MP3's
        // encoding moves no partial's frequency).
        if (c.known) {
            EXPECT_NEAR(appState.songTuningCents, c.cents, 3.0) << c.name;
        }
        // Exactly what the meter reads on the finished track: measured as
        // the song decoded, it measured the same frames.
        TuningMeter meter(44100, 2);
        const std::vector<uint8_t> frames = framesOf(appState.originalWave);
        meter.put(frames.data(), frames.size());
        EXPECT_EQ(appState.songTuningCents, meter.reading().cents) << c.name;
    }
}

TEST_F(ProgramFlow, AChangeThatFailsKeepsTheTrackThatPlaysAndItsValues)
{
    load(makeSong("tone-440.wav", makeTone(440.0, 6.0, 44100, 2)));
    ASSERT_TRUE(appState.songLoaded);
    changePitchTempo("2", "100");
    ASSERT_FALSE(appState.jobFailed);
    const std::vector<uint8_t> track = readFileBytes(appState.originalWave);

    // The untouched copy is gone (a disk that failed, say): the change
    // cannot be made.
    std::filesystem::remove(pristineOriginalPath());
    changePitchTempo("7", "100");
    EXPECT_TRUE(appState.jobFailed);
    EXPECT_EQ(textLineShown(), kTitleProcessFailed) << "the text line says the change failed";
    EXPECT_EQ(appState.pitchSemitones, 2) << "the values of the track that plays";
    EXPECT_EQ(readFileBytes(appState.originalWave), track) << "the track is not cut or emptied";
    EXPECT_TRUE(appState.playing);
    const double expected = semitonesAbove(440.0, 2);
    EXPECT_NEAR(heardFrequency(listen(1.5)), expected, expected * kPitchTolerance);
}

struct SongKind {
    const char* name;
    int rate;
    int channels;
    const char* wavFormat;  // for a WAV song: the sample format it is stored in
};

class SongKinds : public ProgramTest, public ::testing::WithParamInterface<SongKind> {};

TEST_P(SongKinds, LoadMeasuresItsOwnTempoAndTransposes)
{
    const SongKind kind = GetParam();
    std::string song = makeSong(kind.name, makeBeatTrack(95.0, 16.0, kind.rate, kind.channels));
    if (std::string(kind.wavFormat) != "S16LE") {
        const std::string converted = folder.file(std::string("converted-") + kind.name);
        ASSERT_EQ(runPipelineToEos("filesrc location=\"" + song + "\" ! wavparse ! audioconvert ! audio/x-raw,format=" +
                                   kind.wavFormat + " ! wavenc ! filesink location=\"" + converted + "\""),
                  "");
        song = converted;
    }
    load(song);
    ASSERT_TRUE(appState.songLoaded) << kind.name << (recorder->messages().empty() ? "" : recorder->messages().front().first);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_NEAR(appState.songBpm, 95.0, 95.0 * 0.02) << kind.name;
    // Measured as the song decoded (or after its copy): exactly the tempo a
    // run of the stretch command measures on the finished track; and the
    // untouched copy holds the track's frames unchanged.
    const char* measureTrack[] = {"soundstretch", appState.originalWave.c_str(), "-bpm"};
    runStretchCommand(3, measureTrack, 1, 0.0f);
    EXPECT_EQ(appState.songBpm, sourceBpm);
    EXPECT_EQ(framesOf(pristineOriginalPath()), framesOf(appState.originalWave));
    ReferenceTime before = 0;
    ASSERT_TRUE(originalDuration(before));

    changePitchTempo("2", "100");
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_TRUE(appState.pitchTempoChanged);
    ReferenceTime after = 0;
    ASSERT_TRUE(originalDuration(after));
    EXPECT_NEAR(double(after), double(before), double(before) * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongKinds,
                         ::testing::Values(SongKind{"stereo-44100.wav", 44100, 2, "S16LE"},
                                           SongKind{"stereo-24bit.wav", 44100, 2, "S24LE"},
                                           SongKind{"mono-22050.mp3", 22050, 1, "S16LE"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// --- Loads that must fail --------------------------------------------------------------

// Removes an element factory from the registry while it lives.
class FactoryHidden {
public:
    explicit FactoryHidden(const char* name)
        : feature_(gst_registry_lookup_feature(gst_registry_get(), name))
    {
        if (feature_)
            gst_registry_remove_feature(gst_registry_get(), feature_);
    }
    ~FactoryHidden()
    {
        if (feature_) {
            gst_registry_add_feature(gst_registry_get(), feature_);
        }
    }

private:
    GstPluginFeature* feature_;
};

void expectNoSong(const MessageRecorder& recorder, const std::string& what)
{
    EXPECT_FALSE(appState.songLoaded) << what;
    EXPECT_FALSE(appState.playing) << what;
    EXPECT_EQ(currentProgressDialog(), nullptr) << what;
    EXPECT_FALSE(recorder.messages().empty()) << what << ": the user is told";
}

// A load that fails gives back the song loaded before it, stopped and
// ready to play, even when the failed load was of a song of the same name
// (whose track files it would have replaced); the next load works.
TEST_F(ProgramFlow, FailedLoadsKeepTheSongBeforeThemAndTheNextLoadWorks)
{
    const std::string good = makeSong("good.mp3", makeTone(440.0, 3.0, 44100, 2));
    load(good);
    ASSERT_TRUE(appState.songLoaded);

    const std::string missing = folder.file("missing.mp3");
    const std::string text = folder.file("letter.mp3");
    std::ofstream(text) << std::string(4000, 'x');
    const std::string cutWma = folder.file("cut.wma");
    {
        std::vector<uint8_t> wma = readFileBytes(sourceDir() + "tests/fixtures/tone-440-44100-1.wma");
        wma.resize(wma.size() * 2 / 3);
        writeFileBytes(cutWma, wma);
    }

    struct Case {
        std::string what;
        std::string path;
        std::function<std::unique_ptr<FactoryHidden>()> setUp;
    };
    const std::vector<Case> cases = {
        {"missing file", missing, {}},
        {"text named .mp3", text, {}},
        {"truncated WMA", cutWma, {}},
        {"no MP3 decoder", good, [] { return std::make_unique<FactoryHidden>("mpg123audiodec"); }},
    };
    for (const Case& c : cases) {
        recorder.reset();
        recorder = std::make_unique<MessageRecorder>();
        {
            auto hidden = c.setUp ? c.setUp() : nullptr;
            load(c.path);
        }
        EXPECT_FALSE(recorder->messages().empty()) << c.what << ": the user is told";
        if (c.path == good) {
            // One message, which names what is missing and its package.
            ASSERT_EQ(recorder->messages().size(), 1u) << recorder->texts().back();
            EXPECT_EQ(recorder->texts().front(), std::string(kMsgDecoderNotFound) + "\n\n" + kMsgMp3DecoderMissing);
        }
        EXPECT_EQ(currentProgressDialog(), nullptr) << c.what;
        ASSERT_TRUE(appState.songLoaded) << c.what;
        EXPECT_EQ(appState.songPath, good) << c.what;
        EXPECT_FALSE(appState.playing) << c.what;
        // (The failed load's tempo measuring may still be ending: Play waits for it.)
        giveCommand(CMD_PLAY);
        ASSERT_TRUE(appState.playing) << c.what;
        if (c.path == good) {
            EXPECT_NEAR(heardFrequency(listen(1.0)), 440.0, 440.0 * 0.01) << c.what;
        }
        load(good);
        EXPECT_TRUE(appState.songLoaded) << "the load after " << c.what;
        EXPECT_TRUE(appState.playing) << "the load after " << c.what;
    }
}

TEST_F(ProgramFlow, APlaybackThatCannotBeBuiltLeavesNoSong)
{
    const std::string good = makeSong("good.mp3", makeTone(440.0, 3.0, 44100, 2));
    setPlaybackSinkFactory([] { return static_cast<GstElement*>(nullptr); });
    load(good);
    setPlaybackSinkFactory({});
    expectNoSong(*recorder, "no audio output");
    load(good);
    EXPECT_TRUE(appState.songLoaded);
}

// An audio output that found no device plays into a fake sink of its own
// and only warns (GStreamer's automatic output does so without a sound
// server): a song loaded then is there but stopped, with one message, and
// Play says so again instead of playing into nothing.
TEST_F(ProgramFlow, WithoutASoundOutputALoadedSongSaysSoAndStaysStopped)
{
    const std::string good = makeSong("good.mp3", makeTone(440.0, 3.0, 44100, 2));
    struct SinkBack {
        ~SinkBack() { setPlaybackSinkFactory({}); }
    } sinkBack;
    setPlaybackSinkFactory([] {
        GstElement* output = gst_bin_new(nullptr);
        GstElement* nowhere = gst_element_factory_make("fakesink", nullptr);
        gst_bin_add(GST_BIN(output), nowhere);
        GstPad* input = gst_element_get_static_pad(nowhere, "sink");
        gst_element_add_pad(output, gst_ghost_pad_new("sink", input));
        gst_object_unref(input);
        return output;
    });
    load(good);
    EXPECT_TRUE(appState.songLoaded);
    EXPECT_FALSE(appState.playing);
    ASSERT_EQ(recorder->texts().size(), 1u);
    EXPECT_EQ(recorder->texts().front().rfind(kMsgSoundOutputFailed, 0), 0u) << recorder->texts().front();
    handleCommand(CMD_PLAY);
    EXPECT_FALSE(appState.playing);
    EXPECT_EQ(recorder->texts().size(), 2u);
}

// A song chosen while another decodes stops that decode; when the newer one
// cannot be loaded at all, the song before both (here with its pitch
// changed) comes back as it was, and plays; the window stays; nothing of
// the stopped song is left. The newer song fails before its decode begins
// (no such file) or when its decode finds no sound in it.
TEST_F(ProgramFlow, ASongThatFailsWhileAnotherDecodesGivesBackTheSongBeforeBoth)
{
    const std::string first = makeSong("first.mp3", makeTone(440.0, 3.0, 44100, 2));
    const std::string song = makeSong("long.mp3", makeTone(440.0, 120.0, 44100, 2));
    const std::string noise = folder.file("noise.mp3");
    std::ofstream(noise, std::ios::binary) << std::string(4096, 'x');
    for (const std::string& failing : {folder.file("missing.mp3"), noise}) {
        SCOPED_TRACE(failing);
        load(first);
        changePitchTempo("2", "100");
        ASSERT_TRUE(appState.pitchTempoChanged);
        appState.mainWindow->show();
        const size_t messagesBefore = recorder->messages().size();
        bool chosenWhileDecoding = false;
        whenTrue([] { return appState.loadingSong && appState.songLoaded; },
                 [&] {
                     chosenWhileDecoding = appState.loadingSong;
                     loadSong(failing);
                 });
        load(song);
        (void)QTest::qWaitFor([&song] { return !appState.loadingSong && appState.songPath != song; }, 20000);
        EXPECT_TRUE(chosenWhileDecoding);
        QCoreApplication::processEvents();
        EXPECT_TRUE(appState.mainWindow->isVisible()) << "the program goes on";
        EXPECT_EQ(recorder->messages().size(), messagesBefore + 1) << "the failing song's own message";
        ASSERT_TRUE(appState.songLoaded);
        EXPECT_EQ(appState.songPath, first);
        EXPECT_EQ(appState.pitchSemitones, 2);
        EXPECT_TRUE(appState.pitchTempoChanged);
        EXPECT_FALSE(appState.playing);
        ASSERT_TRUE(waitForJobThreads(std::chrono::seconds(60)));
        for (const auto& entry : std::filesystem::directory_iterator(appState.tempDir))
            EXPECT_EQ(entry.path().filename().string().find("long"), std::string::npos) << entry.path();

        handleCommand(CMD_PLAY);
        ASSERT_TRUE(appState.playing);
        const double expected = 440.0 * std::pow(2.0, 2.0 / 12.0);
        EXPECT_NEAR(heardFrequency(listen(1.5)), expected, expected * 0.02);

        // It changes as before, from its untouched copy, which no load
        // replaces or writes.
        const std::filesystem::file_time_type untouchedTime =
            std::filesystem::last_write_time(pristineOriginalPath());
        const uintmax_t untouchedLinks = std::filesystem::hard_link_count(pristineOriginalPath());
        changePitchTempo("-3", "100");
        EXPECT_FALSE(appState.jobFailed);
        EXPECT_TRUE(appState.pitchTempoChanged);
        EXPECT_EQ(appState.songPath, first);
        EXPECT_EQ(std::filesystem::last_write_time(pristineOriginalPath()), untouchedTime);
        EXPECT_EQ(std::filesystem::hard_link_count(pristineOriginalPath()), untouchedLinks);
        const double lower = 440.0 * std::pow(2.0, -3.0 / 12.0);
        EXPECT_NEAR(heardFrequency(listen(1.5)), lower, lower * 0.02);
        handleCommand(CMD_PLAY);  // stopped, for the next round
    }
}

// Closing the window (or a signal) while a song decodes ends the load: its
// decode stops, nothing plays on the way out, and no file of it is left.
TEST_F(ProgramFlow, ClosingDuringALoadEndsIt)
{
    const std::string song = makeSong("long.mp3", makeTone(440.0, 120.0, 44100, 2));
    appState.mainWindow->show();
    whenTrue([] { return std::filesystem::exists(appState.originalWave) &&
                         std::filesystem::file_size(appState.originalWave) > 0; },
             [] { appState.mainWindow->close(); });
    // In the application's own event loop, as the program runs: the close
    // ends it, and shut-down follows.
    QTimer::singleShot(0, [&song] { loadSong(song); });
    QApplication::exec();
    // The close also posted a quit of its own that no loop took; the next
    // test's loops must not take it either (the program ends here).
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    shutDown();
    EXPECT_FALSE(appState.playing);
    EXPECT_FALSE(appState.loadingSong);
    for (const auto& entry : std::filesystem::directory_iterator(appState.tempDir))
        EXPECT_EQ(entry.path().filename().string().find("_qztemp.wav"), std::string::npos) << entry.path();
    ASSERT_EQ(startWindowProgram(), "");  // for TearDown
}

// A WAV song is copied, and its tempo measured, on a job thread, the window
// answering meanwhile: another song chosen then ends that load at once,
// while its work still runs; that work leaves no file, and the song chosen
// gets its own untouched copy.
TEST_F(ProgramFlow, AnotherSongWhileAWavSongIsCopiedOrMeasuredEndsThatLoadAtOnce)
{
    const std::string first = makeSong("first.wav", makeTone(440.0, 3.0, 44100, 2));
    load(first);
    ASSERT_TRUE(appState.songLoaded);
    const std::vector<uint8_t> untouched = readFileBytes(pristineOriginalPath());
    const std::string song = makeSong("long.wav", makeTone(330.0, 300.0, 44100, 2));
    for (bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "measured" : "copied");
        int busyAtChoice = -1;
        const auto chooseTheFirstAgain = [&] {
            busyAtChoice = loadThreadsRunning();
            loadSong(first);
        };
        if (heard) {
            whenTrue([] { return appState.loadingSong && loadThreadsRunning() > 0 && appState.songLoaded; },
                     chooseTheFirstAgain);
            loadSong(song);
        } else {
            // Before its first sound, which comes within milliseconds: while
            // the copy has only begun.
            loadSong(song);
            chooseTheFirstAgain();
        }
        (void)QTest::qWaitFor([&] { return busyAtChoice >= 0 && !appState.loadingSong; }, 60000);
        EXPECT_EQ(busyAtChoice, 1);
        EXPECT_EQ(appState.songPath, first);
        EXPECT_TRUE(appState.songLoaded);
        ASSERT_TRUE(waitForJobThreads(std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        EXPECT_EQ(readFileBytes(pristineOriginalPath()), untouched) << "the song's own untouched copy";
        for (const auto& entry : std::filesystem::directory_iterator(appState.tempDir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find("measuring") == std::string::npos && name.find("copying") == std::string::npos &&
                        name.find("long") == std::string::npos)
                << name;
        }
    }
}

// A change renders beside the window: no dialog covers it, the keyboard
// stays with it, and the progress shows as a line under the song's state in
// the title band that grows with the render and goes when it ends.
TEST_F(ProgramFlow, AChangeRendersBesideTheWindowWithItsProgressInTheTitleBand)
{
    load(makeSong("long.wav", makeTone(440.0, 120.0, 44100, 2)));
    ASSERT_TRUE(appState.songLoaded);
    appState.mainWindow->show();
    appState.mainWindow->activateWindow();
    std::vector<double> shown;
    bool modalSeen = false;
    QImage duringRender;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!pitchTempoRenderOutstanding())
            return;
        modalSeen = modalSeen || QApplication::activeModalWidget() != nullptr;
        if (shown.empty() || shown.back() != changeProgressShown())
            shown.push_back(changeProgressShown());
        if (duringRender.isNull() && changeProgressShown() > 0.2)
            duringRender = appState.mainWindow->grab().toImage();
    });
    watch.start(5);
    changePitchTempo("2", "100");
    watch.stop();
    EXPECT_FALSE(modalSeen) << "a dialog covered the window while the change rendered";
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the progress went back";
    EXPECT_GE(shown.front(), 0.0);
    EXPECT_LT(changeProgressShown(), 0.0) << "the line stays after the render";
    // On screen: the line under the state's text, lit at its left end.
    ASSERT_FALSE(duringRender.isNull()) << "the progress never passed a fifth";
    const QColor lit = duringRender.pixelColor(112, 15), unlit = duringRender.pixelColor(270, 15);
    EXPECT_GT(lit.lightness(), unlit.lightness() + 40) << "no progress line in the title band";
    const QImage after = appState.mainWindow->grab().toImage();
    EXPECT_EQ(after.pixelColor(112, 15), after.pixelColor(112, 3)) << "the line is still drawn after the render";
}

}  // namespace
