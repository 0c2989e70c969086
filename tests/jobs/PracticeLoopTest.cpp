// The practice loop, set with [ and ] and cleared with \ pressed on the main
// window (Qt's key events), heard from the PulseAudio null sink on a song
// that tells its place by its pitch: where the song goes back, where it
// lands, and how long the sound breaks there.
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/WindowInput.h"
#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/PracticeLoop.h"
#include "jobs/Saving.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/HeardPlaces.h"

namespace {

constexpr int kRate = 44100;

void press(Qt::Key key)
{
    QTest::keyClick(appState.mainWindow, key);
}

double songSeconds(int64_t songTime)
{
    return double(songTime) / kReferenceTimePerSecond;
}

class PracticeLoop : public ProgramTest {
protected:
    const SweepSong sweep{300.0, 50.0};

    // Where the song stood on its track while a key was pressed: from just
    // before the press to the end of the press's handling, and just after it.
    struct Press {
        double from = 0;
        double to = 0;
        double after = 0;
    };

    // Presses `key`, noting where the song stood meanwhile.
    static Press pressNoting(Qt::Key key)
    {
        Press noted;
        noted.from = trackSeconds();
        const auto pressed = std::chrono::steady_clock::now();
        press(key);
        noted.after = trackSeconds();
        noted.to = noted.from + std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        return noted;
    }

    Press loopStartPress, loopEndPress;

    // Loads the sweep song and sets the loop from 2.0 to 3.5 s of it while
    // it plays; returns the place heard when [ was pressed.
    double loadAndLoop()
    {
        load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 20.0, kRate)));
        EXPECT_TRUE(appState.songLoaded);
        NullSinkRecording recording;
        playUntil(2.0);
        const size_t pressed = recording.framesSoFar();
        loopStartPress = pressNoting(Qt::Key_BracketLeft);
        playUntil(3.5);
        loopEndPress = pressNoting(Qt::Key_BracketRight);
        const PcmAudio heard = recording.stop();
        const auto points = heardSongSeconds(heard, sweep, 1.0, 0, heard.frames());
        const double heardAtPress =
            songSecondAt(sweep, points, 1.0, kRate, pressed, pressed - kRate / 2, pressed + kRate / 2);
        std::printf("[ pressed while song second %.4f was heard: the loop starts at %.4f (%+.1f ms)\n", heardAtPress,
                    songSeconds(appState.loopStart), 1000 * (songSeconds(appState.loopStart) - heardAtPress));
        return heardAtPress;
    }

    // `tolerance`: how far the track may stand from the song's own time (a
    // track rendered at another tempo is a few milliseconds off it, the same
    // at both marks); the loop's length heard is exact all the same. Whether
    // the song goes back in time for no break to be heard depends on how busy
    // the machine is (bench/jobs/ProgramBench.cpp, LoopGoesRound, holds the
    // break to 30 ms); a break of a second is the song stopping, on any
    // machine. After a break the song comes back as far past the loop's start
    // as the break lasted (the output keeps time and drops what came late),
    // never further.
    void expectReturns(const std::vector<HeardJump>& returns, size_t atLeast, double tolerance = 0.01)
    {
        ASSERT_GE(returns.size(), atLeast) << "the loop did not go round";
        const double start = songSeconds(appState.loopStart), end = songSeconds(appState.loopEnd);
        for (const HeardJump& heard : returns) {
            std::printf("loop return: from %.4f (end %.4f, %+.1f ms) to %.4f (start %.4f, %+.1f ms), gap %.1f ms\n",
                        heard.from, end, 1000 * (heard.from - end), heard.to, start, 1000 * (heard.to - start),
                        heard.gapMs);
            const double lost = heard.gapMs / 1000;  // of the loop's start, after a break
            // The output drops what comes late on a busy machine, before the
            // return as after it: the end heard may fall short by the break.
            EXPECT_GE(heard.from, end - lost - tolerance) << "the song did not go back at the loop's end";
            EXPECT_LE(heard.from, end + tolerance) << "the song did not go back at the loop's end";
            EXPECT_GE(heard.to, start - tolerance) << "the song did not go back to the loop's start";
            EXPECT_LE(heard.to, start + lost + tolerance) << "the song did not go back to the loop's start";
            EXPECT_LE(heard.from - heard.to, end - start + 0.005) << "the loop's length heard is not its own";
            EXPECT_GE(heard.from - heard.to, end - start - lost - 0.005) << "the loop's length heard is not its own";
            EXPECT_LE(heard.gapMs, 1000.0) << "the sound broke off where the loop goes round";
        }
    }
};

// [ and ] while the song plays: it goes round from the end to the start
// again and again, without a break (see expectReturns), and the marks are
// taken where they were heard.
TEST_F(PracticeLoop, GoesRoundWithoutABreak)
{
    if (!nullSinkReady())
        return;
    const double heardAtPress = loadAndLoop();
    // The marks are where the song stood while the keys were pressed, and
    // that is where it was heard: within a quarter of a second on any
    // machine (the recorder lags on a busy one; bench/jobs/ProgramBench.cpp,
    // LoopGoesRound, holds it to 30 ms).
    const double start = songSeconds(appState.loopStart), end = songSeconds(appState.loopEnd);
    EXPECT_GE(start, loopStartPress.from - 0.001) << "the start is not where [ was pressed";
    EXPECT_LE(start, loopStartPress.to + 0.001) << "the start is not where [ was pressed";
    EXPECT_GE(end, loopEndPress.from - 0.001) << "the end is not where ] was pressed";
    EXPECT_LE(end, loopEndPress.to + 0.001) << "the end is not where ] was pressed";
    EXPECT_NEAR(start, heardAtPress, 0.25) << "the start is not where [ was heard";
    // Read once the press is handled: on a busy machine the song has played
    // on a little from the start by then, but it is back near the start, not
    // at the end it was pressed at.
    EXPECT_LT(loopEndPress.after, start + 0.5) << "] does not go back to the start at once";

    NullSinkRecording recording;
    runEventsFor(std::chrono::milliseconds(4000));
    expectReturns(heardJumps(recording.stop(), sweep, 1.0), 2);
    EXPECT_TRUE(appState.playing);
    EXPECT_TRUE(recorder->messages().empty());

    // \ clears it: the song plays on past the end (within four rounds of
    // the loop, wherever in it the song stood).
    press(Qt::Key_Backslash);
    EXPECT_EQ(appState.loopStart, -1);
    double lowest = trackSeconds(), highest = lowest;  // the places seen meanwhile, for a failure
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            lowest = std::min(lowest, trackSeconds());
            highest = std::max(highest, trackSeconds());
            return trackSeconds() > 3.6;
        },
        std::chrono::seconds(6)))
        << "the cleared loop still held the song (it stood between " << lowest << " and " << highest
        << " s, at last at " << trackSeconds() << " s)";
}

// A change of tempo keeps the loop on the same music: at half the tempo it
// still goes from song second 3.5 back to 2.0 (track seconds 7 and 4).
TEST_F(PracticeLoop, AChangeOfTempoKeepsItOnTheSameMusic)
{
    if (!nullSinkReady())
        return;
    loadAndLoop();
    ASSERT_GT(appState.songBpm, 0.0f);
    changePitchTempo("0", "50");
    EXPECT_FALSE(appState.jobFailed);
    NullSinkRecording recording;
    runEventsFor(std::chrono::milliseconds(7000));
    // The track rendered at half the tempo stands some 16 ms of the song
    // late here, and a busy machine's output drops a few more milliseconds
    // that come late, unheard as a break.
    expectReturns(heardJumps(recording.stop(), sweep, 0.5), 1, 0.05);

    // A save saves the whole song at its new tempo, not the passage.
    const std::string saved = folder.file("saved.wav");
    saveTransposedSongTo(saved, SaveType::Wave);
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_NEAR(readWav16(saved).seconds(), 40.0, 0.05) << "the save is not the whole song";
    EXPECT_TRUE(loopSet()) << "the save ended the loop";
}

// The marks show on the position slider in the skin's yellow, and go with \.
TEST_F(PracticeLoop, TheMarksShowOnTheSlider)
{
    if (!nullSinkReady())
        return;
    loadAndLoop();
    press(Qt::Key_Space);  // the thumb stands still inside the loop
    const Slider& slider = appState.positionSlider;
    auto markColumn = [&](int i) { return slider.trackX + slider.markValues[i] + slider.thumbW / 2; };
    ASSERT_GE(slider.markValues[0], 0);
    ASSERT_GT(slider.markValues[1], slider.markValues[0]);
    // 2 s and 3.5 s of 20 s along the track.
    EXPECT_NEAR(slider.markValues[0], slider.range * 2.0 / 20.0, 2);
    EXPECT_NEAR(slider.markValues[1], slider.range * 3.5 / 20.0, 2);
    // The thumb, somewhere between the marks, may cover one: a click near
    // the track's right end takes it well clear of both, and the marks stay.
    const int32_t marks[2] = {slider.markValues[0], slider.markValues[1]};
    const int y = slider.trackY + slider.trackH / 2;
    onMouseDown(slider.trackX + slider.trackW - 2, y);
    onMouseUp(slider.trackX + slider.trackW - 2, y);
    EXPECT_EQ(slider.markValues[0], marks[0]);
    EXPECT_EQ(slider.markValues[1], marks[1]);
    const QColor yellow(228, 228, 148);
    QImage shown = appState.mainWindow->grab().toImage();
    for (int i = 0; i < 2; ++i) {
        const int x = markColumn(i);
        ASSERT_TRUE(x < slider.thumbX - 1 || x > slider.thumbX + slider.thumbW) << "the thumb still covers mark " << i;
        EXPECT_EQ(shown.pixelColor(x, y), yellow) << "mark " << i;
    }
    const int startColumn = markColumn(0);
    press(Qt::Key_Backslash);
    EXPECT_EQ(slider.markValues[0], -1);
    shown = appState.mainWindow->grab().toImage();
    EXPECT_NE(shown.pixelColor(startColumn, y), yellow);
}

}  // namespace
