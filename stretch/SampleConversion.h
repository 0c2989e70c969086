// Conversion between the 16-bit signed samples of our WAV files and the float
// samples (full scale -1..1) that this build of SoundTouch works on. The one
// place where the scale is decided. The 16-bit side is the file's bytes as
// they stand: little-endian, which WaveFile.h asserts is the native order.
//
// Every sample of a song passes here twice, so the loops use SSE2 where the
// machine has it (every x86-64 does); the scalar code gives the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr float kSampleFullScale = 32768.0f;

// One float sample to 16 bits: rounded to nearest (ties to even, as the SSE2
// conversion does) and saturated to -32768..32767, since the library's filters
// can overshoot full scale. A NaN gives -32768.
inline int16_t floatToSample(float value)
{
    float scaled = value * kSampleFullScale;
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    // Adding and taking away 1.5 x 2^23 leaves the value rounded to a whole
    // number in the current (nearest-even) rounding mode.
    constexpr float roundingShift = 12582912.0f;
    return static_cast<int16_t>(static_cast<int>((scaled + roundingShift) - roundingShift));
}

inline void samplesToFloat(const int16_t* in, float* out, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1.0f / kSampleFullScale);
    for (; i + 8 <= count; i += 8) {
        const __m128i pcm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Each 16-bit sample into the top half of a 32-bit lane, then shifted
        // down with its sign.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(pcm, pcm), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(pcm, pcm), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / kSampleFullScale);
}

inline void floatToSamples(const float* in, int16_t* out, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kSampleFullScale);
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        // Clamped before converting: out of the 32-bit range the conversion
        // would give INT_MIN. max_ps returns its second operand for a NaN.
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        a = _mm_min_ps(_mm_max_ps(a, lowest), highest);
        b = _mm_min_ps(_mm_max_ps(b, lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i)
        out[i] = floatToSample(in[i]);
}
