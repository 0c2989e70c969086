// The window surface and the window's paint: background, title band, bevels,
// separators, title, the text line's frame, and the skin's button images.
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/AppState.h"
#include "skin/Skin.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinInternal.h"
#include "skin/SkinTexts.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

const QColor kBody(99, 99, 99);
// Outermost ring first. The last colour equals kBody, so the innermost ring of either bevel blends
// into the face.
const QColor kLightRings[4] = {{199, 199, 199}, {179, 179, 179}, {139, 139, 139}, {99, 99, 99}};
const QColor kDarkRings[4] = {{19, 19, 19}, {39, 39, 39}, {79, 79, 79}, {99, 99, 99}};
const QColor kSeparators[5] = {{179, 179, 179}, {139, 139, 139}, {19, 19, 19}, {39, 39, 39}, {79, 79, 79}};
const QColor kFrameShadow(39, 39, 39);
const QColor kFrameLight(179, 179, 179);

// A polyline of one-pixel lines, each without its end point: every point
// but the last is drawn.
void drawPolyline(QPainter& painter, std::initializer_list<QPoint> points, const QColor& colour)
{
    const QPoint* previous = nullptr;
    for (const QPoint& point : points) {
        if (previous)
            drawPixelLine(painter, previous->x(), previous->y(), point.x(), point.y(), colour);
        previous = &point;
    }
}

// The image of a button: which bitmap, and where in it.
struct ButtonImage {
    // Stays null for a button without an image, and drawSkinButton then draws nothing.
    const QImage* bitmap = nullptr;
    int sourceX = 0;
};

// Buttons 0, 1 and 2 keep the pressed look in a second bitmap; the others hold both looks side by
// side in one, so pressing moves sourceX instead. The pointer leads into the Skin and ends with
// releaseSkin.
ButtonImage buttonImage(int button, bool pressed)
{
    Skin& s = skin();
    switch (button) {
    case 0:
        return {pressed ? &s.close2 : &s.close1, 0};
    case 1:
        return {pressed ? &s.minimize2 : &s.minimize1, 0};
    case 2:
        return {pressed ? &s.play12 : &s.play11, appState.playing ? 24 : 0};
    case 6:
        return {&s.save, pressed ? 76 : 0};
    case 7:
        return {&s.help, pressed ? 24 : 0};
    case 8:
        return {&s.load, pressed ? 73 : 0};
    case 10:
        return {&s.pitch2, pressed ? 76 : 0};
    default:
        return {};
    }
}

// Copies `size` of `bitmap` from (sourceX, 0) to `target`; a bitmap that
// failed to load leaves the target as it was.
void copyBitmap(QPainter& painter, const QImage& bitmap, int sourceX, const QRect& target)
{
    if (!bitmap.isNull())
        drawSkinImage(painter, QRectF(target), bitmap, QRectF(QPoint(sourceX, 0), target.size()));
}

// Kept outside Skin, so the chosen size outlives releaseSkin. The mapping functions follow a
// change at once, the surface only when it is next created.
int faceScalePercent = 100;

}  // namespace

void drawSkinImage(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    const qreal ratio = image.devicePixelRatio();
    // QImage source rectangles count real pixels: at ratio 2, the face rectangle (76, 0, 76, 25)
    // becomes (152, 0, 152, 50).
    const QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
    // An image of the larger set shrinks smoothly onto a face drawn at 150 %;
    // where it lands pixel for pixel (200 %, the slider's buffer) it is
    // copied as it is.
    const bool smooth = ratio > 1 && painter.device() && painter.device()->devicePixelRatio() != ratio;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, image, pixels);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void setFaceScale(int percent)
{
    faceScalePercent = std::find(std::begin(kFaceScales), std::end(kFaceScales), percent) != std::end(kFaceScales)
                           ? percent
                           : 100;
}

int faceScale()
{
    return faceScalePercent;
}

int skinImageScale()
{
    return faceScalePercent > 100 ? 2 : 1;
}

// Rounds outwards so that partly covered window pixels are repainted too. At 150 %, (171, 60, 76,
// 25) spans 256.5 to 370.5 by 90 to 127.5 and gives (256, 90, 115, 38).
QRect faceToWindow(const QRect& faceRect)
{
    const double k = faceScalePercent / 100.0;
    const int left = int(std::floor(faceRect.x() * k)), top = int(std::floor(faceRect.y() * k));
    const int right = int(std::ceil((faceRect.x() + faceRect.width()) * k));
    const int bottom = int(std::ceil((faceRect.y() + faceRect.height()) * k));
    return QRect(left, top, right - left, bottom - top);
}

// Floor, unlike a plain cast, keeps points left of or above the face negative: at 150 %, -1 gives
// -1 and not 0, which would lie on the face.
QPoint windowToFace(const QPoint& windowPoint)
{
    const double k = faceScalePercent / 100.0;
    return QPoint(int(std::floor(windowPoint.x() / k)), int(std::floor(windowPoint.y() / k)));
}

// appState owns the object through a plain pointer. A call after releaseSkin makes a new Skin with
// a null surface and no callback.
Skin& skin()
{
    if (!appState.skin)
        appState.skin = new Skin;
    return *appState.skin;
}

void reportChanged(const QRect& rect)
{
    Skin& s = skin();
    if (s.paintDepth == 0 && s.changed)
        s.changed(rect.intersected(QRect(0, 0, kWindowWidth, kWindowHeight)));
}

// Drawn backwards, the start point still counts and the end does not: from x 10 to x 4 fills 5 to
// 10. Equal points draw nothing.
void drawPixelLine(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& colour)
{
    if (y0 == y1 && x0 != x1)
        painter.fillRect(x0 < x1 ? QRect(x0, y0, x1 - x0, 1) : QRect(x1 + 1, y0, x0 - x1, 1), colour);
    else if (x0 == x1 && y0 != y1)
        painter.fillRect(y0 < y1 ? QRect(x0, y0, 1, y1 - y0) : QRect(x0, y1 + 1, 1, y0 - y1), colour);
}

QFont skinFont(const char* family, int cellHeight, int weight)
{
    QFont font{QString::fromLatin1(family)};
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferQuality);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Tries sizes from the cell height downwards, since a font's line height usually exceeds its
    // pixel size. The search ends at 5 pixels even if that is still too tall.
    for (int pixels = cellHeight; pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    return font;
}

// Each ring is two pixels thick, hence two polylines, the second one pixel further in. With left
// 0, ring 0 fills columns 0 and 1, and ring 3 columns 6 and 7.
void drawLightBevel(QPainter& painter, int left, int top, int right, int bottom, const QColor (&colours)[4])
{
    for (int i = 0; i < 4; ++i) {
        const int k = 2 * i;
        drawPolyline(painter, {{left + k, bottom - k}, {left + k, top + k}, {right - k, top + k}}, colours[i]);
        drawPolyline(painter,
                     {{left + k + 1, bottom - 1 - k}, {left + k + 1, top + k + 1}, {right - 1 - k, top + k + 1}},
                     colours[i]);
    }
}

// The right edge is exclusive (the first column is right - 1), but the bottom is the last row
// itself, so callers pass the height less one.
void drawDarkBevel(QPainter& painter, int left, int top, int right, int bottom, const QColor (&colours)[4])
{
    for (int i = 0; i < 4; ++i) {
        const int k = 2 * i;
        drawPolyline(painter, {{left + k, bottom - k}, {right - 1 - k, bottom - k}, {right - 1 - k, top + k}},
                     colours[i]);
        drawPolyline(painter,
                     {{left + k + 1, bottom - 1 - k}, {right - 2 - k, bottom - 1 - k}, {right - 2 - k, top + k + 1}},
                     colours[i]);
    }
}

void createWindowSurface(qreal devicePixelRatio, std::function<void(const QRect&)> changed)
{
    Skin& s = skin();
    // Written as a negation so that NaN also falls back to 1.
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1;
    // Folding the face's scale into the ratio lets all drawing keep face coordinates. A ratio of 1
    // at 150 % gives 1.5 and an image of 461 x 141 pixels.
    devicePixelRatio *= faceScalePercent / 100.0;
    const QSize size(int(std::ceil(kWindowWidth * devicePixelRatio)), int(std::ceil(kWindowHeight * devicePixelRatio)));
    s.surface = QImage(size, QImage::Format_RGB32);
    s.surface.setDevicePixelRatio(devicePixelRatio);
    s.surface.fill(kBody);
    s.changed = std::move(changed);
    s.facePending = true;
}

void invalidateWindow(const QRect& rect)
{
    if (QWidget* window = appState.mainWindow) {
        skin().facePending = true;
        window->update(faceToWindow(rect));
    }
}

void paintPendingFace()
{
    Skin& s = skin();
    if (s.facePending) {
        // Cleared before painting, so a repaint asked for during the paint stays pending.
        s.facePending = false;
        paintMainWindow();
    }
}

// Reads appState.skin directly, so that asking for the surface does not create a Skin. The
// reference must not be kept across releaseSkin.
const QImage& windowSurface()
{
    static const QImage none;
    return appState.skin ? appState.skin->surface : none;
}

void paintMainWindow()
{
    Skin& s = skin();
    if (s.surface.isNull())
        return;
    // A new Skin has imageScale 0, which matches no set, so its first paint loads the images.
    // Going from 100 to 150 % reloads them; 150 to 200 % does not, as both use set 2.
    if (appState.skinPending || s.imageScale != skinImageScale()) {
        loadSkinBitmaps();
        setUpSliders();
        appState.skinPending = false;
    }
    // Silences reportChanged in the parts drawn below. The inner block ends the painter before the
    // single report at the end, whose callback may read the surface.
    ++s.paintDepth;
    {
        QPainter painter(&s.surface);
        const int right = kWindowWidth, bottom = kWindowHeight;
        painter.fillRect(0, 0, right, bottom, kBody);
        painter.fillRect(0, 0, right, 16, kTitleBand);
        drawLightBevel(painter, 0, 16, right, bottom, kLightRings);
        // Drawn after the light bevel, so the dark colours win in the bottom-left corner, where
        // the two overlap.
        drawDarkBevel(painter, 0, 16, right, bottom - 1, kDarkRings);
        // The horizontal separator fills rows 50 to 54 downwards, while the upright ones grow
        // leftwards, the first from column 84 to 80, and run from row 86 up to 56.
        for (int k = 0; k < 5; ++k) {
            drawPixelLine(painter, 10, 50 + k, right - 10, 50 + k, kSeparators[k]);
            for (int x : {84 - k, 168 - k, 252 - k})
                drawPixelLine(painter, x, bottom - 8, x, 55, kSeparators[k]);
        }
        if (!appState.playing)
            drawClockOn(painter, clockSecondsAtThumb());

        painter.setFont(skinFont("Verdana", 13, 100));
        const QString title = QString::fromLatin1(kWindowTitleText);
        const QFontMetrics metrics = painter.fontMetrics();
        // Measured with the font set just above, so setFont has to come first.
        const QRect titleRect(10, 1, metrics.horizontalAdvance(title), metrics.height());
        painter.fillRect(titleRect, kTitleBand);
        painter.setPen(kTitleText);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, title);
        drawSongStateOn(painter);

        // Each polyline omits its last point, which is the other's first, so the two close the
        // frame with each corner drawn once.
        drawPolyline(painter, {{40, 34}, {40, 22}, {290, 22}}, kFrameShadow);
        drawPolyline(painter, {{290, 22}, {290, 34}, {40, 34}}, kFrameLight);

        drawTextLineOn(painter, textLineTextNow());

        copyBitmap(painter, s.load, 0, QRect(6, 60, 73, 25));
        copyBitmap(painter, s.save, 0, QRect(171, 60, 76, 25));
        drawSliderOn(painter, appState.positionSlider);
    }
    --s.paintDepth;
    reportChanged(QRect(0, 0, kWindowWidth, kWindowHeight));
}

// The first case that holds wins: no song, encoding, a showing lyric, then the song's name. The
// line index is also held below kLyricSlots, so a larger lyricLineCount cannot lead past the
// slots.
std::string textLineTextNow()
{
    // A lyric line that shows stays through a repaint of the face.
    const bool lyricShown = appState.lyricsAvailable && appState.lyricLine >= 0 &&
                            appState.lyricLine < std::min(appState.lyricLineCount, kLyricSlots);
    return !appState.songLoaded ? kStatusNoSong
           : appState.compressing ? kStatusEncoding
           : lyricShown ? appState.lyricLines[size_t(appState.lyricLine)]
                        : appState.songShownName;
}

// `rect` also sets how much of the bitmap is copied; nothing is stretched to fit. For button 8, a
// rectangle wider than 73 would take in part of the pressed image.
void drawSkinButton(QPainter& painter, int button, bool pressed, const QRect& rect)
{
    const ButtonImage image = buttonImage(button, pressed);
    if (image.bitmap)
        copyBitmap(painter, *image.bitmap, image.sourceX, rect);
}

void releaseSkin()
{
    delete appState.skin;
    appState.skin = nullptr;
    // Makes the next paint on a new surface read the bitmaps and set up the sliders again.
    appState.skinPending = true;
}
