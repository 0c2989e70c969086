// What a WAV file declares, read from its header without trusting it: the
// checks that decide, before any graph is built, whether a WAV song or an
// encoder input can be used, and how.
//
// The stretch engine reads 16-bit PCM with one or two channels as it stands;
// every other sound a WAV file can carry as raw samples (8, 24 or 32-bit PCM,
// 32 or 64-bit float, the extensible format, more channels) is converted by
// a graph (wavparse, audioconvert) first. A file that is no WAV at all, or
// whose header is cut short or declares no sound, is refused with a reason.
//
// Threads: plain file reading; any thread.
#pragma once

#include <cstdint>
#include <string>

struct WavLayout {
    std::string problem;        // "" when the file can be used; else why not
    uint16_t formatTag = 0;     // 1 PCM, 3 float (the sub-format for the extensible format)
    bool extensible = false;    // format tag 0xFFFE
    uint16_t channels = 0;
    uint32_t sampleRate = 0;    // frames per second
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;    // bytes per frame
    uint64_t dataOffset = 0;    // first byte of the data chunk's contents
    uint64_t dataBytes = 0;     // as the header declares it
    uint64_t fileBytes = 0;

    // The data chunk as declared lies wholly inside the file.
    bool dataWhole() const { return dataOffset + dataBytes <= fileBytes; }
    // Bytes of sound the file really holds.
    uint64_t soundBytes() const { return dataWhole() ? dataBytes : fileBytes - dataOffset; }
};

// wavparse takes a data chunk of 2 GiB or more for a broken one and ends the
// stream at once; from this size on it must be told to read to the end of
// the file (its "ignore-length").
inline constexpr uint64_t kWavParseSizeLimit = uint64_t{1} << 31;

// Reads the RIFF header of the file at path, up to the start of the data
// chunk, whatever its encoding. problem is set for a file that cannot be
// read, no "RIFF"/"WAVE", a header cut short, no format chunk before the
// data, a format chunk too short, no data chunk.
WavLayout readWavHeader(const std::string& path);

// readWavHeader, and the file must hold sound the program can use.
// problem is set for: a file that cannot be read, no "RIFF"/"WAVE", a
// header cut short, no format chunk, a format chunk too short, no data
// chunk, no channels, no sample rate or sample width, a frame size that does
// not fit the channels, a sample rate the program cannot work with (outside
// 500 to 768000 frames per second), a data chunk that holds no sound, and an
// encoding other than PCM or float samples.
WavLayout inspectWav(const std::string& path);

// The stretch engine reads the file as it stands: 16-bit PCM (not the
// extensible format), one or two channels, the whole data chunk present.
bool wavReadableAsIs(const WavLayout& layout);
