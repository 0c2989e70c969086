// The main window's keys, pressed on it as a user does (Qt's key events),
// with the real graphs and the sound heard from the PulseAudio null sink:
// Space pauses and plays on in place, + and - transpose by a semitone at
// once, Ctrl+O, Ctrl+S and Ctrl+P open what Load, Save and Pitch/Tempo open.
#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <string>

#include "app/Commands.h"
#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/PitchTempoDialog.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/HeardPlaces.h"

namespace {

constexpr int kRate = 44100;

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(appState.mainWindow, key, modifiers);
}

using Keys = ProgramTest;

// Space stops the song where it is, and Space again plays on from there
// (the play button still stops and rewinds).
TEST_F(Keys, SpacePausesAndPlaysOnInPlace)
{
    if (!nullSinkReady())
        return;
    const SweepSong sweep{300.0, 50.0};
    load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 20.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    playUntil(4.0);

    press(Qt::Key_Space);
    EXPECT_FALSE(appState.playing);
    const double pausedAt = trackSeconds();
    EXPECT_NEAR(pausedAt, 4.0, 0.3);
    EXPECT_GT(appState.positionSlider.value, 0) << "the thumb stays where the song stopped";
    runEventsFor(std::chrono::milliseconds(500));
    EXPECT_DOUBLE_EQ(trackSeconds(), pausedAt);

    NullSinkRecording recording;
    press(Qt::Key_Space);
    EXPECT_TRUE(appState.playing);
    runEventsFor(std::chrono::milliseconds(800));
    const PcmAudio heard = recording.stop();
    const size_t first = firstSoundFrame(heard, 300);
    ASSERT_NE(first, SIZE_MAX) << "Space did not play on";
    const auto points = heardSongSeconds(heard, sweep, 1.0, first, heard.frames());
    EXPECT_NEAR(songSecondAt(sweep, points, 1.0, kRate, first, first, first + kRate / 3), pausedAt, 0.05)
        << "played on from elsewhere";
}

// + and - move the key by a semitone at once, through the same job as the
// dialog, and stop at 12 and -12.
TEST_F(Keys, PlusAndMinusTransposeBySemitones)
{
    if (!nullSinkReady())
        return;
    load(makeSong("tone.wav", makeTone(440.0, 10.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    EXPECT_EQ(appState.pitchSemitones, 2);
    EXPECT_FALSE(appState.jobFailed);
    EXPECT_TRUE(appState.pitchTempoChanged);
    const double up2 = 440.0 * std::pow(2.0, 2 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(1.0)), up2, up2 * 0.01);
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Minus);
    EXPECT_EQ(appState.pitchSemitones, -1);
    const double down1 = 440.0 * std::pow(2.0, -1 / 12.0);
    EXPECT_NEAR(heardFrequency(listen(1.0)), down1, down1 * 0.01);

    appState.pitchSemitones = 12;  // as the dialog leaves it at the top
    press(Qt::Key_Plus);
    EXPECT_EQ(appState.pitchSemitones, 12);
    EXPECT_TRUE(recorder->messages().empty());
}

// Ctrl+O, Ctrl+S and Ctrl+P do what Load, Save and Pitch/Tempo do.
TEST_F(Keys, ControlKeysOpenLoadSaveAndPitchTempo)
{
    bool fileDialog = false;
    whenModalShows([&](QWidget* modal) {
        fileDialog = dynamic_cast<QFileDialog*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(fileDialog) << "Ctrl+O did not open the file dialog";

    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages().front().first, kMsgSaveWithoutSong);

    load(makeSong("tone.wav", makeTone(440.0, 4.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    bool pitchDialog = false;
    whenModalShows([&](QWidget* modal) {
        pitchDialog = dynamic_cast<PitchTempoDialog*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(pitchDialog) << "Ctrl+P did not open the pitch and tempo dialog";
}

}  // namespace
