// The skin maker: draws Cantorelle's face and writes it as the program reads
// it. Everything the window shows from files comes from here: the button,
// slider and never-drawn bitmaps (images/*.bmp, 24-bit, the pixel data last
// and the image size in the header), the two cursors (cursors/*.png), the
// program icon at the usual desktop sizes (icons/hicolor/<n>x<n>/apps/) and
// the approach sound start.wav (a soft synthesized chime).
//
// Usage: skinmaker <data folder>    (the project keeps its output in data/)
//
// The colours are the window's own: the title band RGB(14, 26, 43), the body
// RGB(99, 99, 99) and the greys of its bevels.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kBody(99, 99, 99);
const QColor kTitleBand(14, 26, 43);
const QColor kTitleText(200, 210, 220);
const QColor kLight1(199, 199, 199), kLight2(179, 179, 179), kLight3(139, 139, 139);
const QColor kDark1(19, 19, 19), kDark2(39, 39, 39), kDark3(79, 79, 79);
const QColor kLabel(24, 28, 34);
const QColor kLyricYellow(228, 228, 148);
const QColor kAccent(214, 120, 52);  // the warm glow of a pressed or playing control

QString outputFolder;
int failures = 0;

void fail(const QString& what)
{
    std::fprintf(stderr, "skinmaker: %s\n", qPrintable(what));
    ++failures;
}

void ensureFolder(const QString& relative)
{
    if (!QDir(outputFolder).mkpath(relative))
        fail("cannot make folder " + relative);
}

// --- Files -------------------------------------------------------------------

void putU16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
void putU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void writeFile(const QString& relative, const QByteArray& bytes)
{
    QFile file(outputFolder + "/" + relative);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        fail("cannot write " + relative);
}

// A 24-bit bottom-up BMP: 14-byte file header, 40-byte information header
// carrying the image size, the pixels as the file's last bytes.
void writeBmp(const QString& name, const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    const uint32_t stride = uint32_t((width * 3 + 3) / 4 * 4);
    const uint32_t imageSize = stride * uint32_t(height);
    QByteArray out;
    out.append("BM");
    putU32(out, 54 + imageSize);
    putU32(out, 0);
    putU32(out, 54);
    putU32(out, 40);
    putU32(out, uint32_t(width));
    putU32(out, uint32_t(height));
    putU16(out, 1);
    putU16(out, 24);
    putU32(out, 0);  // uncompressed
    putU32(out, imageSize);
    putU32(out, 2835);  // 72 dpi
    putU32(out, 2835);
    putU32(out, 0);
    putU32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad)
            out.append('\0');
    }
    writeFile("images/" + name, out);
}

void writePng(const QString& relative, const QImage& image)
{
    if (!image.save(outputFolder + "/" + relative, "PNG"))
        fail("cannot write " + relative);
}

// --- Drawing helpers ---------------------------------------------------------

QImage canvas(int width, int height, const QColor& background)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

QFont labelFont(int pixels, int weight = QFont::Bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// A bevelled plate filling `r`: a dark outline, two rings of light on the
// top-left and shadow on the bottom-right (swapped when pressed), and a face
// shaded from top to bottom.
void drawPlate(QPainter& p, const QRect& r, bool pressed, const QColor& faceTop, const QColor& faceBottom)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, kDark1);
    const QRect face = r.adjusted(1, 1, -1, -1);
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0, pressed ? faceBottom.darker(115) : faceTop);
    gradient.setColorAt(1, pressed ? faceTop.darker(115) : faceBottom);
    p.fillRect(face, gradient);
    const QColor outerLight = pressed ? kDark2 : kLight1, innerLight = pressed ? kDark3 : kLight2;
    const QColor outerShadow = pressed ? kLight3 : kDark2, innerShadow = pressed ? faceBottom : kDark3;
    auto ring = [&](const QRect& rr, const QColor& light, const QColor& shadow) {
        p.fillRect(QRect(rr.left(), rr.top(), rr.width(), 1), light);
        p.fillRect(QRect(rr.left(), rr.top(), 1, rr.height()), light);
        p.fillRect(QRect(rr.left(), rr.bottom(), rr.width(), 1), shadow);
        p.fillRect(QRect(rr.right(), rr.top(), 1, rr.height()), shadow);
    };
    ring(face, outerLight, outerShadow);
    ring(face.adjusted(1, 1, -1, -1), innerLight, innerShadow);
    p.restore();
}

// A label with a soft engraved highlight under it.
void drawLabel(QPainter& p, const QRect& r, const QString& text, const QFont& font, const QColor& colour,
               const QColor& highlight)
{
    p.save();
    p.setFont(font);
    p.setPen(highlight);
    p.drawText(r.translated(0, 1), Qt::AlignCenter, text);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

// --- Buttons -----------------------------------------------------------------

// A wide labelled button (load, pitch and tempo, save): normal image at x 0,
// pressed image at x width. `glyph` draws a small symbol into the given box.
QImage wideButton(int width, int height, const QString& text, const std::function<void(QPainter&, QRectF, bool)>& glyph)
{
    QImage image = canvas(2 * width, height, kBody);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int pressed = 0; pressed < 2; ++pressed) {
        const QRect r(pressed * width, 0, width, height);
        drawPlate(p, r, pressed, QColor(176, 178, 181), QColor(128, 130, 134));
        const int shift = pressed;  // the face sinks by a pixel when pressed
        QRect labelBox = r.adjusted(3 + shift, 2 + shift, -3 + shift, -3 + shift);
        if (glyph) {
            const QRectF glyphBox(labelBox.left() + 4, labelBox.center().y() - 5.5 + 0.5, 11, 11);
            p.setRenderHint(QPainter::Antialiasing);
            glyph(p, glyphBox, pressed);
            p.setRenderHint(QPainter::Antialiasing, false);
            labelBox.setLeft(labelBox.left() + 16);
        }
        drawLabel(p, labelBox, text, labelFont(text.size() > 6 ? 10 : 11), pressed ? kAccent.darker(160) : kLabel,
                  QColor(196, 198, 201, pressed ? 0 : 150));
    }
    return image;
}

// A round button of `size` on a background colour; the face's symbol drawn
// by `glyph`. `lit` gives the face the warm colour of a running control.
void roundButton(QPainter& p, const QRect& r, const QColor& background, bool pressed, bool lit,
                 const std::function<void(QPainter&, QRectF, bool)>& glyph)
{
    p.save();
    p.fillRect(r, background);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(r).adjusted(1, 1, -1, -1);
    // Rim: light from the top-left, shadow to the bottom-right (swapped when pressed).
    QLinearGradient rim(outer.topLeft(), outer.bottomRight());
    rim.setColorAt(0, pressed ? kDark1 : kLight1);
    rim.setColorAt(1, pressed ? kLight3 : kDark1);
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(outer);
    const QRectF face = outer.adjusted(2, 2, -2, -2);
    QRadialGradient shade(face.center() - QPointF(face.width() * 0.2, face.height() * 0.25), face.width() * 0.75);
    const QColor centre = lit ? kLyricYellow : QColor(186, 188, 191);
    const QColor edge = lit ? QColor(172, 150, 80) : QColor(120, 122, 126);
    shade.setColorAt(0, pressed ? centre.darker(125) : centre);
    shade.setColorAt(1, pressed ? edge.darker(125) : edge);
    p.setBrush(shade);
    p.setPen(QPen(kDark2, 1));
    p.drawEllipse(face);
    glyph(p, face.translated(pressed ? 0.6 : 0, pressed ? 0.6 : 0), pressed);
    p.restore();
}

// The play button's symbols: a triangle while idle, a square while playing.
void playGlyph(QPainter& p, QRectF face, bool)
{
    const QPointF c = face.center();
    QPainterPath triangle;
    triangle.moveTo(c.x() - 3.2, c.y() - 5.0);
    triangle.lineTo(c.x() + 5.2, c.y());
    triangle.lineTo(c.x() - 3.2, c.y() + 5.0);
    triangle.closeSubpath();
    p.setPen(QPen(kTitleBand, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kTitleBand);
    p.drawPath(triangle);
}

void stopGlyph(QPainter& p, QRectF face, bool)
{
    const QPointF c = face.center();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 40, 28));
    p.drawRoundedRect(QRectF(c.x() - 4.2, c.y() - 4.2, 8.4, 8.4), 1.2, 1.2);
}

void helpGlyph(QPainter& p, QRectF face, bool)
{
    p.setPen(kTitleBand);
    p.setFont(labelFont(13));
    p.drawText(face.translated(0, 0.5), Qt::AlignCenter, QStringLiteral("?"));
}

// Load: an arrow rising out of a tray (a song comes in).
void loadGlyph(QPainter& p, QRectF box, bool pressed)
{
    const QColor ink = pressed ? kAccent.darker(160) : kTitleBand;
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
    QPainterPath tray;
    tray.moveTo(l + 0.5, b - 3.5);
    tray.lineTo(l + 0.5, b - 0.5);
    tray.lineTo(r - 0.5, b - 0.5);
    tray.lineTo(r - 0.5, b - 3.5);
    p.drawPath(tray);
    const qreal cx = (l + r) / 2;
    p.drawLine(QPointF(cx, b - 3), QPointF(cx, t + 1));
    p.drawLine(QPointF(cx, t + 0.8), QPointF(cx - 3.2, t + 4));
    p.drawLine(QPointF(cx, t + 0.8), QPointF(cx + 3.2, t + 4));
}

// Save: an arrow going down into a tray (the song goes out to a file).
void saveGlyph(QPainter& p, QRectF box, bool pressed)
{
    const QColor ink = pressed ? kAccent.darker(160) : kTitleBand;
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
    QPainterPath tray;
    tray.moveTo(l + 0.5, b - 3.5);
    tray.lineTo(l + 0.5, b - 0.5);
    tray.lineTo(r - 0.5, b - 0.5);
    tray.lineTo(r - 0.5, b - 3.5);
    p.drawPath(tray);
    const qreal cx = (l + r) / 2;
    p.drawLine(QPointF(cx, t + 0.5), QPointF(cx, b - 3.2));
    p.drawLine(QPointF(cx, b - 3), QPointF(cx - 3.2, b - 6.2));
    p.drawLine(QPointF(cx, b - 3), QPointF(cx + 3.2, b - 6.2));
}

// Close and minimise sit on the title band: small, quiet, with a glow when
// pressed.
QImage titleButton(bool pressed, bool close)
{
    QImage image = canvas(12, 12, kTitleBand);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, 11, 11);
    p.setPen(QPen(pressed ? kAccent : QColor(70, 86, 108), 1));
    p.setBrush(pressed ? (close ? QColor(150, 40, 28) : QColor(40, 60, 88)) : QColor(26, 40, 60));
    p.drawRoundedRect(r, 2.5, 2.5);
    p.setPen(QPen(pressed ? QColor(255, 236, 214) : kTitleText, 1.5, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(3.6, 3.6), QPointF(8.4, 8.4));
        p.drawLine(QPointF(8.4, 3.6), QPointF(3.6, 8.4));
    } else {
        p.drawLine(QPointF(3.5, 8.0), QPointF(8.5, 8.0));
    }
    return image;
}

void makeButtons()
{
    writeBmp("close1.bmp", titleButton(false, true));
    writeBmp("close2.bmp", titleButton(true, true));
    writeBmp("minimize1.bmp", titleButton(false, false));
    writeBmp("minimize2.bmp", titleButton(true, false));

    // Play: idle image at x 0 (a triangle), playing image at x 24 (a square
    // on a lit face); play12 holds the same two pressed.
    for (int pressed = 0; pressed < 2; ++pressed) {
        QImage image = canvas(48, 24, kBody);
        QPainter p(&image);
        roundButton(p, QRect(0, 0, 24, 24), kBody, pressed, false, playGlyph);
        roundButton(p, QRect(24, 0, 24, 24), kBody, pressed, true, stopGlyph);
        p.end();
        writeBmp(pressed ? "play12.bmp" : "play11.bmp", image);
    }

    QImage help = canvas(48, 24, kBody);
    {
        QPainter p(&help);
        roundButton(p, QRect(0, 0, 24, 24), kBody, false, false, helpGlyph);
        roundButton(p, QRect(24, 0, 24, 24), kBody, true, false, helpGlyph);
    }
    writeBmp("help.bmp", help);

    writeBmp("load.bmp", wideButton(73, 25, QStringLiteral("Load"), loadGlyph));
    writeBmp("save.bmp", wideButton(76, 25, QStringLiteral("Save"), saveGlyph));
    writeBmp("pitch2.bmp", wideButton(76, 25, QStringLiteral("Pitch/Tempo"), nullptr));
}

// --- The slider --------------------------------------------------------------

// A track: a sunken groove along the middle with marks every tenth of its
// length, drawn along the long side of a `length` x 11 strip (rotated for the
// vertical files).
QImage track(int length)
{
    QImage image = canvas(length, 11, kBody);
    QPainter p(&image);
    p.fillRect(QRect(1, 3, length - 2, 1), kDark2);     // shadow of the upper lip
    p.fillRect(QRect(1, 4, length - 2, 3), QColor(24, 30, 38));  // the groove
    p.fillRect(QRect(2, 5, length - 4, 1), QColor(40, 52, 68));  // a faint sheen in it
    p.fillRect(QRect(1, 7, length - 2, 1), kLight2);    // light on the lower lip
    p.fillRect(QRect(0, 3, 1, 4), kDark3);
    p.fillRect(QRect(length - 1, 3, 1, 5), kLight3);
    for (int i = 0; i <= 10; ++i) {
        const int x = 3 + (length - 7) * i / 10;
        p.fillRect(QRect(x, 9, 1, i % 5 == 0 ? 2 : 1), i % 5 == 0 ? kDark2 : kDark3);
    }
    return image;
}

// The thumb's shape: a rounded upright bar, 7 x 11; the four corner pixels
// let the track show through.
bool thumbOpaque(int x, int y)
{
    const bool cornerX = x == 0 || x == 6, cornerY = y == 0 || y == 10;
    return !(cornerX && cornerY);
}

// The thumb: black wherever the mask lets the track through.
QImage thumb()
{
    QImage image = canvas(7, 11, Qt::black);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (!thumbOpaque(x, y))
                continue;
            QColor c(214, 218, 224);  // face
            if (x == 0 || y == 0 || (x == 1 && (y == 1 || y == 9)))
                c = QColor(246, 248, 250);  // light edge
            if (x == 6 || y == 10 || (x == 5 && (y == 1 || y == 9)))
                c = kDark2;  // shadow edge
            if (x == 3 && y >= 3 && y <= 7)
                c = kAccent;  // the grip line
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

// The mask: black where the thumb is opaque, white where the track shows.
QImage thumbMask()
{
    QImage image = canvas(7, 11, Qt::white);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 7; ++x)
            if (thumbOpaque(x, y))
                image.setPixelColor(x, y, Qt::black);
    return image;
}

QImage rotated(const QImage& image)
{
    QTransform quarter;
    quarter.rotate(90);
    return image.transformed(quarter);
}

void makeSlider()
{
    writeBmp("HTRACK.BMP", track(223));
    writeBmp("HTRACKMK.BMP", canvas(223, 11, Qt::white));  // the whole track shows
    writeBmp("HTHUMB.BMP", thumb());
    writeBmp("HTHUMBMK.BMP", thumbMask());
    // The vertical set: the same pieces turned upright, for a vertical slider
    // of the same size (11 x 223, thumb 11 x 7).
    writeBmp("VTRACK.BMP", rotated(track(223)));
    writeBmp("VTRACK0.BMP", rotated(track(223)));
    writeBmp("VTRACKMK.BMP", canvas(11, 223, Qt::white));
    writeBmp("VTHUMB03.BMP", rotated(thumb()));
    writeBmp("VTHUMB000.BMP", rotated(thumb()));
    writeBmp("VTHUMBMK03.BMP", rotated(thumbMask()));
    writeBmp("VTHUMBMK000.BMP", rotated(thumbMask()));
}

// --- Cursors -------------------------------------------------------------------

// 131: a pointing hand, the tip of the index finger at (5, 1), its hot spot.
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

// 175: an arrow whose tip is the hot spot (0, 0), with a "no" sign over a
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
    // The note.
    const QPointF c(21.5, 21.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(19.5, 24.0), 2.4, 1.9);
    p.fillRect(QRectF(21.2, 16.0, 1.2, 8.0), Qt::black);
    p.fillRect(QRectF(21.2, 16.0, 3.6, 1.4), Qt::black);
    // The sign.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3.6));
    p.drawEllipse(c, 7.5, 7.5);
    p.setPen(QPen(Qt::black, 1.8));
    p.drawEllipse(c, 7.5, 7.5);
    p.drawLine(c + QPointF(-5.3, 5.3), c + QPointF(5.3, -5.3));
    return image;
}

// --- The icon ------------------------------------------------------------------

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

// --- The approach sound ------------------------------------------------------

// A soft two-note chime, well under a second: two bell-like tones (a fifth
// apart, the upper one a moment later) with gentle attacks and long decays,
// 44.1 kHz 16-bit stereo, peaking far below full scale.
QByteArray chime()
{
    constexpr int kRate = 44100;
    constexpr double kSeconds = 0.6;
    const int frames = int(kRate * kSeconds);
    struct Note {
        double start, frequency, level;
    };
    const Note notes[] = {{0.0, 987.77, 0.22}, {0.09, 1479.98, 0.16}};  // B5, then F#6
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (const Note& n : notes) {
            const double u = t - n.start;
            if (u < 0)
                continue;
            const double attack = std::min(1.0, u / 0.008);
            const double decay = std::exp(-u * 7.5);
            // A bell: the tone and a quieter, faster-fading partial above it.
            v += n.level * attack * decay *
                 (std::sin(2 * M_PI * n.frequency * u) + 0.25 * std::exp(-u * 12) * std::sin(2 * M_PI * n.frequency * 2.76 * u));
        }
        const double fadeOut = std::min(1.0, (kSeconds - t) / 0.05);  // end in silence
        const auto s = int16_t(std::lround(std::clamp(v * fadeOut, -1.0, 1.0) * 32767));
        samples.push_back(s);
        samples.push_back(s);
    }
    QByteArray out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.append("RIFF");
    putU32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 2);
    putU32(out, kRate);
    putU32(out, kRate * 4);
    putU16(out, 4);
    putU16(out, 16);
    out.append("data");
    putU32(out, dataBytes);
    for (int16_t s : samples)
        putU16(out, uint16_t(s));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: skinmaker DATA_FOLDER\nDraws the skin bitmaps, cursors, icon and start.wav into it.\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    outputFolder = QString::fromLocal8Bit(argv[1]);
    ensureFolder("images");
    ensureFolder("cursors");
    makeButtons();
    makeSlider();
    writePng("cursors/active.png", activeCursor());
    writePng("cursors/nolyrics.png", textLineCursor());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QString("icons/hicolor/%1x%1/apps").arg(size);
        ensureFolder(folder);
        writePng(folder + "/cantorelle.png", icon(size));
    }
    writeFile("start.wav", chime());
    return failures == 0 ? 0 : 1;
}
