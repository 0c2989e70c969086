// What "cantorelle render" is asked to do, worked out before any song is
// touched: the switches read from the command line, and the file each song
// is saved to. Plain logic that the tests drive directly.
//
// Threads: any; no shared state.
#pragma once

#include <string>
#include <vector>

// The form a rendered song is saved in, as the window program's save does.
enum class RenderFormat { Mp3, Wav };

struct RenderOptions {
    std::vector<std::string> songs;
    std::string folder;      // where the outputs go, ending in '/'
    int pitchSemitones = 0;  // -12..12
    int pitchCents = 0;      // -50..50, on top of the semitones
    int tempoPercent = 100;  // 50..200 of the song's own tempo
    bool finestEngine = false;  // -engine=finest (else the quick one)
    bool keepVoice = false;     // -formants: the finest engine keeps the voice's character
    RenderFormat format = RenderFormat::Mp3;
    int jobs = 0;            // songs at a time; 0: one per core
    std::string namePattern; // "" : the window's suggested save name
    bool force = false;      // replace existing outputs
    bool remembered = false; // each song with the values it was last practised with in the window
};

// The change the options ask for, as the saved name and tag tell it.
struct SongChange;
SongChange renderChange(const RenderOptions& options);

// The switches' ranges, the pitch and tempo dialog's.
inline constexpr int kRenderMaxSemitones = 12;
inline constexpr int kRenderLowestTempo = 50;
inline constexpr int kRenderHighestTempo = 200;

// Reads the arguments after "render". Returns "" or what is wrong with the
// command line (the caller prints it with the usage and exits with 2).
std::string parseRenderOptions(int argc, char** argv, RenderOptions& options);

// The output's file name (no folder) for `songPath` under the options: the
// pattern's expansion, or the suggested save name ("NAME (+2)"), with the
// format's extension. `problem` gets what is wrong with a pattern whose
// expansion cannot be a file name.
//
// The pattern language: {name} the song's file name without its extension,
// {pitch} the semitones with their sign ("+2", "-3", "0"), {tempo} the
// percent ("120"), {change} what changed as the suggested name says it
// ("+2, 120 %", "+2 +20 ct"; empty when nothing changed); {{ and }} are literal braces.
std::string renderOutputName(const std::string& songPath, const RenderOptions& options, std::string& problem);

// Checks a pattern once for the whole run: "" or what is wrong with it (an
// unknown or unclosed placeholder).
std::string renderPatternProblem(const std::string& pattern);

// What is wrong with the output folder `folder` (ending in '/'): "" when it
// is a folder; else that it is not one, that it does not exist and which
// folder on its way is the first missing one, or the system's reason.
std::string outputFolderProblem(const std::string& folder);

// The usage lines of the render command, for the general usage text and
// the refusal of a wrong command line.
const char* renderUsage();
