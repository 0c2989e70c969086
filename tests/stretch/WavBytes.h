// Builds WAV files byte by byte, so that a test can lay out exactly the
// chunks it is about (odd sizes, pad bytes, short format chunks, lying sizes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Signals.h"  // u16At, u32At

class WavBytes {
public:
    // "RIFF", a size (fixed up by bytes()), "WAVE".
    WavBytes();

    // A format chunk of the given length; the first min(length, 16) bytes of
    // the PCM fields are written, the rest are zero bytes.
    WavBytes& format(uint32_t length, uint16_t audioFormat, int16_t channels, uint32_t sampleRate,
                     int16_t bitsPerSample);
    // A PCM format chunk of 16 bytes.
    WavBytes& pcm(int16_t channels, uint32_t sampleRate, int16_t bitsPerSample)
    {
        return format(16, 1, channels, sampleRate, bitsPerSample);
    }
    // Any chunk; an odd-sized one gets its pad byte when pad is true.
    WavBytes& chunk(const std::string& label, const std::vector<uint8_t>& body, bool pad = true);
    // A data chunk holding body; declaredSize (when given) is written as its
    // size instead of the body's.
    WavBytes& data(const std::vector<uint8_t>& body, int64_t declaredSize = -1);
    // Raw bytes, as they stand.
    WavBytes& raw(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> bytes_;
};

// count bytes counting up from first (wrapping), a recognisable payload.
std::vector<uint8_t> countingBytes(size_t count, uint8_t first = 1);
