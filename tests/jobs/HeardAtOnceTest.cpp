// A song is heard the moment it is chosen: it plays from what is decoded
// while the rest decodes, heard through the PulseAudio null sink; what can
// be done meanwhile; and the loads that break off or are overtaken.
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/Commands.h"
#include "app/Repertoire.h"
#include "app/SongLoad.h"
#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/PitchTempoJob.h"
#include "skin/TextDisplays.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;

// An MP3 song `minutes` long, cheaply: 30 s of a 440 Hz tone encoded once,
// its frames written again and again (MP3 frames stand on their own).
std::string longToneMp3(const TempFolder& folder, const std::string& name, int minutes)
{
    const std::string piece = folder.file(name + ".piece.mp3");
    EXPECT_EQ(writeMp3(piece, makeTone(440.0, 30.0, kRate, 2), false), "");
    std::ifstream in(piece, std::ios::binary);
    const std::vector<char> frames{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string song = folder.file(name + ".mp3");
    std::ofstream out(song, std::ios::binary);
    for (int i = 0; i < minutes * 2; ++i)
        out.write(frames.data(), std::streamsize(frames.size()));
    return song;
}

// The longest run of silent frames between the first and the last sound of
// a recording, in seconds.
double longestSilence(const PcmAudio& heard)
{
    const size_t first = firstSoundFrame(heard, 300), last = lastSoundFrame(heard, 300);
    if (first == SIZE_MAX || last == SIZE_MAX)
        return 1e9;
    size_t run = 0, longest = 0;
    for (size_t frame = first; frame <= last; ++frame) {
        const int level = std::abs(int(heard.samples[frame * size_t(heard.channels)]));
        run = level < 300 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / heard.sampleRate;
}

class HeardAtOnce : public ProgramTest {
protected:
    // Chooses `song` and returns the seconds from the choice to its first
    // sound heard from the null sink; `whileHeard` runs once the song is
    // heard.
    double chooseAndHear(const std::string& song, std::function<void()> whileHeard = {})
    {
        // The sink runs on from here to the test's end: a stream that comes
        // and goes beside the song makes the song's own output stumble.
        if (!keeper)
            keeper = std::make_unique<SilenceIntoTheSink>();
        NullSinkRecording recording;
        EXPECT_TRUE(recording.started());
        runEventsFor(100ms);
        const size_t chosenAt = recording.framesSoFar();
        const auto chosen = Clock::now();
        loadSong(song);
        while (!(appState.playing && trackSeconds() > 0.1) && Clock::now() - chosen < 20s)
            runEventsFor(2ms);
        if (whileHeard)
            whileHeard();
        runEventsFor(100ms);
        const PcmAudio heard = recording.stop();
        const size_t first = firstSoundFrame(heard, 300);
        EXPECT_NE(first, SIZE_MAX) << "nothing was heard";
        return first == SIZE_MAX ? 1e9 : (double(first) - double(chosenAt)) / heard.sampleRate;
    }

    std::unique_ptr<SilenceIntoTheSink> keeper;

    void waitForTheLoad()
    {
        (void)QTest::qWaitFor([] { return !appState.loadingSong; }, 60000);
        ASSERT_FALSE(appState.loadingSong) << "the load did not end";
    }
};

// The first sound does not wait for the whole song: a song ten times as long
// is heard as soon, within a second or so on any machine (the old load
// decoded it all first). Meanwhile the title band says the tempo is being
// measured, the slider shows what is decoded, and at the decode's end the
// song is the loaded song as a whole, heard on without a break.
TEST_F(HeardAtOnce, TheFirstSoundWaitsForNoMoreOfTheSongThanItsStart)
{
    const std::string shortSong = longToneMp3(folder, "short", 1);
    const std::string longSong = longToneMp3(folder, "long", 10);
    const double shortWait = chooseAndHear(shortSong);
    waitForTheLoad();
    handleCommand(CMD_STOP);
    runEventsFor(300ms);
    bool measuring = false, decodedShown = false, stillDecoding = false;
    const double longWait = chooseAndHear(longSong, [&] {
        stillDecoding = appState.loadingSong;
        measuring = songStateText().find(kTextMeasuringTempo) != std::string::npos;
        const Slider& slider = appState.positionSlider;
        decodedShown = slider.decodedValue >= 0 && slider.decodedValue < slider.range;
    });
    EXPECT_LT(shortWait, 3.0) << "seconds of silence after the choice";
    EXPECT_LT(longWait, shortWait + 1.0) << "the wait grows with the song: " << shortWait << " s, then " << longWait;
    ASSERT_TRUE(stillDecoding) << "a 10-minute song decoded before its first sound";
    EXPECT_TRUE(measuring);
    EXPECT_TRUE(decodedShown);

    // Across the decode's end the song plays on without a break.
    NullSinkRecording recording;
    ASSERT_TRUE(recording.started());
    waitForTheLoad();
    runEventsFor(300ms);
    const PcmAudio heard = recording.stop();
    // No second of silence where the decode ends (the length of a break
    // is the benchmark's to tell: a busy machine's output breaks too).
    EXPECT_LT(longestSilence(heard), 1.0);
    EXPECT_TRUE(appState.songLoaded);
    EXPECT_TRUE(appState.playing);
    EXPECT_EQ(appState.songSeconds, 600);
    EXPECT_TRUE(fs::exists(pristineOriginalPath()));
    EXPECT_EQ(songStateText().find(kTextMeasuringTempo), std::string::npos);
    EXPECT_EQ(appState.positionSlider.decodedValue, -1);
    EXPECT_TRUE(recorder->messages().empty());
}

// A seek to a place not decoded yet waits until the decode is there, and the
// song then plays from that place; one within the decoded part runs at once.
TEST_F(HeardAtOnce, ASeekBeyondTheDecodedPartWaitsForTheDecode)
{
    const std::string song = longToneMp3(folder, "seek", 10);
    Command far;
    far.number = CMD_SEEK;
    far.position = 590 * kReferenceTimePerSecond;
    bool waited = false;
    chooseAndHear(song, [&] {
        ASSERT_TRUE(appState.loadingSong);
        ASSERT_LT(decodedPlace(), far.position);
        handleCommand(far);
        waited = waitingCommands() == 1;
    });
    EXPECT_TRUE(waited) << "the seek ran before the decode was there";
    (void)QTest::qWaitFor([] { return waitingCommands() == 0; }, 60000);
    runEventsFor(200ms);
    EXPECT_GE(trackSeconds(), 589.9);
    EXPECT_TRUE(appState.playing);
}

// A change of key while the song decodes is heard at once, from what is
// decoded, and rendered exactly once the whole song is there; the song
// plays on in the new key across both.
TEST_F(HeardAtOnce, AChangeWhileTheSongDecodesIsHeardAtOnceAndRenderedAfter)
{
    const std::string song = longToneMp3(folder, "change", 6);
    bool ranAtOnce = false;
    chooseAndHear(song, [&] {
        ASSERT_TRUE(appState.loadingSong);
        handleCommand(CMD_TRANSPOSE_UP);
        ranAtOnce = waitingCommands() == 0 && appState.pitchSemitones == 1;
    });
    EXPECT_TRUE(ranAtOnce) << "the change waited for the decode";
    const double raised = 440.0 * std::pow(2.0, 1.0 / 12);
    EXPECT_NEAR(heardFrequency(listen(1.0)), raised, raised * 0.01) << "the change is not heard while it decodes";
    waitForTheLoad();
    (void)QTest::qWaitFor([] { return !pitchTempoRenderOutstanding(); }, 120000);
    ASSERT_FALSE(pitchTempoRenderOutstanding()) << "the change was not rendered";
    EXPECT_EQ(appState.pitchSemitones, 1);
    EXPECT_TRUE(appState.playing);
    EXPECT_NEAR(heardFrequency(listen(1.0)), raised, raised * 0.01) << "the rendered track is not in the new key";
    EXPECT_NE(fs::file_size(appState.originalWave), 0u);
    EXPECT_EQ(appState.songSeconds, 360);
    EXPECT_TRUE(recorder->messages().empty());

    // Chosen again after another song, it plays in its new key from its
    // first sound, while it decodes: from its file, unchanged since it was
    // left, known at once; from a copy, known by its first seconds (its
    // length is not declared yet when the first of them are written).
    const std::string copy = folder.file("copy of change.mp3");
    fs::copy_file(song, copy);
    // The file was written long enough before the song is left for its
    // times to tell that it did not change since.
    while (fs::last_write_time(song) > fs::file_time_type::clock::now() - 3s)
        runEventsFor(100ms);
    load(makeSong("other.mp3", makeTone(660.0, 6.0, kRate, 2)));
    ASSERT_EQ(appState.pitchSemitones, 0);
    ASSERT_TRUE(unchangedSongAt(song)) << "the song's unchanged file is not known";
    EXPECT_FALSE(unchangedSongAt(copy)) << "a file never practised is known";
    for (const std::string& chosen : {song, copy}) {
        SCOPED_TRACE(chosen);
        int32_t keyWhenHeard = 0;
        double heardThen = 0;
        chooseAndHear(chosen, [&] {
            keyWhenHeard = appState.pitchSemitones;
            heardThen = heardFrequency(listen(0.5));
        });
        EXPECT_EQ(keyWhenHeard, 1) << "the song's key did not come back before its first sound";
        EXPECT_NEAR(heardThen, raised, raised * 0.01);
        waitForTheLoad();
    }
}

// A file cut in the middle (its header says ten seconds, it holds four)
// keeps what was decoded as the song, ends there, and says so once.
TEST_F(HeardAtOnce, AFileCutInTheMiddleKeepsWhatWasDecoded)
{
    WavFixture fixture;
    fixture.channels = 2;
    fixture.bits = 24;  // decoded by the graph, not copied
    fixture.frames = 10 * kRate;
    std::vector<uint8_t> bytes = makeWavBytes(fixture);
    bytes.resize(bytes.size() * 2 / 5);
    const std::string song = folder.file("cut.wav");
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    load(song);
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_EQ(appState.songSeconds, 3);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages()[0].first, "The song ends early, at 0:03: the rest of the file cannot be read.");
    EXPECT_TRUE(fs::exists(pristineOriginalPath()));
}

// Another song chosen while one decodes stops that decode at once: the new
// song plays, and nothing of the first is left in the temporary folder.
TEST_F(HeardAtOnce, ASecondSongChosenWhileTheFirstDecodesReplacesIt)
{
    const std::string first = longToneMp3(folder, "first", 10);
    const std::string second = makeSong("second.mp3", makeTone(660.0, 6.0, kRate, 2));
    std::string firstTrack;
    chooseAndHear(first, [&] {
        ASSERT_TRUE(appState.loadingSong);
        firstTrack = appState.originalWave;
        load(second);
    });
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_EQ(appState.songName, "second");
    EXPECT_FALSE(fs::exists(firstTrack));
    EXPECT_TRUE(recorder->messages().empty());
    runEventsFor(500ms);  // whatever the first load's threads had under way has ended
    // The first song's meters stopped with its load (they run at the lowest
    // priority: a busy machine may keep them a while from seeing it).
    for (const auto until = Clock::now() + 10s; loadThreadsRunning() > 0 && Clock::now() < until;)
        runEventsFor(10ms);
    EXPECT_EQ(loadThreadsRunning(), 0);
    for (const auto& entry : fs::directory_iterator(appState.tempDir))
        EXPECT_EQ(entry.path().filename().string().find("first"), std::string::npos) << entry.path();
    EXPECT_NEAR(heardFrequency(listen(1.0)), 660.0, 660.0 * 0.01);
}

}  // namespace
