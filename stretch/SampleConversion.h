// Conversion between the 16-bit signed little-endian samples of our WAV
// files and the float samples (full scale -1..1) that this build of
// SoundTouch works on. The one place where the scale is decided.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr float kSampleFullScale = 32768.0f;

// count samples from little-endian 16-bit bytes to floats.
inline void samplesToFloat(const uint8_t* bytes, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        out[i] = static_cast<float>(s) * (1.0f / kSampleFullScale);
    }
}

// One float sample to 16 bits, rounded to nearest and saturated to
// -32768..32767 (the library's filters can overshoot full scale). NaN gives 0.
inline int16_t floatToSample(float value)
{
    const float scaled = value * kSampleFullScale;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    if (!(scaled == scaled))
        return 0;
    return static_cast<int16_t>(std::lrint(scaled));
}

// count floats to little-endian 16-bit bytes.
inline void floatToSamples(const float* in, uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int16_t s = floatToSample(in[i]);
        std::memcpy(bytes + 2 * i, &s, 2);
    }
}
