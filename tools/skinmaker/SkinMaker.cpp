// The skin maker: draws Cantorelle's face and writes it as the program reads
// it. Everything the window shows from files comes from here: the button,
// slider and never-drawn bitmaps (images/*.bmp, 24-bit, the pixel data last
// and the image size in the header), the two cursors (cursors/*.png), the
// program icon at the usual desktop sizes (icons/hicolor/<n>x<n>/apps/) and
// the approach sound start.wav (a soft synthesized chime).
//
// Usage: skinmaker <data folder>    (the project keeps its output in data/)
//
// The skin images come twice: in images/ at the window's own size, and in
// images/2x/ drawn at twice that size, for a window drawn larger.
//
// The colours are the window's own: the title band RGB(14, 26, 43), the body
// RGB(99, 99, 99) and the greys of its bevels.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/skinmaker/SkinFiles.h"

namespace {

// --- Drawing helpers ---------------------------------------------------------

// A canvas of `width` x `height` window pixels at the set's scale: what is
// painted on it in window pixels lands on drawScale x drawScale pixels.
QImage canvas(int width, int height, const QColor& background)
{
    QImage image(width * drawScale, height * drawScale, QImage::Format_RGB32);
    image.setDevicePixelRatio(drawScale);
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
QImage wideButton(int width, int height, const QString& text, const std::function<void(QPainter&, QRectF, bool)>& glyph,
                  int glyphWidth = 11, int labelPixels = 0)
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
            const QRectF glyphBox(labelBox.left() + 4, labelBox.center().y() - 5.5 + 0.5, glyphWidth, 11);
            p.setRenderHint(QPainter::Antialiasing);
            glyph(p, glyphBox, pressed);
            p.setRenderHint(QPainter::Antialiasing, false);
            labelBox.setLeft(labelBox.left() + glyphWidth + 5);
        }
        const int pixels = labelPixels > 0 ? labelPixels : text.size() > 6 ? 10 : 11;
        QFont font = labelFont(pixels);
        if (labelPixels > 0) {
            // A long label: its letters drawn closer, then smaller, until it
            // keeps 3 pixels clear of the box on each side.
            font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
            while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > labelBox.width() - 6)
                font.setPixelSize(font.pixelSize() - 1);
        }
        drawLabel(p, labelBox, text, font, pressed ? kAccent.darker(160) : kLabel,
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

// Pitch and tempo: a quaver, the note the change moves (narrow, so that the
// long label keeps clear of the button's edges).
void pitchTempoGlyph(QPainter& p, QRectF box, bool pressed)
{
    const QColor ink = pressed ? kAccent.darker(160) : kTitleBand;
    const qreal l = box.left(), t = box.top(), b = box.bottom();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.save();
    p.translate(l + 2.2, b - 2.0);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 2.3, 1.6);
    p.restore();
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal stem = l + 4.1;
    p.drawLine(QPointF(stem, b - 2.2), QPointF(stem, t + 0.8));
    QPainterPath flag;
    flag.moveTo(stem, t + 0.8);
    flag.cubicTo(QPointF(stem + 1.0, t + 3.0), QPointF(stem + 3.4, t + 3.6), QPointF(stem + 2.4, t + 7.0));
    p.drawPath(flag);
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
    writeBmp("pitch2.bmp", wideButton(76, 25, QStringLiteral("Pitch/Tempo"), pitchTempoGlyph, 6, 10));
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
    QPainter p(&image);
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
            p.fillRect(QRect(x, y, 1, 1), c);
        }
    }
    p.end();
    return image;
}

// The mask: black where the thumb is opaque, white where the track shows.
QImage thumbMask()
{
    QImage image = canvas(7, 11, Qt::white);
    QPainter p(&image);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 7; ++x)
            if (thumbOpaque(x, y))
                p.fillRect(QRect(x, y, 1, 1), Qt::black);
    p.end();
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
    // The same images drawn at twice the size, for a window drawn at 150 %
    // or 200 %.
    imagesFolder = "images/2x";
    drawScale = 2;
    ensureFolder(imagesFolder);
    makeButtons();
    makeSlider();
    imagesFolder = "images";
    drawScale = 1;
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
