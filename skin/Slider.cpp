// The skinned slider: its arithmetic and its drawing through a back buffer.
#include "skin/Slider.h"

#include <QPainter>

#include <algorithm>

#include "core/AppState.h"
#include "skin/SkinInternal.h"

Slider makeSlider(int32_t trackX, int32_t trackY, int32_t trackW, int32_t trackH, int32_t thumbX, int32_t thumbY,
                  int32_t thumbW, int32_t thumbH, int32_t range, int32_t vertical)
{
    Slider slider;
    slider.step = 1;
    slider.trackX = trackX;
    slider.trackY = trackY;
    slider.trackW = trackW;
    slider.trackH = trackH;
    slider.thumbX = thumbX;
    slider.thumbY = thumbY;
    slider.thumbW = thumbW;
    slider.thumbH = thumbH;
    slider.range = range;
    slider.vertical = vertical;
    slider.value = 0;
    return slider;
}

void placeThumb(Slider& slider)
{
    if (slider.vertical)
        slider.thumbY = slider.value * slider.step + slider.trackY;
    else
        slider.thumbX = slider.value * slider.step + slider.trackX;
}

void dragThumb(Slider& slider, int32_t x, int32_t y)
{
    const bool vertical = slider.vertical != 0;
    const int32_t p = vertical ? y : x;
    int32_t& position = vertical ? slider.thumbY : slider.thumbX;
    const int32_t size = vertical ? slider.thumbH : slider.thumbW;
    const int32_t start = vertical ? slider.trackY : slider.trackX;
    const int32_t length = vertical ? slider.trackH : slider.trackW;

    const int32_t delta = p - slider.lastMouse;
    if (delta > 0)
        position = position + size + delta < start + length ? position + delta : start + length - size;
    else if (delta < 0)
        position = position + delta > start ? position + delta : start;
}

void drawSliderOn(QPainter& painter, const Slider& slider)
{
    Skin& s = skin();
    if (s.sliderBuffer.isNull())
        return;  // not set up yet: the first paint draws it
    const QRectF track(0, 0, slider.trackW, slider.trackH);
    {
        QPainter buffer(&s.sliderBuffer);
        buffer.fillRect(track, QColor(99, 99, 99));
        if (!s.htrack.isNull())
            drawSkinImage(buffer, track, s.htrack, track);
        // The part decoded while the rest still decodes is lighter, as
        // players show what they have buffered.
        if (slider.decodedValue >= 0) {
            const int end = std::min(slider.decodedValue, slider.range) + slider.thumbW / 2;
            buffer.fillRect(QRectF(0, 0, end, slider.trackH), QColor(255, 255, 255, 70));
        }
        // The marks stand where the thumb's middle stands at their values;
        // the thumb passes over them.
        for (const int32_t mark : slider.markValues) {
            if (mark >= 0 && mark <= slider.range)
                buffer.fillRect(mark + slider.thumbW / 2 - 1, 0, 2, slider.trackH, kLyricPanel);
        }
        // The markers the same way, in a colour of their own, over the
        // loop's marks where they meet.
        for (const int32_t marker : slider.markerValues) {
            if (marker >= 0 && marker <= slider.range)
                buffer.fillRect(marker + slider.thumbW / 2 - 1, 0, 2, slider.trackH, kMarkerColour);
        }
        // The mask keeps the track where it is white and blackens the thumb's
        // shape; the thumb, black around its shape, then shows through XOR.
        // Buffer and images share their scale, so that these combine pixel
        // for pixel.
        const QRectF thumb(slider.thumbX - slider.trackX, slider.thumbY - slider.trackY, slider.thumbW, slider.thumbH);
        const QRectF thumbImage(0, 0, slider.thumbW, slider.thumbH);
        if (!s.hthumbmk.isNull()) {
            buffer.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            drawSkinImage(buffer, thumb, s.hthumbmk, thumbImage);
        }
        if (!s.hthumb.isNull()) {
            buffer.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            drawSkinImage(buffer, thumb, s.hthumb, thumbImage);
        }
    }
    drawSkinImage(painter, QRectF(slider.trackX, slider.trackY, slider.trackW, slider.trackH), s.sliderBuffer, track);
}

void drawSlider(const Slider& slider)
{
    Skin& s = skin();
    if (s.surface.isNull() || s.sliderBuffer.isNull())
        return;
    {
        QPainter painter(&s.surface);
        drawSliderOn(painter, slider);
    }
    reportChanged(QRect(slider.trackX, slider.trackY, slider.trackW, slider.trackH));
}

void setUpSliders()
{
    const Slider& slider = appState.positionSlider;
    Skin& s = skin();
    const int scale = std::max(s.imageScale, 1);
    if (slider.trackW > 0 && slider.trackH > 0) {
        s.sliderBuffer = QImage(slider.trackW * scale, slider.trackH * scale, QImage::Format_RGB32);
        s.sliderBuffer.setDevicePixelRatio(scale);
    }
}
