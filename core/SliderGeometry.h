// Slider: the skinned slider's geometry and value, in client pixels. The
// record lives here, with the program's state that holds one; its arithmetic
// and drawing are the skin's (skin/Slider.h).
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
    // Marks drawn on the track at these values (0..range); -1: none.
    int32_t markValues[2] = {-1, -1};
    // The track is lighter up to this value: the part of a song that is
    // decoded while the rest still decodes; -1: none (the whole song is there).
    int32_t decodedValue = -1;
    // The song's markers on the track, at these values (0..range); -1: none.
    int32_t markerValues[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};
