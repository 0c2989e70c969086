// The user's direct input on the window: the position slider's press, drag
// and release (with the seeks they make on a real playback graph), the
// cursor over the window's areas, the arrow keys over the lyric table, the
// approach sound and the top strip.
#include <gtest/gtest.h>

#include <QCursor>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/WindowInput.h"
#include "core/AppState.h"
#include "graphs/SoundPlayer.h"
#include "graphs/TrackPlayback.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

// 2.16 s of track: one slider step (of 216) is exactly 100,000 units (10 ms).
constexpr ReferenceTime kStepTime = 100'000;
constexpr ReferenceTime kNoSeek = 12'345'678;  // where the track stands before the events

class WindowInputTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        appState.programDir = sourceDataDir();
        appState.positionSlider = makeSlider(37, 37, 223, 11, 37, 37, 7, 11, 216, 0);
        createWindowSurface(1.0, nullptr);
        paintMainWindow();
    }
    void TearDown() override
    {
        stopSounds();
        releaseSkin();
        appState.mainWindow = nullptr;
        GraphTest::TearDown();
    }
    // A stopped track of 2.16 s, as after the play button stopped it; a seek
    // moves the place the next play starts from.
    void buildStoppedTrack()
    {
        setPlaybackSinkFactory([] { return gst_element_factory_make("fakesink", nullptr); });
        const std::string path = folder.file("track_qztemp.wav");
        writeWav16(path, makeTone(220.0, 2.16, 8000, 1, 0.05));
        ASSERT_EQ(buildOriginalPlayback(path), 0);
        ASSERT_EQ(stopOriginalGraph(), 0);
        ReferenceTime duration = 0;
        ASSERT_TRUE(originalDuration(duration));
        ASSERT_EQ(duration, 216 * kStepTime);
    }
};

enum class Event { Down, Move, Up };
struct MouseEvent {
    Event kind;
    int x, y;
};

struct SliderCase {
    const char* what;
    int32_t startValue;
    std::vector<MouseEvent> events;
    int32_t value;
    int32_t thumbX;
    bool dragging;
    ReferenceTime place;  // where the track stands afterwards
};

TEST_F(WindowInputTest, SliderPressDragAndReleaseSeekWhereTheThumbLands)
{
    buildStoppedTrack();
    const std::vector<SliderCase> cases = {
        {"a click right of the thumb puts its right edge on the point", 0,
         {{Event::Down, 100, 42}, {Event::Up, 100, 42}}, 56, 93, false, 56 * kStepTime},
        {"a click left of the thumb puts its left edge on the point", 100,
         {{Event::Down, 60, 42}, {Event::Up, 60, 42}}, 23, 60, false, 23 * kStepTime},
        {"the track's left edge is outside it", 0, {{Event::Down, 37, 42}}, 0, 37, false, kNoSeek},
        {"the track's top edge is outside it", 0, {{Event::Down, 100, 37}}, 0, 37, false, kNoSeek},
        {"the track's right end is outside it", 0, {{Event::Down, 260, 42}}, 0, 37, false, kNoSeek},
        {"the track's bottom edge is outside it", 0, {{Event::Down, 100, 48}}, 0, 37, false, kNoSeek},
        {"a click on the thumb's right edge seeks to where it stands", 100,
         {{Event::Down, 144, 42}, {Event::Up, 144, 42}}, 100, 137, false, 100 * kStepTime},
        {"a click on the thumb's left edge seeks to where it stands", 100,
         {{Event::Down, 137, 42}, {Event::Up, 137, 42}}, 100, 137, false, 100 * kStepTime},
        {"a press on the thumb starts a drag and seeks to its place", 100, {{Event::Down, 140, 42}}, 100, 137, true,
         100 * kStepTime},
        {"a drag and its release seek to the thumb's new place", 100,
         {{Event::Down, 140, 42}, {Event::Move, 150, 44}, {Event::Up, 150, 44}}, 110, 147, false, 110 * kStepTime},
        {"a drag past the right end stops with the thumb's right edge at 260", 100,
         {{Event::Down, 140, 42}, {Event::Move, 259, 42}, {Event::Up, 259, 42}}, 216, 253, false, 216 * kStepTime},
        {"a drag past the left end stops at the track's start", 100,
         {{Event::Down, 140, 42}, {Event::Move, 38, 42}, {Event::Up, 38, 42}}, 0, 37, false, 0},
        {"9 pixels below the track the drag goes on; 10 below it ends without a seek", 100,
         {{Event::Down, 140, 42}, {Event::Move, 150, 57}, {Event::Move, 152, 58}, {Event::Up, 152, 58}}, 110, 147,
         false, 100 * kStepTime},
        {"10 pixels above the track the drag ends without a seek", 100,
         {{Event::Down, 140, 42}, {Event::Move, 150, 27}, {Event::Up, 150, 27}}, 100, 137, false, 100 * kStepTime},
        {"onto the track's right end the drag ends without a seek", 100,
         {{Event::Down, 140, 42}, {Event::Move, 150, 42}, {Event::Move, 260, 42}, {Event::Up, 260, 42}}, 110, 147,
         false, 100 * kStepTime},
        {"into the top strip the drag ends", 100,
         {{Event::Down, 140, 42}, {Event::Move, 150, 42}, {Event::Move, 150, 10}, {Event::Up, 150, 10}}, 110, 147,
         false, 100 * kStepTime},
    };
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(c.what);
        Slider& slider = appState.positionSlider;
        slider.value = c.startValue;
        placeThumb(slider);
        appState.positionDragging = false;
        ASSERT_EQ(seekOriginalGraph(kNoSeek), 0);
        for (const MouseEvent& e : c.events) {
            if (e.kind == Event::Down)
                onMouseDown(e.x, e.y);
            else if (e.kind == Event::Move)
                onMouseMove(e.x, e.y);
            else
                onMouseUp(e.x, e.y);
        }
        EXPECT_EQ(slider.value, c.value);
        EXPECT_EQ(slider.thumbX, c.thumbX);
        EXPECT_EQ(appState.positionDragging, c.dragging);
        EXPECT_EQ(playingPlace(), c.place);
    }
}

// The slider is drawn where the click put the thumb.
TEST_F(WindowInputTest, ClickRedrawsTheThumbAtItsNewPlace)
{
    buildStoppedTrack();
    const QImage thumb = skinBitmap("HTHUMB.BMP");
    ASSERT_FALSE(thumb.isNull());
    const QRgb grip = thumb.pixel(3, 5);
    ASSERT_NE(windowSurface().pixel(93 + 3, 37 + 5), grip);
    onMouseDown(100, 42);
    EXPECT_EQ(windowSurface().pixel(93 + 3, 37 + 5), grip);
    EXPECT_NE(windowSurface().pixel(37 + 3, 37 + 5), grip);
}

// Stopped, the clock follows the thumb: a click on the track and a drag show
// the time left from where playback will start; playing, the clock keeps
// to the track.
TEST_F(WindowInputTest, StoppedTheClockShowsTheTimeLeftAtTheThumb)
{
    buildStoppedTrack();
    appState.songLoaded = true;
    appState.songSeconds = 216;
    paintMainWindow();
    const QRect clock(262, 35, 40, 14);
    auto clockShown = [&] { return windowSurface().copy(clock); };
    auto clockFor = [&](int32_t seconds) {
        drawClock(seconds);
        const QImage expected = clockShown();
        drawClock(clockSecondsAtThumb());
        return expected;
    };
    onMouseDown(100, 42);  // right of the thumb: its right edge lands there, at 56 of 216
    EXPECT_EQ(appState.positionSlider.value, 56);
    EXPECT_EQ(clockSecondsAtThumb(), 160);
    const QImage afterClick = clockShown();
    EXPECT_EQ(afterClick, clockFor(160));
    EXPECT_NE(afterClick, clockFor(216));

    onMouseDown(97, 42);  // on the thumb: a drag of 54 pixels
    onMouseMove(151, 42);
    EXPECT_EQ(appState.positionSlider.value, 110);
    EXPECT_EQ(clockShown(), clockFor(216 - 110)) << "while the thumb moves";
    onMouseUp(151, 42);

    appState.playing = true;
    const QImage playing = clockShown();
    onMouseDown(60, 42);
    EXPECT_EQ(clockShown(), playing) << "while playing the clock keeps to the track";
}

struct CursorCase {
    const char* what;
    bool songLoaded;
    bool lyrics;
    std::vector<QPoint> moves;
    Qt::CursorShape shape;
    bool customCursor;
};

TEST_F(WindowInputTest, CursorChangesOverTheActiveAreasAndTheTextLine)
{
    QWidget window;
    appState.mainWindow = &window;
    auto active = std::make_unique<QCursor>(Qt::CrossCursor);
    auto textLine = std::make_unique<QCursor>(Qt::IBeamCursor);
    appState.activeCursor = active.get();
    appState.textLineCursor = textLine.get();
    const QPoint body(36, 30);
    const CursorCase cases[] = {
        {"the body shows the arrow", true, false, {body}, Qt::ArrowCursor, false},
        {"area beside the help button", false, false, {body, {256, 58}}, Qt::CrossCursor, true},
        {"area below it", false, false, {body, {264, 78}}, Qt::CrossCursor, true},
        {"the lyric arrow with lyrics", true, true, {body, {296, 25}}, Qt::CrossCursor, true},
        {"the lyric arrow without lyrics is no area", false, false, {body, {296, 25}}, Qt::ArrowCursor, false},
        {"the slider's band, one row above the track", false, false, {body, {100, 37}}, Qt::CrossCursor, true},
        {"the slider's band, one row below the track", false, false, {body, {100, 48}}, Qt::CrossCursor, true},
        {"two rows below the track is body", false, false, {body, {100, 49}}, Qt::ArrowCursor, false},
        {"the text line of a song without lyrics", true, false, {body, {100, 28}}, Qt::IBeamCursor, true},
        {"the text line of a song with lyrics", true, true, {body, {100, 28}}, Qt::SizeAllCursor, true},
        {"the text line before any song", false, false, {body, {100, 28}}, Qt::ArrowCursor, false},
        {"the text line's edge is outside it", true, false, {body, {41, 28}}, Qt::ArrowCursor, false},
        {"from an area straight into the text line keeps the area's cursor", true, false,
         {body, {100, 37}, {100, 33}}, Qt::CrossCursor, true},
        {"back to the body", true, false, {body, {100, 28}, body}, Qt::ArrowCursor, false},
        {"the top strip shows the arrow", true, false, {body, {100, 28}, {100, 10}}, Qt::ArrowCursor, false},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.what);
        appState.songLoaded = c.songLoaded;
        appState.lyricsAvailable = c.lyrics;
        for (const QPoint& p : c.moves)
            onMouseMove(p.x(), p.y());
        EXPECT_EQ(window.cursor().shape(), c.shape);
        EXPECT_EQ(appState.customCursorSet, c.customCursor);
        onMouseMove(body.x(), body.y());
    }
    // Leaving the window's own area (onto a button) shows the arrow.
    onMouseMove(256, 58);
    onMouseLeave();
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(appState.customCursorSet);
    appState.activeCursor = nullptr;
    appState.textLineCursor = nullptr;
}

struct KeyCase {
    const char* what;
    int32_t lineCount;
    int32_t lineBefore;  // -1: the song's name shows
    int key;
    int32_t lineAfter;
};

// Untimed lyrics: each press steps one line from the line shown, within the
// song's own lines.
TEST_F(WindowInputTest, ArrowKeysStepOneLineFromTheLineShown)
{
    const KeyCase cases[] = {
        {"the first Right shows the first line", 3, -1, Qt::Key_Right, 0},
        {"so does the first Left", 3, -1, Qt::Key_Left, 0},
        {"Left on line 0 stays", 3, 0, Qt::Key_Left, 0},
        {"Left", 3, 2, Qt::Key_Left, 1},
        {"Up is Left", 3, 2, Qt::Key_Up, 1},
        {"Right", 3, 0, Qt::Key_Right, 1},
        {"Down is Right", 3, 0, Qt::Key_Down, 1},
        {"Right on the last line stays on it", 3, 2, Qt::Key_Right, 2},
        {"Right on the table's last slot stays", 100, 99, Qt::Key_Right, 99},
        {"other keys leave the line", 3, 1, Qt::Key_Space, 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        appState.lyricsAvailable = true;
        appState.lyricLineCount = c.lineCount;
        for (int i = 0; i < c.lineCount; ++i)
            appState.lyricLines[size_t(i)] = "line " + std::to_string(i);
        appState.lyricLine = c.lineBefore;
        onKeyUp(c.key);
        EXPECT_EQ(appState.lyricLine, c.lineAfter);
        if (c.key != Qt::Key_Space) {
            EXPECT_EQ(textLineShown(), "line " + std::to_string(c.lineAfter));
        }
    }
    // Presses in a row go on stepping: no press snaps back.
    appState.lyricLineCount = 5;
    appState.lyricLine = -1;
    for (const int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left})
        onKeyUp(key);
    EXPECT_EQ(textLineShown(), "line 1");
}

// The table keeps the lines of earlier songs past the current song's own;
// the keys never show those, nor an empty line past the song's last, and do
// nothing for a song without lyrics.
TEST_F(WindowInputTest, KeysNeverShowTheLinesOfAnotherSong)
{
    appState.songLoaded = true;
    showTextLine("The song's name");
    appState.lyricLines[0] = "This song";
    appState.lyricLines[1] = "An earlier song's words";
    const struct {
        const char* what;
        bool lyrics;
        int32_t lineCount;
        int32_t lineBefore;
        int key;
        const char* shown;
    } cases[] = {
        {"a song without lyrics", false, 0, -1, Qt::Key_Right, "The song's name"},
        {"past the song's last line", true, 1, 0, Qt::Key_Right, "This song"},
        {"back from a line past them", true, 1, 1, Qt::Key_Left, "This song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        appState.lyricsAvailable = c.lyrics;
        appState.lyricLineCount = c.lineCount;
        appState.lyricLine = c.lineBefore;
        onKeyUp(c.key);
        EXPECT_EQ(textLineShown(), c.shown);
    }
}

// The approach sound plays once as the pointer comes within 5 pixels of the
// pitch and tempo button, and again only after it was elsewhere.
TEST_F(WindowInputTest, ApproachSoundPlaysOncePerApproach)
{
    const struct {
        QPoint at;
        bool hot;
        bool sound;
    } moves[] = {
        {{36, 30}, false, false}, {{83, 70}, true, true},   {{120, 56}, true, false}, {{167, 89}, true, false},
        {{120, 90}, false, false}, {{168, 70}, false, false}, {{120, 89}, true, true},
    };
    for (const auto& s : moves) {
        SCOPED_TRACE(::testing::Message() << "at (" << s.at.x() << ", " << s.at.y() << ")");
        ASSERT_TRUE(stopSounds());
        onMouseMove(s.at.x(), s.at.y());
        EXPECT_EQ(appState.pitchButtonHot, s.hot);
        EXPECT_EQ(soundsPlaying() > 0, s.sound);
    }
}

// A press in the top strip moves the window: by the window system, or where
// it refuses (as the offscreen platform does) by following the pointer until
// the release.
TEST_F(WindowInputTest, TopStripMovesTheWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 307, 94);
    window.show();
    appState.mainWindow = &window;
    if (window.windowHandle() && window.windowHandle()->startSystemMove())
        GTEST_SKIP() << "the window system moves the window itself";
    appState.positionDragging = true;
    const QPoint start = window.pos();
    QCursor::setPos(300, 110);
    onMouseDown(200, 10);
    EXPECT_FALSE(appState.positionDragging);
    QCursor::setPos(330, 150);
    onMouseMove(230, 50);
    const QPoint moved = window.pos();
    onMouseUp(230, 50);
    QCursor::setPos(400, 400);
    onMouseMove(300, 300);
    EXPECT_EQ(moved - start, QPoint(30, 40));  // as far as the pointer went
    EXPECT_EQ(window.pos(), moved);  // the release ended the move
}

}  // namespace
