/*
 * Holds the fixed notices and builds the failure messages that WaveReader and WaveWriter throw
 * inside a StretchError. Fixed texts are views of string literals, which last for the whole run;
 * texts that name a path, a switch or a number are assembled anew on each call and returned by
 * value. The functions keep no state, so they can be called in any order. The header must stay
 * included: its extern declarations give the const views external linkage, without which other
 * sources could not link to them.
 */
#include "stretch/StretchTexts.h"

namespace stretchtext {

const std::string_view usage =
    "Usage :\n"
    "    soundstretch infile.wav outfile.wav [switches]\n"
    "\n"
    "Available switches are:\n"
    "  -tempo=n : Change sound tempo by n percents  (n=-95..+5000 %)\n"
    "  -pitch=n : Change sound pitch by n semitones (n=-60..+60 semitones)\n"
    "  -rate=n  : Change sound rate by n percents   (n=-95..+5000 %)\n"
    "  -bpm=n   : Detect the BPM rate of sound and adjust tempo to meet 'n' BPMs.\n"
    "             If '=n' is omitted, just detects the BPM rate.\n"
    "  -quick   : Use quicker tempo change algorithm (gain speed, lose quality)\n"
    "  -naa     : Don't use anti-alias filtering (gain speed, lose quality)\n"
    "  -license : Display the program license text (LGPL)\n";

// Ends with an empty line, so that whatever is printed next stands apart.
const std::string_view introduction =
    "This application processes WAV audio files by modifying the sound tempo,\n"
    "pitch and playback rate properties independently from each other.\n"
    "\n";

// Our own summary of the terms; it has to fit in the run's message text
// together with the version line.
const std::string_view licence =
    "Tempo, pitch and rate changes and tempo detection are done by the SoundTouch\n"
    "sound-processing library, free software under the GNU Lesser General Public\n"
    "License, version 2.1 (LGPL 2.1), published by the Free Software Foundation.\n"
    "\n"
    "In short: you may copy and share the library, change it and pass on your\n"
    "changed version under the same licence; a program that uses the library must\n"
    "let its users replace the library with a version of their own, and whoever\n"
    "passes the library on must also offer its source code.\n"
    "\n"
    "The library is provided as it is, without any warranty: not that it works,\n"
    "nor that it suits any purpose. The licence text itself governs; read it at\n"
    "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html\n";

// Nothing is escaped: a double quote inside the text appears as it is, and an empty text gives
// just the two quotes.
std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}

std::string cannotOpenForReading(const std::string& path)
{
    return "Error : Unable to open file " + quoted(path) + " for reading.";
}

// The reader throws this when its header walk fails: a missing RIFF or WAVE label, an unprintable
// chunk label, a file that ends too early, or no format chunk before the data.
std::string corruptFile(const std::string& path)
{
    return "File " + quoted(path) + " is corrupt or not a WAV file";
}

// Thrown for a well-formed header whose audioFormat is not 1.
std::string unsupportedEncoding(const std::string& path)
{
    return "File " + quoted(path) + " uses unsupported encoding.";
}

std::string cannotOpenForWriting(const std::string& path)
{
    return "Error : Unable to open file " + quoted(path) + " for writing.";
}

const std::string_view writeFailed = "Error while writing to a wav file.";

// Thrown only when the stream reports an error; a file that merely ends early gives a short read
// instead.
std::string readFailed(const std::string& path)
{
    return "Error while reading from the wav file " + quoted(path) + ".";
}

// Also reports a failed seekData, which rewinds first and then moves forward.
std::string cannotRewind(const std::string& path)
{
    return "Error : Unable to read file " + quoted(path) + " again from its start.";
}

// writeBytes throws this before writing any of the block, so its byte count still matches the
// file.
std::string outputTooLarge()
{
    return "Error : The output would pass the 4 GB that a wav file can hold.";
}

std::string illegalParameter(const std::string& switchText)
{
    // The view is copied into a string because a std::string and a string_view have no common
    // operator+ before C++26.
    return "ERROR : Illegal parameter " + quoted(switchText) + ".\n\n" + std::string(usage);
}

const std::string_view illegalChannelCount = "Illegal number of channels";

const std::string_view outOfMemory = "Couldn't allocate memory!\n";

// The accepted width is part of the wording, so a change to it must be made here too; 24 gives
// "has 24-bit samples".
std::string unsupportedSampleWidth(const std::string& path, int bitsPerSample)
{
    return "File " + quoted(path) + " has " + std::to_string(bitsPerSample) +
           "-bit samples; only 16-bit samples can be processed.";
}

std::string noChannels(const std::string& path, int channels)
{
    return "File " + quoted(path) + " declares " + std::to_string(channels) +
           " channels; it holds no sound that can be processed.";
}

// The limits come from the caller, so the text follows the range it passes: 4000, 8000, 48000
// reads "4000 Hz; only 8000 to 48000 Hz".
std::string unsupportedSampleRate(const std::string& path, uint32_t sampleRate, uint32_t lowest, uint32_t highest)
{
    return "File " + quoted(path) + " has a sample rate of " + std::to_string(sampleRate) + " Hz; only " +
           std::to_string(lowest) + " to " + std::to_string(highest) + " Hz can be processed.";
}

std::string outputIsInput(const std::string& path)
{
    return "Error : Output file " + quoted(path) +
           " is the input file; writing it would destroy the sound being read.";
}

}  // namespace stretchtext
