// The lyrics view's page: both lines whole at every size, wrapped to the
// page's width, the text growing with the page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>

#include "skin/LyricsPage.h"

namespace {

const QString kLongLine = QString::fromUtf8(
    "Down by the river where the willows lean and the water runs slow we sang until the lanterns went out one by "
    "one and the whole of the valley was still, and the night was ours to the very end of it");
const QString kShortLine = QStringLiteral("Carry me home");

// The page drawn into an image of its size.
QImage drawn(const QString& current, const QString& next, const QSize& page)
{
    QImage image(page, QImage::Format_RGB32);
    QPainter painter(&image);
    drawLyricsPage(painter, current, next, page);
    return image;
}

// The extent of the pixels of `colour` (an empty rectangle when none).
QRect inkOf(const QImage& image, const QColor& colour)
{
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

struct PageCase {
    QString current, next;
    QSize page;
    int leastRows;  // of the current line
};

// Whatever the page and the line, both lines stand inside the page, the
// current one above the next, and a line longer than the page is wide takes
// several rows; a word wider than the page is broken inside the page.
TEST(LyricsPageTest, BothLinesStandWholeInsideThePage)
{
    const PageCase cases[] = {
        {kLongLine, kShortLine, {640, 360}, 3},
        {kLongLine, kLongLine, {300, 200}, 3},
        {kLongLine, kShortLine, {1920, 1080}, 3},
        {kShortLine, kLongLine, {800, 300}, 1},
        {QString(60, QChar('W')), QString(), {400, 300}, 2},  // one word wider than the page
        {kLongLine, QString(), {200, 100}, 3},                // the smallest view
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.current.left(12).toStdString() + " on " + std::to_string(c.page.width()) + " x " +
                     std::to_string(c.page.height()));
        const LyricsPageLayout layout = layoutLyricsPage(c.current, c.next, c.page);
        const QRectF page(QPointF(0, 0), QSizeF(c.page));
        EXPECT_TRUE(page.contains(layout.current)) << "the current line leaves the page";
        EXPECT_GE(layout.currentRows, c.leastRows);
        if (!c.next.isEmpty()) {
            EXPECT_TRUE(page.contains(layout.next)) << "the next line leaves the page";
            EXPECT_GE(layout.next.top(), layout.current.bottom());
            EXPECT_LT(layout.nextPixels, layout.currentPixels);
        } else {
            EXPECT_EQ(layout.nextRows, 0);
        }
        // Drawn, no letter touches the page's edges.
        const QImage image = drawn(c.current, c.next, c.page);
        const QRect ink = inkOf(image, kLyricsPageCurrent);
        ASSERT_FALSE(ink.isEmpty()) << "the current line is not drawn";
        EXPECT_TRUE(QRect(1, 1, c.page.width() - 2, c.page.height() - 2).contains(ink));
    }
}

// The text grows with the page: a page twice as large in both directions
// draws the same line at about twice the size.
TEST(LyricsPageTest, TheTextGrowsWithThePage)
{
    const LyricsPageLayout small = layoutLyricsPage(kShortLine, kShortLine, {480, 270});
    const LyricsPageLayout large = layoutLyricsPage(kShortLine, kShortLine, {960, 540});
    EXPECT_GE(small.currentPixels, 20);
    EXPECT_NEAR(double(large.currentPixels) / small.currentPixels, 2.0, 0.25);
    // A long line shrinks only as far as it must to fit, whole.
    const LyricsPageLayout longLine = layoutLyricsPage(kLongLine, kShortLine, {960, 540});
    EXPECT_LT(longLine.currentPixels, large.currentPixels);
    const LyricsPageLayout larger = layoutLyricsPage(kLongLine, kShortLine,
                                                     {960, 540 + longLine.currentPixels * 3});
    EXPECT_GT(larger.currentPixels, longLine.currentPixels);
}

}  // namespace
