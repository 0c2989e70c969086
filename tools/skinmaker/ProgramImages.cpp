// The program's cursors and its icon.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "tools/skinmaker/SkinFiles.h"

// The active cursor: a pointing hand, the tip of the index finger at (5, 1), its hot spot.
QImage activeCursor()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    // Index finger up from the palm, three folded fingers, the thumb on the left.
    hand.moveTo(3.5, 3.0);
    hand.cubicTo(3.5, 0.6, 7.5, 0.6, 7.5, 3.0);   // fingertip, top at y 1, centre x 5.5
    hand.lineTo(7.5, 10.5);
    hand.cubicTo(7.5, 8.8, 11.5, 8.8, 11.5, 10.5);  // middle finger knuckle
    hand.cubicTo(11.5, 9.3, 15.5, 9.3, 15.5, 11.5);  // ring finger
    hand.cubicTo(15.5, 10.5, 19.0, 10.5, 19.0, 12.5);  // little finger
    hand.lineTo(19.0, 19.0);
    hand.cubicTo(19.0, 22.5, 17.0, 24.5, 15.5, 25.5);
    hand.lineTo(15.5, 28.5);
    hand.lineTo(6.0, 28.5);
    hand.lineTo(6.0, 25.5);
    hand.cubicTo(4.0, 23.5, 1.0, 19.5, 0.6, 16.5);  // the thumb folds in from the left
    hand.cubicTo(0.3, 14.5, 2.5, 13.8, 3.5, 15.5);
    hand.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    p.setPen(QPen(Qt::black, 0.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 10.8), QPointF(11.5, 14.5));
    p.drawLine(QPointF(15.5, 11.8), QPointF(15.5, 14.5));
    p.fillRect(QRectF(6.5, 26.0, 8.5, 2.0), QColor(80, 96, 120));  // cuff
    return image;
}

// The no-lyrics cursor: an arrow whose tip is the hot spot (0, 0), with a "no" sign over a
// small note: this song has no lyrics to step through.
QImage textLineCursor()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(0.5, 0.5);
    arrow.lineTo(0.5, 16.0);
    arrow.lineTo(4.5, 12.3);
    arrow.lineTo(7.3, 18.5);
    arrow.lineTo(9.6, 17.5);
    arrow.lineTo(6.9, 11.5);
    arrow.lineTo(12.0, 11.5);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    // A "no" sign over a note: a white disc ringed in black, the note in it,
    // and the bar from upper left to lower right, clear of the note's head.
    const QPointF c(22.0, 22.0);
    p.setPen(QPen(Qt::white, 1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(c, 9.2, 9.2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(19.8, 25.6), 2.6, 2.0);
    p.fillRect(QRectF(21.4, 16.0, 1.3, 9.6), Qt::black);
    p.fillRect(QRectF(21.4, 16.0, 3.8, 1.5), Qt::black);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.8));
    p.drawEllipse(c, 7.6, 7.6);
    p.drawLine(c + QPointF(-5.4, -5.4), c + QPointF(5.4, 5.4));
    return image;
}

// A navy tile with a note and two arrows, up and down: a song, re-keyed.
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient tile(0, 2, 0, 62);
    tile.setColorAt(0, QColor(36, 56, 84));
    tile.setColorAt(1, kTitleBand);
    p.setPen(QPen(QColor(99, 99, 99), 2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
    // A groove along the bottom with the slider's accent.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 30, 38));
    p.drawRoundedRect(QRectF(12, 49, 40, 4), 2, 2);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(28, 46, 5, 10), 1.5, 1.5);
    // The note.
    p.setBrush(kTitleText);
    p.drawEllipse(QPointF(24, 36), 7.0, 5.4);
    p.drawRect(QRectF(28.6, 11, 3.2, 25));
    QPainterPath flag;
    flag.moveTo(31.8, 11);
    flag.cubicTo(36, 15, 42, 16, 40, 25);
    flag.cubicTo(39, 20, 35, 19, 31.8, 18);
    flag.closeSubpath();
    p.drawPath(flag);
    // Up and down.
    p.setBrush(kLyricYellow);
    QPainterPath up, down;
    up.moveTo(48, 10);
    up.lineTo(54, 18);
    up.lineTo(42, 18);
    up.closeSubpath();
    down.moveTo(48, 38);
    down.lineTo(54, 30);
    down.lineTo(42, 30);
    down.closeSubpath();
    p.drawPath(up);
    p.drawPath(down);
    return image;
}
