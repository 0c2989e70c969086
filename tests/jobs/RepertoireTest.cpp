// A singer's repertoire, through the window program in the test process
// with the real graphs and the PulseAudio null sink: songs that remember
// how they were practised (also across a restart, and by their sound, not
// their name), a memory file that cannot be read, markers through a change
// of tempo, and a loop that speeds up pass by pass, heard.
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/Repertoire.h"
#include "app/Startup.h"
#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/PracticeLoop.h"
#include "skin/TextDisplays.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/ClickTrack.h"
#include "tests/support/HeardPlaces.h"

namespace {

constexpr int kRate = 44100;

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(appState.mainWindow, key, modifiers);
}

double songSeconds(int64_t songTime)
{
    return double(songTime) / kReferenceTimePerSecond;
}

int64_t songTime(double seconds)
{
    return std::llround(seconds * kReferenceTimePerSecond);
}

// Moves the song to `seconds` of the track that plays, as the slider does.
void seekTo(double seconds)
{
    Command seek;
    seek.number = CMD_SEEK;
    seek.position = songTime(seconds);
    handleCommand(seek);
}

class Repertoire : public ProgramTest {
protected:
    const SweepSong sweep{300.0, 50.0};
};

// M sets markers in song order, at most nine; 1..9 go to them, playing or
// stopped; Shift+M removes the nearest; right after a jump [ and ] take the
// loop from marker to marker.
TEST_F(Repertoire, MarkersAreNumberedInSongOrderAndTakeTheLoop)
{
    load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 20.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    press(Qt::Key_Space);  // stopped: the place is the thumb's
    ASSERT_FALSE(appState.playing);
    // Set from the end of the song backwards: numbered by the song all the same.
    for (int i = 10; i >= 1; --i) {
        seekTo(1.5 * i);
        press(Qt::Key_M);
    }
    ASSERT_EQ(appState.markers.size(), 9u) << "a tenth marker was taken";
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(songSeconds(appState.markers[i]), 1.5 * double(i + 2), 0.01) << "marker " << i + 1;
    seekTo(4.5);
    press(Qt::Key_M);  // a marker already stands here
    EXPECT_EQ(appState.markers.size(), 9u);

    struct Jump {
        Qt::Key key;
        double track;
    };
    for (const Jump& jump : {Jump{Qt::Key_1, 3.0}, Jump{Qt::Key_5, 9.0}, Jump{Qt::Key_9, 15.0}}) {
        press(jump.key);
        EXPECT_NEAR(trackSeconds(), jump.track, 0.01) << "key " << char(jump.key);
    }

    // From marker 2 to marker 4.
    press(Qt::Key_2);
    press(Qt::Key_BracketLeft);
    press(Qt::Key_4);
    press(Qt::Key_BracketRight);
    EXPECT_EQ(appState.loopStart, appState.markers[1]);
    EXPECT_EQ(appState.loopEnd, appState.markers[3]);
    // Not right after a jump: the place heard.
    seekTo(3.2);
    press(Qt::Key_BracketLeft);
    EXPECT_NEAR(songSeconds(appState.loopStart), 3.2, 0.01);

    // Shift+M: the nearest goes (the one at 3.0 s, not the one at 4.5 s).
    press(Qt::Key_M, Qt::ShiftModifier);
    ASSERT_EQ(appState.markers.size(), 8u);
    EXPECT_NEAR(songSeconds(appState.markers[0]), 4.5, 0.01);
    EXPECT_TRUE(recorder->messages().empty());
}

// Markers stay on their music through a change of tempo: at half the tempo
// marker 2 is heard at its own song second, twice as far along the track,
// and the slider shows the markers where they were.
TEST_F(Repertoire, MarkersKeepTheirMusicThroughATempoChange)
{
    if (!nullSinkReady())
        return;
    load(makeSong("sweep.wav", makePlaceTellingSong(sweep, 20.0, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    for (const double at : {1.0, 3.0}) {
        seekTo(at);
        press(Qt::Key_M);
    }
    ASSERT_EQ(appState.markers.size(), 2u);
    const std::vector<int64_t> markers = appState.markers;
    const Slider& slider = appState.positionSlider;
    const int32_t shown[2] = {slider.markerValues[0], slider.markerValues[1]};
    EXPECT_NEAR(shown[0], slider.range * 1.0 / 20.0, 2);
    EXPECT_NEAR(shown[1], slider.range * 3.0 / 20.0, 2);
    EXPECT_EQ(slider.markerValues[2], -1);

    changePitchTempo("0", "50");
    ASSERT_FALSE(appState.jobFailed);
    EXPECT_EQ(appState.markers, markers) << "the markers moved in the song";
    EXPECT_EQ(slider.markerValues[0], shown[0]);
    EXPECT_EQ(slider.markerValues[1], shown[1]);

    // Marker 2 shows on the slider in its own colour.
    press(Qt::Key_1);  // the thumb well clear of marker 2
    press(Qt::Key_Space);
    const int x = slider.trackX + slider.markerValues[1] + slider.thumbW / 2;
    const int y = slider.trackY + slider.trackH / 2;
    EXPECT_EQ(appState.mainWindow->grab().toImage().pixelColor(x, y), QColor(110, 190, 255));
    press(Qt::Key_Space);

    playUntil(0.8 * 2 + 1.0);  // well before marker 2 on the slower track
    NullSinkRecording recording;
    runEventsFor(std::chrono::milliseconds(700));
    press(Qt::Key_2);
    EXPECT_NEAR(trackSeconds(), 2 * songSeconds(markers[1]), 0.1);
    runEventsFor(std::chrono::milliseconds(1200));
    const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 0.5);
    ASSERT_FALSE(jumps.empty()) << "the jump to marker 2 was not heard";
    std::printf("jump to marker 2 (%.3f s of the song) heard at %.3f s of the song\n", songSeconds(markers[1]),
                jumps.back().to);
    EXPECT_NEAR(jumps.back().to, songSeconds(markers[1]), 0.05);
}

// The whole road: a song changed, looped and marked is left for another
// (which gets nothing of it), the program ends and starts again, and the
// same song under another name comes back in its key and tempo, from its
// start, with its loop and markers; "Start this song afresh" forgets it.
TEST_F(Repertoire, ASongComesBackAsItWasPractisedByItsSound)
{
    if (!nullSinkReady())
        return;
    const PcmAudio song = makePlaceTellingSong(sweep, 12.0, kRate);
    const std::string first = makeSong("practised.wav", song);
    const std::string other = makeSong("other.wav", makePlaceTellingSong(SweepSong{500.0, 30.0}, 12.0, kRate));
    load(first);
    ASSERT_TRUE(appState.songLoaded);
    changePitchTempo("2", "80");
    ASSERT_FALSE(appState.jobFailed);
    seekTo(2.0 / 0.8);
    press(Qt::Key_BracketLeft);
    seekTo(4.0 / 0.8);
    press(Qt::Key_BracketRight);
    seekTo(3.0 / 0.8);
    press(Qt::Key_M);
    const int64_t loopStart = appState.loopStart, loopEnd = appState.loopEnd;
    const std::vector<int64_t> markers = appState.markers;
    ASSERT_TRUE(loopSet());
    ASSERT_EQ(markers.size(), 1u);

    load(other);
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_EQ(appState.pitchSemitones, 0);
    EXPECT_EQ(appState.tempoPercent, 100);
    EXPECT_EQ(appState.loopStart, -1);
    EXPECT_TRUE(appState.markers.empty());

    // The program ends (the song that plays is kept) and starts again.
    shutDown();
    ASSERT_EQ(startWindowProgram(), "");
    const auto last = songsLastPractised();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].path, other);
    EXPECT_EQ(last[1].path, first);
    EXPECT_EQ(rememberedSongLabel(last[1]), "practised \u2014 +2 st \u00b7 80 %");

    const std::string renamed = folder.file("moved/Renamed song.wav");
    std::filesystem::create_directories(folder.file("moved"));
    std::filesystem::copy_file(first, renamed);
    load(renamed);
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_EQ(appState.pitchSemitones, 2);
    EXPECT_EQ(appState.tempoPercent, 80);
    EXPECT_EQ(appState.loopStart, loopStart);
    EXPECT_EQ(appState.loopEnd, loopEnd);
    EXPECT_EQ(appState.markers, markers);
    EXPECT_EQ(songStateText().rfind("+2 st \u00b7 80 %", 0), 0u) << songStateText();
    EXPECT_LT(trackSeconds(), 1.0) << "the song did not start from its start";
    EXPECT_TRUE(appState.playing);
    // Heard in its key: a semitone up twice, at the song's first second.
    const PcmAudio heard = listen(0.5);
    const double expectedHz = sweep.hzAt(trackSeconds() * 0.8) * std::pow(2.0, 2.0 / 12);
    EXPECT_NEAR(heardFrequency(heard) / expectedHz, 1.0, 0.05) << "not heard two semitones up";

    // Afresh: the song's own values, no loop, no markers, no memory.
    handleCommand(CMD_START_AFRESH);
    EXPECT_EQ(appState.pitchSemitones, 0);
    EXPECT_EQ(appState.tempoPercent, 100);
    EXPECT_FALSE(loopSet());
    EXPECT_TRUE(appState.markers.empty());
    ASSERT_EQ(songsLastPractised().size(), 1u);
    EXPECT_EQ(songsLastPractised()[0].path, other);
    EXPECT_TRUE(recorder->messages().empty());
}

// A song's file replaced by another song of the same length, even by one
// whose file says it is a year old, is not taken for the song practised
// there: the new song is heard in its own key.
TEST_F(Repertoire, ASongReplacedAtItsPathIsNotTakenForTheOnePractised)
{
    if (!nullSinkReady())
        return;
    const std::string path = makeSong("song.wav", makeTone(440.0, 6.0, kRate, 2));
    load(path);
    ASSERT_TRUE(appState.songLoaded);
    changePitchTempo("2", "100");
    ASSERT_FALSE(appState.jobFailed);
    const std::string replacement = makeSong("replacement.wav", makeTone(660.0, 6.0, kRate, 2));
    load(makeSong("other.wav", makeTone(550.0, 3.0, kRate, 2)));  // the song is left: it is remembered
    std::filesystem::last_write_time(replacement,
                                     std::filesystem::last_write_time(replacement) - std::chrono::hours(24 * 365));
    std::filesystem::rename(replacement, path);
    EXPECT_FALSE(unchangedSongAt(path)) << "a replaced file is taken for the song practised";

    load(path);
    ASSERT_TRUE(appState.songLoaded);
    EXPECT_EQ(appState.pitchSemitones, 0);
    EXPECT_NEAR(heardFrequency(listen(0.5)), 660.0, 660.0 * 0.01) << "not heard in its own key";
    EXPECT_TRUE(recorder->messages().empty());
}

// The right-click menu lists the songs last practised, the latest first,
// with their key and tempo; choosing one loads it through the load's steps.
TEST_F(Repertoire, TheMenuOfSongsLastPractisedLoadsTheOneChosen)
{
    const std::string first = makeSong("first.wav", makeTone(440, 3.0, kRate, 2));
    const std::string second = makeSong("second.wav", makeTone(550, 3.0, kRate, 2));
    load(first);
    load(second);  // the first is left: it is remembered
    ASSERT_EQ(appState.songPath, second);

    QStringList shown;
    whenTrue([] { return QApplication::activePopupWidget() != nullptr; },
             [&] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 ASSERT_NE(menu, nullptr);
                 for (QAction* action : menu->actions())
                     shown << action->text();
                 QAction* chosen = menu->actions().value(0);
                 ASSERT_NE(chosen, nullptr);
                 QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
             });
    QWidget* window = appState.mainWindow;
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(150, 50), window->mapToGlobal(QPoint(150, 50)));
    QApplication::sendEvent(window, &rightClick);
    ASSERT_GE(shown.size(), 3) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[0].toStdString(), "first \u2014 0 st \u00b7 100 %");
    EXPECT_TRUE(shown.contains("Start this song afresh")) << shown.join(" | ").toStdString();
    (void)QTest::qWaitFor([&] { return appState.songPath == first && appState.songLoaded; }, 20000);
    EXPECT_EQ(appState.songPath, first) << "the song chosen did not load";
    EXPECT_TRUE(recorder->messages().empty());
}

// A memory file that is no database is kept under another name, the user is
// told once, and songs are remembered in a new one.
TEST_F(Repertoire, AnUnreadableMemoryIsSetAsideWithOneMessage)
{
    shutDown();
    const std::string path = appState.dataDir + kSongMemoryFile;
    std::ofstream(path, std::ios::binary) << std::string(5000, '\x13');
    ASSERT_EQ(startWindowProgram(), "");
    runEventsFor(std::chrono::milliseconds(100));
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_NE(recorder->texts()[0].find("cannot be read"), std::string::npos) << recorder->texts()[0];
    size_t setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(appState.dataDir))
        setAside += entry.path().filename().string().find(".set-aside-") != std::string::npos;
    EXPECT_EQ(setAside, 1u);

    load(makeSong("tone.wav", makeTone(440, 3.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    shutDown();
    ASSERT_EQ(startWindowProgram(), "");
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(songsLastPractised().size(), 1u);
    EXPECT_EQ(recorder->messages().size(), 1u) << "told again";
}

// The loop speeds up from 70 % to 100 % by 10 % a pass: each pass is as long
// as its tempo makes it, the end tempo holds, and no break is heard. On a
// busy machine the output may drop late sound at a return, which shortens
// or lengthens the passes beside it by that break (bench/jobs holds the
// break to 30 ms); a break of a second is the song stopping, on any machine.
TEST_F(Repertoire, TheLoopSpeedsUpPassByPass)
{
    if (!nullSinkReady())
        return;
    constexpr double kStart = 2.0, kEnd = 3.0, kAccent = 2.005;
    load(makeSong("clicks.wav", makeClickTrack(8.0, kAccent, kRate)));
    ASSERT_TRUE(appState.songLoaded);
    appState.loopStart = songTime(kStart);
    appState.loopEnd = songTime(kEnd);
    applyLoop();

    NullSinkRecording recording;
    runEventsFor(std::chrono::milliseconds(300));
    size_t okFrame = 0;
    askPitchTempo("0", "100", [&] {
        auto* dialog = dynamic_cast<PitchTempoDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->speedUp()->setChecked(true);
        dialog->speedUpStart()->edit()->setText("70");
        dialog->speedUpStep()->edit()->setText("10");
        dialog->speedUpEnd()->edit()->setText("100");
        okFrame = recording.framesSoFar();
    });
    ASSERT_TRUE(loopSpeedingUp());
    EXPECT_EQ(appState.tempoPercent, 70);
    runEventsFor(std::chrono::milliseconds(6600));
    const PcmAudio heard = recording.stop();
    EXPECT_EQ(appState.tempoPercent, 100);

    const std::vector<double> tempos = {0.7, 0.8, 0.9, 1.0};
    const std::vector<PassHeard> passes = passesHeard(heard, okFrame, tempos, kStart, kEnd, kAccent);
    ASSERT_EQ(passes.size(), tempos.size()) << "the loop did not go round";
    for (size_t n = 0; n < passes.size(); ++n) {
        const PassHeard& pass = passes[n];
        std::printf("pass at %3.0f %%: %.4f s heard, %.4f s by its tempo (%+.1f ms); longest break %.1f ms\n",
                    100 * tempos[n], pass.seconds, pass.expectedSeconds, 1000 * (pass.seconds - pass.expectedSeconds),
                    1000 * pass.longestBreakSeconds);
        // The first pass at the end tempo may hold the move onto its rendered
        // track, which takes the track up to 15 ms early or late where its
        // waves line up with the stretch's (stretch/LiveStretch.h).
        const double moveOntoTrack = tempos[n] == 1.0 ? 0.015 : 0.0;
        EXPECT_NEAR(pass.seconds, pass.expectedSeconds, 0.010 + moveOntoTrack + pass.longestBreakSeconds)
            << "pass " << n + 1;
        EXPECT_LE(pass.longestBreakSeconds, 1.0) << "the sound broke off in pass " << n + 1;
    }

    // \ ends the loop and the speed-up; the tempo reached stays.
    press(Qt::Key_Backslash);
    EXPECT_FALSE(loopSpeedingUp());
    EXPECT_EQ(appState.tempoPercent, 100);
    EXPECT_FALSE(loopSet());
    EXPECT_TRUE(recorder->messages().empty());
}

}  // namespace
