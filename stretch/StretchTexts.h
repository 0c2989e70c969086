// Every text the stretch engine produces, in one place: the command's usage,
// introduction and licence notice, and the failure texts of the WAV reader,
// the writer and the command. Paths are quoted exactly as the caller passed
// them, between two double-quote characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stretchtext {

// The command's usage (618 characters) and introduction (140 characters).
extern const std::string_view usage;
extern const std::string_view introduction;
// A short notice of the sound library's licence terms (LGPL 2.1).
extern const std::string_view licence;

std::string quoted(const std::string& text);

// WAV reader and writer.
std::string cannotOpenForReading(const std::string& path);
std::string corruptFile(const std::string& path);
std::string unsupportedEncoding(const std::string& path);
std::string cannotOpenForWriting(const std::string& path);
extern const std::string_view writeFailed;
std::string readFailed(const std::string& path);
std::string cannotRewind(const std::string& path);
std::string outputTooLarge();

// The command.
std::string illegalParameter(const std::string& switchText);
extern const std::string_view illegalChannelCount;
extern const std::string_view outOfMemory;
std::string unsupportedSampleWidth(const std::string& path, int bitsPerSample);
std::string noChannels(const std::string& path, int channels);
std::string unsupportedSampleRate(const std::string& path, uint32_t sampleRate, uint32_t lowest, uint32_t highest);
std::string outputIsInput(const std::string& path);

}  // namespace stretchtext
