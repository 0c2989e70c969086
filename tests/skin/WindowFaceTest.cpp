// The main window as the user sees it: the grabbed window with its buttons
// drawn by the skin, mouse and keys reaching the slider and the lyric line,
// and the face at twice the device pixels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

class WindowFaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        releaseSkin();
        resetAppState();
        appState.programDir = sourceDataDir();
        window = createMainWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        setWindowScale(100);  // the size chosen is kept for the next window
        installGraphEventBridge(nullptr);
        delete window;
        delete appState.activeCursor;
        delete appState.textLineCursor;
        releaseSkin();
        resetAppState();
    }
    QImage grabbed() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget* window = nullptr;
    ShownMessages messagesShown;
};

::testing::AssertionResult showsBitmap(const QImage& shot, const QRect& place, const QImage& bitmap, int sourceX)
{
    if (bitmap.isNull())
        return ::testing::AssertionFailure() << "no bitmap";
    for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x)
            if (shot.pixel(place.x() + x, place.y() + y) != bitmap.pixel(sourceX + x, y))
                return ::testing::AssertionFailure() << "differs at (" << place.x() + x << ", " << place.y() + y << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(WindowFaceTest, GrabbedWindowShowsTheFaceAndEveryButton)
{
    if (window->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "the geometry is checked at 100 %";
    appState.songLoaded = true;
    appState.songShownName = "A";
    invalidateWindow();
    QApplication::processEvents();
    QImage shot = grabbed();
    ASSERT_EQ(shot.size(), QSize(307, 94));
    EXPECT_EQ(shot.pixelColor(100, 8), QColor(14, 26, 43));  // the title band, left of the song's state
    EXPECT_EQ(shot.pixelColor(150, 50), QColor(179, 179, 179));
    EXPECT_EQ(shot.pixelColor(60, 28), QColor(148, 166, 148));
    const struct {
        const char* bitmap;
        QRect place;
    } buttons[] = {
        {"close1.bmp", {293, 3, 12, 12}}, {"minimize1.bmp", {279, 3, 12, 12}}, {"play11.bmp", {10, 23, 24, 24}},
        {"save.bmp", {171, 60, 76, 25}},  {"help.bmp", {265, 60, 24, 24}},      {"load.bmp", {6, 60, 73, 25}},
        {"pitch2.bmp", {87, 60, 76, 25}},
    };
    for (const auto& b : buttons)
        EXPECT_TRUE(showsBitmap(shot, b.place, skinBitmap(b.bitmap), 0)) << b.bitmap;

    // Held down, the load button shows its pressed image; playing, the play
    // button its playing one.
    appState.loadButton->setDown(true);
    appState.playing = true;
    appState.playButton->update();
    shot = grabbed();
    EXPECT_TRUE(showsBitmap(shot, {6, 60, 73, 25}, skinBitmap("load.bmp"), 73));
    EXPECT_TRUE(showsBitmap(shot, {10, 23, 24, 24}, skinBitmap("play11.bmp"), 24));
    appState.loadButton->setDown(false);
    appState.playing = false;
}

TEST_F(WindowFaceTest, MouseAndKeysReachTheSliderAndTheLyricLine)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 42));
    EXPECT_EQ(appState.positionSlider.value, 56);
    EXPECT_EQ(appState.positionSlider.thumbX, 93);

    QTest::mouseMove(window, QPoint(256, 58));
    EXPECT_TRUE(appState.customCursorSet);

    appState.lyricsAvailable = true;
    appState.lyricLineCount = 3;
    QTest::keyRelease(window, Qt::Key_Right);
    QTest::keyRelease(window, Qt::Key_Right);
    QTest::keyRelease(window, Qt::Key_Left);
    EXPECT_EQ(appState.lyricLine, 1);
}

// The window drawn at each of its sizes: the whole face at that size, the
// buttons where they belong with their images (from the set drawn at twice
// the size above 100 %, pixel for pixel at 200 %), the mouse on the slider
// and on a button doing what it does at 100 %; the size chosen is the next
// window's.
TEST_F(WindowFaceTest, EachWindowSizeDrawsTheWholeFaceAndTakesTheMouse)
{
    if (window->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "the sizes are checked on a screen of ratio 1";
    const struct {
        int percent;
        QSize size;
    } sizes[] = {{150, {461, 141}}, {200, {614, 188}}, {100, {307, 94}}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.percent);
        handleCommand([&] {
            Command command;
            command.number = CMD_WINDOW_SIZE;
            command.sizePercent = c.percent;
            return command;
        }());
        appState.positionSlider.value = 0;
        placeThumb(appState.positionSlider);
        QApplication::processEvents();
        const double k = c.percent / 100.0;
        auto at = [k](int x, int y) { return QPoint(int(x * k + k / 2), int(y * k + k / 2)); };
        const QImage shot = grabbed();
        ASSERT_EQ(window->size(), c.size);
        ASSERT_EQ(shot.size(), c.size);
        EXPECT_EQ(shot.pixelColor(at(100, 8)), QColor(14, 26, 43)) << "the title band";
        EXPECT_EQ(shot.pixelColor(at(150, 50)), QColor(179, 179, 179)) << "the separator";
        if (c.percent != 150) {  // at 150 % the face's last pixel shares the window's last with the edge
            EXPECT_EQ(shot.pixelColor(c.size.width() - 1, c.size.height() - 1), QColor(19, 19, 19))
                << "the last bevel pixel";
        }
        EXPECT_EQ(appState.loadButton->geometry(), faceToWindow(QRect(6, 60, 73, 25)));
        if (c.percent == 200) {
            EXPECT_TRUE(showsBitmap(shot, {12, 120, 146, 50}, skinBitmap("2x/load.bmp"), 0));
            EXPECT_TRUE(showsBitmap(shot, {530, 120, 48, 48}, skinBitmap("2x/help.bmp"), 0));
        }
        // A click on the track right of the thumb puts its right edge there.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(100, 42));
        EXPECT_EQ(appState.positionSlider.value, 56);
        // A click on a button is its command: Pitch/Tempo without a song says so.
        const size_t told = messagesShown.all.size();
        QTest::mouseClick(appState.pitchTempoButton, Qt::LeftButton, Qt::NoModifier,
                          appState.pitchTempoButton->rect().center());
        ASSERT_EQ(messagesShown.all.size(), told + 1) << "the button did not take the click";
        EXPECT_EQ(messagesShown.all.back().first, kMsgPitchTempoWithoutSong);
    }

    // The next window comes at the size chosen last.
    setWindowScale(200);
    installGraphEventBridge(nullptr);
    delete window;
    window = createMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(614, 188));
}

// At 200 % (run with QT_SCALE_FACTOR=2) the window keeps its 307 x 94
// logical pixels, nothing is cut, lines are whole device pixels and text is
// drawn at the device's resolution.
TEST_F(WindowFaceTest, TwiceTheScaleKeepsTheWholeFaceSharp)
{
    if (window->devicePixelRatio() != 2.0)
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    appState.songLoaded = true;
    appState.songShownName = "Sharp letters, every one";
    invalidateWindow();
    QApplication::processEvents();
    const QImage shot = grabbed();
    ASSERT_EQ(window->size(), QSize(307, 94));
    ASSERT_EQ(shot.size(), QSize(614, 188));
    EXPECT_EQ(shot.pixelColor(613, 187), QColor(19, 19, 19));  // the last bevel pixel
    for (int dy = 0; dy < 2; ++dy)
        EXPECT_EQ(shot.pixelColor(300, 100 + dy), QColor(179, 179, 179));
    int mixedBlocks = 0;
    for (int y = 2 * 23; y < 2 * 34; y += 2)
        for (int x = 2 * 100; x < 2 * 230; x += 2) {
            const QRgb c = shot.pixel(x, y);
            if (shot.pixel(x + 1, y) != c || shot.pixel(x, y + 1) != c || shot.pixel(x + 1, y + 1) != c)
                ++mixedBlocks;
        }
    EXPECT_GT(mixedBlocks, 20);
    // The buttons are drawn whole, each bitmap pixel on its 2 x 2 device pixels.
    const QImage help = skinBitmap("help.bmp");
    ASSERT_FALSE(help.isNull());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(shot.pixel(2 * (265 + x) + 1, 2 * (60 + y) + 1), help.pixel(x, y)) << x << ", " << y;
}

}  // namespace
