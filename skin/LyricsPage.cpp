// The lyrics view's page.
#include "skin/LyricsPage.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSmallestPixels = 8;
// The next line is drawn at this share of the current line's size.
constexpr double kNextShare = 0.6;

QFont pageFont(int pixels, bool current)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(std::max(pixels, 1));
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

// `text` laid out in rows of at most `width` pixels, centred; the rows
// stand one under the other from y 0.
struct Rows {
    QTextLayout layout;
    qreal height = 0;
    int count = 0;
};

void layOut(Rows& rows, const QString& text, const QFont& font, qreal width)
{
    rows.layout.setText(text);
    rows.layout.setFont(font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    rows.layout.setTextOption(option);
    rows.layout.setCacheEnabled(true);
    rows.layout.beginLayout();
    qreal y = 0;
    rows.count = 0;
    for (QTextLine line = rows.layout.createLine(); line.isValid(); line = rows.layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++rows.count;
    }
    rows.layout.endLayout();
    if (text.isEmpty())
        rows.count = 0;
    rows.height = text.isEmpty() ? 0 : y;
}

// The page's margin: a little air on every side, more on a larger page.
qreal marginOf(const QSize& page)
{
    return 6 + std::min(page.width(), page.height()) / 24.0;
}

// Lays both texts out for `page`; `current` and `next` get the rows.
LyricsPageLayout layOutBoth(const QString& currentText, const QString& nextText, const QSize& page, Rows& current,
                            Rows& next)
{
    const qreal margin = marginOf(page);
    const qreal width = std::max<qreal>(page.width() - 2 * margin, 10);
    const qreal height = std::max<qreal>(page.height() - 2 * margin, 10);
    // The size a short line gets: four rows of it fill the page's height,
    // and about twenty letters its width.
    int pixels = std::max(kSmallestPixels, int(std::min(height / 4.0, width / 12.0)));
    LyricsPageLayout result;
    for (;;) {
        const int nextPixels = nextText.isEmpty() ? 0 : std::max(kSmallestPixels, int(pixels * kNextShare));
        layOut(current, currentText, pageFont(pixels, true), width);
        layOut(next, nextText, pageFont(nextPixels, false), width);
        const qreal gap = next.height > 0 && current.height > 0 ? nextPixels * 0.8 : 0;
        const qreal total = current.height + gap + next.height;
        if (total <= height || pixels <= kSmallestPixels) {
            const qreal top = margin + std::max<qreal>(0, (height - total) / 2);
            result.currentPixels = pixels;
            result.nextPixels = nextPixels;
            result.current = QRectF(margin, top, width, current.height);
            result.next = QRectF(margin, top + current.height + gap, width, next.height);
            result.currentRows = current.count;
            result.nextRows = next.count;
            return result;
        }
        // Shrinks by a tenth at a time: a long line gets the largest size at
        // which it still fits, whole, with the next one.
        pixels = std::max(kSmallestPixels, int(pixels * 0.9));
    }
}

}  // namespace

LyricsPageLayout layoutLyricsPage(const QString& current, const QString& next, const QSize& page)
{
    Rows currentRows, nextRows;
    return layOutBoth(current, next, page, currentRows, nextRows);
}

void drawLyricsPage(QPainter& painter, const QString& currentText, const QString& nextText, const QSize& page)
{
    painter.fillRect(QRect(QPoint(0, 0), page), kLyricsPageBackground);
    Rows current, next;
    const LyricsPageLayout layout = layOutBoth(currentText, nextText, page, current, next);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(kLyricsPageCurrent);
    current.layout.draw(&painter, layout.current.topLeft());
    painter.setPen(kLyricsPageNext);
    next.layout.draw(&painter, layout.next.topLeft());
    painter.restore();
}
