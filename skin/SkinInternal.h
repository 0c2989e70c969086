// What the skin's own files share: the window surface, the skin bitmaps and
// the slider's back buffer (struct Skin, held by appState.skin), and the
// small drawing helpers the painting uses.
//
// Threads: user-interface thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QPainter;

// The title band and its text, shared by the paint and the song's state.
inline const QColor kTitleBand(14, 26, 43);
inline const QColor kTitleText(200, 210, 220);
// The text line's panel while the song has lyrics; also the practice loop's
// marks on the position slider.
inline const QColor kLyricPanel(228, 228, 148);
// The song's markers on the position slider: a light blue that stands out
// from the track and from the loop's yellow marks.
inline const QColor kMarkerColour(110, 190, 255);

struct Skin {
    QImage surface;  // the window's face, 307 x 94 face pixels at the screen's ratio times the face's scale
    std::function<void(const QRect&)> changed;
    int paintDepth = 0;  // inside paintMainWindow: its parts do not report their own rectangles
    bool facePending = true;  // the window's next paint redraws the whole face

    // Buttons (command number in brackets).
    QImage close1, close2;        // [0] normal, pressed
    QImage minimize1, minimize2;  // [1] normal, pressed
    QImage play11, play12;        // [2] normal, pressed; idle at x 0, playing at x 24
    QImage save;                  // [6] normal at x 0, pressed at x 76
    QImage help;                  // [7] normal at x 0, pressed at x 24
    QImage load;                  // [8] normal at x 0, pressed at x 73
    QImage pitch2;                // [10] normal at x 0, pressed at x 76

    // The position slider: track, thumb and the thumb's mask (black where
    // the thumb is opaque, white where the track shows through).
    QImage htrack, htrackmk, hthumb, hthumbmk;
    // Files of the set that are read with the others and never drawn.
    std::vector<QImage> undrawn;

    // The slider's back buffer (trackW x trackH face pixels, at the images'
    // scale): the thumb is combined with the track here before the result
    // goes to the surface.
    QImage sliderBuffer;

    // The set the images above were read from: 1 for images/, 2 for
    // images/2x/ (each image also carries it as its device pixel ratio).
    int imageScale = 0;
};

// The set of skin images the face's scale asks for: 1, or 2 above 100 %.
int skinImageScale();

// Draws `source` (in face pixels of the image: its pixels divided by its
// device pixel ratio) of a skin image into `target`.
void drawSkinImage(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

// The skin, made on first use (appState.skin).
Skin& skin();

// Tells the window that `rect` (logical pixels) of the surface changed,
// unless a whole paint is under way (it repaints everything at its end).
void reportChanged(const QRect& rect);

// A line one pixel wide from (x0, y0) towards (x1, y1), leaving out the end
// point, as the face's measures count. Only horizontal and vertical lines
// are drawn here, as filled pixel rows, so that they stay crisp at any
// device pixel ratio.
void drawPixelLine(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& colour);

// A font of `family` whose line height (ascent + descent) is at most
// `cellHeight` logical pixels: the skin's texts are sized by the height of
// their character cell, and the substituted fonts of Linux differ in their
// proportions. `weight` is a CSS-style weight (100 thin, 400 normal).
QFont skinFont(const char* family, int cellHeight, int weight);

// The window's two bevels over (left, top, right, bottom): four rings each,
// ring i in colours[i], two pixels further in than the ring before. The light
// one runs up the left and along the top, the dark one along the bottom and
// up the right.
void drawLightBevel(QPainter& painter, int left, int top, int right, int bottom, const QColor (&colours)[4]);
void drawDarkBevel(QPainter& painter, int left, int top, int right, int bottom, const QColor (&colours)[4]);

// The clock, the text line and the slider drawn with an open painter, for
// the paint (which holds one painter throughout) and for their public forms.
void drawClockOn(QPainter& painter, int32_t seconds);
void drawTextLineOn(QPainter& painter, const std::string& text, std::chrono::milliseconds lasts = {});
void drawSliderOn(QPainter& painter, const struct Slider& slider);
void drawSongStateOn(QPainter& painter);
