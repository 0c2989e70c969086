// The skinned slider: its arithmetic and its drawing through a back buffer.
#include "skin/Slider.h"

#include <QPainter>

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
    {
        QPainter buffer(&s.sliderBuffer);
        buffer.fillRect(s.sliderBuffer.rect(), QColor(99, 99, 99));
        if (!s.htrack.isNull())
            buffer.drawImage(0, 0, s.htrack, 0, 0, slider.trackW, slider.trackH);
        // The marks stand where the thumb's middle stands at their values;
        // the thumb passes over them.
        for (const int32_t mark : slider.markValues) {
            if (mark >= 0 && mark <= slider.range)
                buffer.fillRect(mark + slider.thumbW / 2 - 1, 0, 2, slider.trackH, kLyricPanel);
        }
        // The mask keeps the track where it is white and blackens the thumb's
        // shape; the thumb, black around its shape, then shows through XOR.
        const QPoint at(slider.thumbX - slider.trackX, slider.thumbY - slider.trackY);
        if (!s.hthumbmk.isNull()) {
            buffer.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            buffer.drawImage(at, s.hthumbmk, QRect(0, 0, slider.thumbW, slider.thumbH));
        }
        if (!s.hthumb.isNull()) {
            buffer.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            buffer.drawImage(at, s.hthumb, QRect(0, 0, slider.thumbW, slider.thumbH));
        }
    }
    painter.drawImage(QRect(slider.trackX, slider.trackY, slider.trackW, slider.trackH), s.sliderBuffer,
                      QRect(0, 0, slider.trackW, slider.trackH));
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
    if (slider.trackW > 0 && slider.trackH > 0)
        s.sliderBuffer = QImage(slider.trackW, slider.trackH, QImage::Format_RGB32);
}
