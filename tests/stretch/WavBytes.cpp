/*
 * Builds a WAV image in memory by appending to one byte vector, so the order of the chained calls
 * is the order of the chunks in the file. Chunk sizes and format fields go in as the caller gives
 * them, even where they contradict the body. The RIFF size stays zero in the builder, and bytes()
 * fills it in on the copy it returns.
 */
#include "tests/stretch/WavBytes.h"

#include <algorithm>

#include "tests/support/Signals.h"

namespace {

void putLabel(std::vector<uint8_t>& out, const std::string& label)
{
    // A shorter label is filled up with zero bytes and a longer one is cut, which keeps the size
    // field at its place.
    for (size_t i = 0; i < 4; ++i)
        out.push_back(i < label.size() ? static_cast<uint8_t>(label[i]) : 0);
}

}  // namespace

WavBytes::WavBytes()
{
    putLabel(bytes_, "RIFF");
    putU32(bytes_, 0);
    putLabel(bytes_, "WAVE");
}

WavBytes& WavBytes::format(uint32_t length, uint16_t audioFormat, int16_t channels, uint32_t sampleRate,
                           int16_t bitsPerSample)
{
    std::vector<uint8_t> fields;
    // Two channels of 16 bits give 4. A negative count wraps: -2 channels give -4, stored as
    // 65532.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    putU16(fields, audioFormat);
    putU16(fields, static_cast<uint16_t>(channels));
    putU32(fields, sampleRate);
    putU32(fields, sampleRate * blockAlign);
    putU16(fields, blockAlign);
    putU16(fields, static_cast<uint16_t>(bitsPerSample));
    // Cuts as well as extends: length 14 drops the bits field, 18 appends two zero bytes.
    fields.resize(length, 0);
    putLabel(bytes_, "fmt ");
    putU32(bytes_, length);
    bytes_.insert(bytes_.end(), fields.begin(), fields.end());
    return *this;
}

WavBytes& WavBytes::chunk(const std::string& label, const std::vector<uint8_t>& body, bool pad)
{
    putLabel(bytes_, label);
    putU32(bytes_, static_cast<uint32_t>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        bytes_.push_back(0);
    return *this;
}

WavBytes& WavBytes::data(const std::vector<uint8_t>& body, int64_t declaredSize)
{
    putLabel(bytes_, "data");
    // Unlike chunk(), an odd body gets no pad byte here.
    putU32(bytes_, static_cast<uint32_t>(declaredSize < 0 ? static_cast<int64_t>(body.size()) : declaredSize));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
}

WavBytes& WavBytes::raw(const std::vector<uint8_t>& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> WavBytes::bytes() const
{
    std::vector<uint8_t> out = bytes_;
    // The label and the size field itself are not counted: a 1044-byte file declares 1036.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

std::vector<uint8_t> countingBytes(size_t count, uint8_t first)
{
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}
