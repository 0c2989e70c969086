// The lyrics view, driven as a singer drives it: L on the main window opens
// it, its own keys are the main window's (L closes it again, the arrow keys
// step the lines), F11 takes it to full screen and back, and it opens again
// where and as large as it was closed. What it shows is read from its
// grabbed pixels.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>

#include "app/Commands.h"
#include "app/LyricsView.h"
#include "core/AppState.h"
#include "jobs/LyricsFollow.h"
#include "skin/LyricsPage.h"
#include "skin/SkinTexts.h"
#include "tags/SongTags.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

const std::string kLongLine =
    "Down by the river where the willows lean and the water runs slow we sang until the lanterns went out one "
    "by one and the whole of the valley was still and the night was ours";
const std::string kSecondLine = "Carry me home";

// The rows of the grabbed view that hold text of `colour` (a row of text is
// a run of pixel rows with such pixels, gaps between rows of text count as
// the boundary).
struct InkRows {
    int rows = 0;
    int left = INT32_MAX, right = -1;  // the ink's extent
};

InkRows inkOf(const QImage& shot, const QColor& colour)
{
    InkRows ink;
    bool inRow = false;
    for (int y = 0; y < shot.height(); ++y) {
        bool any = false;
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == colour) {
                any = true;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
        if (any && !inRow)
            ++ink.rows;
        inRow = any;
    }
    return ink;
}

class LyricsViewTest : public ProgramTest {
protected:
    void TearDown() override
    {
        closeLyricsView();
        QApplication::processEvents();
        ProgramTest::TearDown();
    }

    // A song's lyrics as a load leaves them (the song itself is not needed).
    void haveLyrics(const std::string& text)
    {
        appState.songLoaded = true;
        appState.songName = "long lines";
        appState.lyricsText = text;
        appState.lyricsAvailable = splitLyrics() > 0;
        appState.lyricLine = -1;
    }

    static QImage grabbed(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Runs the events until the view has gone (its close is queued).
    static bool viewClosed()
    {
        return QTest::qWaitFor([] { return lyricsView() == nullptr; }, 2000);
    }
};

TEST_F(LyricsViewTest, TheLKeyOpensTheViewAndTheLKeyInTheViewClosesIt)
{
    QTest::keyClick(appState.mainWindow, Qt::Key_L);
    QWidget* view = lyricsView();
    ASSERT_NE(view, nullptr) << "L did not open the lyrics view";
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isWindow());
    EXPECT_NE(view, appState.mainWindow);
    EXPECT_LT(view->minimumWidth(), view->maximumWidth()) << "the view cannot be resized";
    // Without a song it says what the main window says.
    EXPECT_EQ(lyricsViewLines().current, kStatusNoSong);

    QTest::keyClick(view, Qt::Key_L);
    EXPECT_TRUE(viewClosed()) << "L in the view did not close it";

    // The command itself, as the right-click menu gives it: it toggles.
    handleCommand(CMD_LYRICS_VIEW);
    ASSERT_NE(lyricsView(), nullptr);
    handleCommand(CMD_LYRICS_VIEW);
    EXPECT_TRUE(viewClosed());
}

// The current line shows whole, wrapped over several rows of the view, and
// the next line under it; the arrow keys pressed on the view step the lines
// as on the main window, and the view follows.
TEST_F(LyricsViewTest, TheViewShowsTheWholeLineAndTheNextAndFollowsTheArrowKeys)
{
    haveLyrics(kLongLine + "\r\n" + kSecondLine + "\r\nAnd the last one\r\n");
    ASSERT_TRUE(appState.lyricsAvailable);
    handleCommand(CMD_LYRICS_VIEW);
    QWidget* view = lyricsView();
    ASSERT_NE(view, nullptr);
    view->resize(640, 360);
    QApplication::processEvents();

    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(appState.lyricLine, 0) << "Right on the view did not show the first line";
    const LyricsViewLines lines = lyricsViewLines();
    EXPECT_EQ(lines.current, kLongLine);
    EXPECT_EQ(lines.next, kSecondLine);
    const QImage first = grabbed(view);
    const InkRows current = inkOf(first, kLyricsPageCurrent);
    EXPECT_GE(current.rows, 3) << "a line of " << kLongLine.size() << " characters is not wrapped";
    EXPECT_GT(current.left, 0);
    EXPECT_LT(current.right, first.width() - 1) << "the line runs off the view";
    EXPECT_GE(inkOf(first, kLyricsPageNext).rows, 1) << "the next line does not show";

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(appState.lyricLine, 1);
    EXPECT_EQ(lyricsViewLines().current, kSecondLine);
    QApplication::processEvents();
    const QImage second = grabbed(view);
    EXPECT_NE(second, first) << "the view did not follow the line";
    EXPECT_LT(inkOf(second, kLyricsPageCurrent).rows, current.rows);

    // The song's name shows again before the first line (a timed song's
    // start): the first line then comes next.
    showLyricLine(-1);
    EXPECT_EQ(lyricsViewLines().next, kLongLine);
}

// The view goes full screen with F11 (or a double click) and back (F11 or
// Escape); closed and opened again it
// stands where it stood, as large as it was.
TEST_F(LyricsViewTest, F11GoesFullScreenAndTheViewOpensWhereItWasClosed)
{
    handleCommand(CMD_LYRICS_VIEW);
    QWidget* view = lyricsView();
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_F11);
    EXPECT_TRUE(view->isFullScreen());
    QTest::keyClick(view, Qt::Key_F11);
    EXPECT_FALSE(view->isFullScreen());
    QTest::mouseDClick(view, Qt::LeftButton);
    EXPECT_TRUE(view->isFullScreen()) << "a double click did not take the view to full screen";
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isFullScreen()) << "Escape did not leave full screen";

    view->resize(430, 250);
    view->move(60, 70);
    QApplication::processEvents();
    const QRect before = view->geometry();
    QTest::keyClick(view, Qt::Key_L);
    ASSERT_TRUE(viewClosed());
    QTest::keyClick(appState.mainWindow, Qt::Key_L);
    view = lyricsView();
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(view->geometry().size(), before.size());
    EXPECT_EQ(view->geometry().topLeft(), before.topLeft());
}

TEST_F(LyricsViewTest, ClosingTheMainWindowClosesTheView)
{
    handleCommand(CMD_LYRICS_VIEW);
    ASSERT_NE(lyricsView(), nullptr);
    appState.mainWindow->close();
    EXPECT_TRUE(viewClosed()) << "the lyrics view stayed after the main window closed";
}

}  // namespace
