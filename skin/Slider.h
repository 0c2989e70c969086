// Slider: the skinned slider's geometry and value, in client pixels, and its
// operations. The arithmetic is plain C++; drawSlider draws into the window
// surface (skin/Skin.h).
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>

struct Slider {
    int32_t step = 0;  // pixels per value unit; 1 for every slider
    int32_t trackX = 0, trackY = 0, trackW = 0, trackH = 0;
    int32_t thumbX = 0, thumbY = 0, thumbW = 0, thumbH = 0;
    int32_t range = 0;      // track length minus thumb length along the axis
    int32_t vertical = 0;   // 0: horizontal (axis x), 1: vertical (axis y)
    int32_t lastMouse = 0;  // mouse coordinate along the axis at the previous drag step
    int32_t value = 0;      // 0..range
};

// A slider with its track, thumb start position and size, range and
// orientation; step 1, value 0.
Slider makeSlider(int32_t trackX, int32_t trackY, int32_t trackW, int32_t trackH, int32_t thumbX, int32_t thumbY,
                  int32_t thumbW, int32_t thumbH, int32_t range, int32_t vertical);

// Moves the thumb to where `value` says. Does not draw.
void placeThumb(Slider& slider);

// Moves the thumb by the mouse movement since lastMouse along the axis, kept
// inside the track. Changes neither lastMouse nor value.
void dragThumb(Slider& slider, int32_t x, int32_t y);

// Draws the slider's track with its thumb into the window surface. Nothing
// before the first paint has set the slider up.
void drawSlider(const Slider& slider);

// Makes the slider's back buffer; called once by the first paint.
void setUpSliders();
