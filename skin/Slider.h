// The skinned slider's operations on its record (core/SliderGeometry.h). The
// arithmetic is plain C++; drawSlider draws into the window surface
// (skin/Skin.h).
//
// Threads: user-interface thread only.
#pragma once

#include "core/SliderGeometry.h"

// A slider with its track, thumb start position and size, range and
// orientation; step 1, value 0.
Slider makeSlider(int32_t trackX, int32_t trackY, int32_t trackW, int32_t trackH, int32_t thumbX, int32_t thumbY,
                  int32_t thumbW, int32_t thumbH, int32_t range, int32_t vertical);

// Moves the thumb to where `value` says. Does not draw.
void placeThumb(Slider& slider);

// Moves the thumb by the mouse movement since lastMouse along the axis, kept
// inside the track. Changes neither lastMouse nor value.
void dragThumb(Slider& slider, int32_t x, int32_t y);

// Draws the slider's track, its marks (2 pixels wide, in the lyric panel's
// yellow), its markers (2 pixels wide, in kMarkerColour) and its thumb into the window surface. Nothing before the first
// paint has set the slider up.
void drawSlider(const Slider& slider);

// Makes the slider's back buffer; called once by the first paint.
void setUpSliders();
