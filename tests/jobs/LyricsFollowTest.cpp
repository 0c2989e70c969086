// Lyrics that follow the song: an MP3 whose tag carries timed lyrics, loaded
// and played by the window program, heard from the PulseAudio null sink. The
// song tells its place by its pitch (a sweep), so the moment each line shows
// is compared with the place of the song heard at that moment. The arrow
// keys are pressed on the main window (Qt's key events).
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/LyricsFollow.h"
#include "jobs/PitchTempoJob.h"
#include "skin/TextDisplays.h"
#include "tags/SavedTags.h"
#include "tags/SongTags.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/HeardPlaces.h"

namespace {

constexpr int kRate = 44100;

// Lines at 1.5, 2.5 s ... and a chorus at two times.
const char* const kLyrics =
    "[ti:Follow me]\r\n"
    "[00:01.50]first line\r\n"
    "[00:02.50][00:05.00]chorus\r\n"
    "[00:03.25]third line\r\n"
    "[00:04.00]fourth line\r\n";

struct Shown {
    std::string text;
    double songSecond;  // of the line's tag
};
const std::vector<Shown> kSung = {
    {"first line", 1.5}, {"chorus", 2.5}, {"third line", 3.25}, {"fourth line", 4.0}, {"chorus", 5.0}};

void pressKey(Qt::Key key)
{
    QTest::keyClick(appState.mainWindow, key);
}

class LyricsFollow : public ProgramTest {
protected:
    const SweepSong sweep{300.0, 50.0};

    void loadSongWithLyrics(double seconds)
    {
        const std::string path = makeSong("follow.mp3", makePlaceTellingSong(sweep, seconds, kRate));
        SavedSongTags tags;
        tags.lyrics = kLyrics;
        ASSERT_EQ(writeMp3Tags(path, tags), "");
        load(path);
        ASSERT_TRUE(appState.songLoaded);
        ASSERT_TRUE(appState.lyricsAvailable);
        ASSERT_EQ(appState.lyricLineCount, 5);
    }
};

// The table's order is the sung order, and each time picks the line whose
// time has come.
TEST(LyricLineForTime, TheLineWhoseTimeHasCome)
{
    resetAppState();
    appState.lyricsText = kLyrics;
    appState.lyricsAvailable = splitLyrics() > 0;
    const struct {
        uint32_t milliseconds;
        int32_t line;
    } cases[] = {{0, -1}, {1499, -1}, {1500, 0}, {2499, 0}, {2500, 1}, {3300, 2}, {4999, 3}, {5000, 4}, {99000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(lyricLineForTime(c.milliseconds), c.line) << c.milliseconds << " ms";
    resetAppState();
}

// Each line shows by itself when its time comes in the song heard, the
// chorus at both of its times. How close to its time depends on how busy the
// machine is (the 30 ms clock, the recorder's own lag):
// bench/jobs/ProgramBench.cpp (LyricsFollowHeard) holds it to 100 ms late
// and 30 ms early. Here it is held to what is wrong on any machine: a line
// shown a quarter of a second before its time is heard, or half a second
// after it (the lines are 0.75 s apart and more).
// A timed line too long for the text line turns its pages in the time until
// the next line (in the time of the track that plays, at the tempo set), so
// that all of it shows before the next line comes.
TEST_F(LyricsFollow, ALongTimedLineTurnsItsPagesBeforeTheNextLine)
{
    std::string longLine;
    for (int i = 0; i < 8; ++i)  // two or three pages
        longLine += "sung word " + std::to_string(i) + " ";
    appState.lyricsText = "[00:01.00]" + longLine + "\r\n[00:03.00]next line\r\n[00:06.00]last line\r\n";
    appState.lyricsAvailable = splitLyrics() > 0;
    appState.songLoaded = true;
    appState.tempoPercent = 50;  // the song at half its speed: the line lasts twice as long
    const double factor = valuesTempoFactor();
    ASSERT_NEAR(factor, 0.5, 0.01);

    showLyricLine(0);
    const size_t pages = textLinePageCount();
    ASSERT_GT(pages, 1u) << "the line fits the text line; make it longer";
    const auto lasts = std::chrono::milliseconds(int64_t(2000 / factor));
    EXPECT_EQ(textLinePageTimeNow(), textLinePageTime(pages, lasts));
    EXPECT_LE(textLinePageTimeNow() * int64_t(pages), lasts) << "not every page shows before the next line";
    // The last line has no next one: its pages, if any, turn at the usual pace.
    showLyricLine(2);
    showLyricLine(0);
    showLyricLine(-1);
    EXPECT_EQ(textLinePageTimeNow(), textLinePageTime(0, {}));
}

TEST_F(LyricsFollow, EachLineShowsWhenItsTimeIsHeard)
{
    if (!nullSinkReady())
        return;
    loadSongWithLyrics(8.0);
    NullSinkRecording recording;
    std::vector<std::pair<std::string, size_t>> changes;  // text, frame heard by then
    std::string last = textLineShown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(6000);
    while (std::chrono::steady_clock::now() < until) {
        runEventsFor(std::chrono::milliseconds(2));
        if (textLineShown() != last) {
            last = textLineShown();
            changes.emplace_back(last, recording.framesSoFar());
        }
    }
    const PcmAudio heard = recording.stop();
    const std::vector<HeardSecond> points = heardSongSeconds(heard, sweep, 1.0, 0, heard.frames());
    ASSERT_EQ(changes.size(), kSung.size()) << "lines shown: " << changes.size();
    for (size_t i = 0; i < kSung.size(); ++i) {
        EXPECT_EQ(changes[i].first, kSung[i].text);
        const size_t frame = changes[i].second;
        const double heardSecond = songSecondAt(sweep, points, 1.0, kRate, frame, frame - kRate / 4, frame + kRate / 4);
        const double lateMs = 1000 * (heardSecond - kSung[i].songSecond);
        std::printf("'%s' shown when song second %.3f was heard: %+.1f ms after its time\n", kSung[i].text.c_str(),
                    heardSecond, lateMs);
        EXPECT_GE(lateMs, -250.0) << kSung[i].text << " shown before its time";
        EXPECT_LE(lateMs, 500.0) << kSung[i].text << " shown late";
    }
}

// The arrow keys step one line per press from the line shown and take the
// song to that line's time; the next line's time then takes over again.
TEST_F(LyricsFollow, ArrowKeysStepALineAndMoveTheSongThere)
{
    if (!nullSinkReady())
        return;
    loadSongWithLyrics(8.0);
    // Heard from before the first press, however long the recorder takes to
    // start: each step is heard as the jump of place it makes.
    NullSinkRecording recording;
    playUntil(1.7);
    ASSERT_EQ(textLineShown(), "first line");
    // The song plays on from the line's time: read right after the press it
    // stands there, or a little past it on a busy machine, short of the
    // next line (the lines are 0.75 s apart or more).
    const auto expectAtLine = [](double seconds, const char* what) {
        EXPECT_GE(trackSeconds(), seconds - 0.05) << what;
        EXPECT_LT(trackSeconds(), seconds + 0.4) << what;
    };
    pressKey(Qt::Key_Right);
    EXPECT_EQ(textLineShown(), "chorus");
    expectAtLine(2.5, "the song did not move to the line's time");
    pressKey(Qt::Key_Right);
    EXPECT_EQ(textLineShown(), "third line") << "a second press did not step on";
    expectAtLine(3.25, "a second press did not move the song on");
    pressKey(Qt::Key_Left);
    EXPECT_EQ(textLineShown(), "chorus");
    expectAtLine(2.5, "the song did not move back to the line's time");
    playUntil(3.4);
    // The window's clock shows the line at its next tick, which a busy
    // machine may hold back a little past the place.
    for (int tick = 0; tick < 100 && textLineShown() != "third line"; ++tick)
        runEventsFor(std::chrono::milliseconds(10));
    EXPECT_EQ(textLineShown(), "third line") << "the next line's time did not take over";
    // The presses came one after another: the song heard last jumped to
    // where the last one took it.
    const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
    ASSERT_FALSE(jumps.empty()) << "no step was heard";
    EXPECT_NEAR(jumps.back().to, 2.5, 0.1) << "the song heard is not at the line stepped to";

    // Stopped, the keys step on as well (no flipping between two lines), and
    // the thumb goes to the line's time.
    pressKey(Qt::Key_Space);
    pressKey(Qt::Key_Right);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(textLineShown(), "chorus");
    EXPECT_EQ(appState.lyricLine, 4);
    EXPECT_NEAR(trackSeconds(), 5.0, 0.05);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(textLineShown(), "chorus") << "past the last line";
}

}  // namespace
