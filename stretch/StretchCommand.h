// The stretch command: changes the tempo, pitch and playback rate of a 16-bit
// PCM WAV file and measures its tempo in beats per minute, over SoundTouch.
// It takes its work as an argument vector, like the command line
//   soundstretch infile.wav outfile.wav [switches]
// (argument 0, the command's name, is not looked at).
//
// Threads: a run executes entirely on the calling thread (the user-interface
// thread or a job's worker thread) and blocks it until the whole file is
// done. The command is not re-entrant: sourceBpm and stretchMessages are
// process-wide and unlocked, and only one run may be under way at a time.
// Reading either value while a run is under way is not allowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stretch/BeatSteadiness.h"
#include "stretch/WaveFile.h"

namespace soundtouch {
class SoundTouch;
}

// The work of one run, made from the argument vector. Changes are in percent
// (tempo, rate), semitones (pitch) and cents (a fine tuning on top of the
// pitch). The engine is the quick one (SoundTouch) unless "-engine=finest"
// asks for Rubber Band, which "-formants" tells to keep the voice's
// character (stretch/StretchEngine.h).
struct StretchParams {
    std::string inputPath;
    std::optional<std::string> outputPath;  // none when argument 2 is a switch
    float tempoChange = 0;    // percent; 0 leaves the tempo
    float pitchChange = 0;    // semitones
    float rateChange = 0;     // percent; tempo and pitch together
    int quickSeek = 0;        // "-q..."
    int skipAntiAlias = 0;    // "-n..."
    float wantedBpm = 0;      // BPM the tempo is to meet; 0 = none
    int bpmRequested = 0;     // the BPM step runs
    float centsChange = 0;    // cents, -50..50: "-cents=n"
    int finestEngine = 0;     // "-engine=finest"; "-engine=quick" clears it
    int keepFormants = 0;     // "-formants": keep the voice's character (finest engine)
};

// The fine tuning's range in cents, "-cents=" and the dialog's.
inline constexpr int kMostCents = 50;

// The whole transposition of `params` in semitones, the cents included.
double transposition(const StretchParams& params);

// The BPM that the last run's BPM step measured or was given; 0 when the
// process starts. Runs without a BPM switch, and runs that fail before the
// BPM step, leave it as it was.
extern float sourceBpm;

// The last run's text: "version string=" + the library's version + "\n",
// followed by the text of a failure and "\n" when the run failed. Nothing in
// the application shows it.
//
// It holds at most kStretchMessagesCapacity (1023) characters. A longer text
// is cut: its first 1019 characters are kept and "...\n" is put after them,
// so the start of a failure (which names the file or the switch at fault)
// always survives and a reader can tell that the end is missing. Only the
// tail of a very long illegal-parameter text (its usage part) is lost this
// way; every other text fits.
inline constexpr size_t kStretchMessagesCapacity = 1023;
extern std::string stretchMessages;

// Input the command processes: 16-bit samples, one or two channels, 500 to
// 768000 frames per second (above the top the library's working buffers would
// grow without sense). This build of the library's tempo detector itself
// refuses rates below 8000 with "Too small samplerate", which a run reports
// like any other failure.
inline constexpr uint32_t kLowestSampleRate = 500;
inline constexpr uint32_t kHighestSampleRate = 768000;

// Runs the command. measureBpm (a flag) and knownBpm matter only with a BPM
// switch: nonzero measures the input's BPM, 0 takes knownBpm as the input's
// BPM. Returns -1 whether the run succeeded or failed; the effects are the
// output file, sourceBpm and stretchMessages (see stretchFailureText).
// Never throws.
int runStretchCommand(int argumentCount, const char* const* arguments, uint8_t measureBpm, float knownBpm);

// Asks every run under way, on any thread, to stop at its next block, as a
// run that failed ("stopped: the program ends"), and every later run to stop
// at once, until asked again with false. For the program's end, which then
// waits for a block rather than for a whole song. Any thread.
void stopStretchRuns(bool stop);
bool stretchRunsStopped();

// A stop request of one run: a run started on a thread while a
// StretchStopScope for `request` lives there stops at its next block once
// `request` is set, as a run that failed ("stopped: a newer change replaces
// this one"). The caller owns the flag and keeps it alive for the scope;
// other runs are not touched. The flag may be set from any thread.
class StretchStopScope {
public:
    explicit StretchStopScope(const std::atomic<bool>* request);
    ~StretchStopScope();
    StretchStopScope(const StretchStopScope&) = delete;
    StretchStopScope& operator=(const StretchStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The failure text that the last run appended to stretchMessages (with its
// "\n"), or an empty view when the last run succeeded. Valid until the next
// run.
std::string_view stretchFailureText();

// --- The steps of a run, for callers that need one of them alone ---------

// The tempo detector of the BPM step, fed 16-bit frames in pieces of any
// size: a song while it is decoded, or a file read block by block. The same
// frames give the same tempo however they are cut, so a song measured as it
// decodes gets the tempo a run on its finished track measures. One thread at
// a time.
class TempoMeter {
public:
    // Raises StretchError for frames the command does not take (the texts of
    // a run, naming `path`), or the library's own refusal ("Too small
    // samplerate") as a std::runtime_error.
    TempoMeter(const std::string& path, uint32_t sampleRate, int bitsPerSample, int channels);
    ~TempoMeter();
    TempoMeter(const TempoMeter&) = delete;
    TempoMeter& operator=(const TempoMeter&) = delete;

    // Takes `count` bytes of frames; a frame cut between two pieces waits
    // for its rest.
    void put(const void* bytes, size_t count);

    // The tempo of everything taken so far, in beats per minute; 0 when no
    // steady beat was found: the library's detector names a tempo for
    // nearly anything, so its tempo counts only when the song has a steady
    // beat and the tempo is that beat's (stretch/BeatSteadiness.h).
    float bpm();

    // How steady a beat the frames measured so far hold.
    BeatSteadinessReading steadiness() const;

    // Whether any sample taken so far was not zero: a file that decodes to
    // no frames, or to digital silence alone, holds no sound.
    bool heardSound() const;

private:
    struct Detector;
    std::unique_ptr<Detector> detector_;
};

// Makes the parameters from the vector; raises StretchError with the
// introduction and usage, the licence notice or the illegal-parameter text.
StretchParams parseStretchParams(int argumentCount, const char* const* arguments);

// The end of the BPM step: when both tempos are above 0, sets tempoChange so
// that sourceBpm becomes wantedBpm. Not clamped to the switch range (-bpm=2
// against 100 BPM gives -98 %), but kept within -99..5000 %: a tempo of 0 or
// an unbounded one would stall or break the library.
void applyWantedBpm(StretchParams& params, float sourceBpm);

// Refuses frames the command does not take (16-bit, at least one channel,
// kLowestSampleRate..kHighestSampleRate), raising StretchError with the
// run's texts naming `path`.
void checkFrames(const std::string& path, int bitsPerSample, int channels, uint32_t sampleRate);

// Sets the library's processor up for `params` (after applyWantedBpm) on
// frames of `sampleRate` and `channels`, as a run does; raises StretchError
// for a channel count the command does not take.
void setUpStretchProcessor(soundtouch::SoundTouch& processor, uint32_t sampleRate, int channels,
                           const StretchParams& params);

// Refuses a channel count the engines do not take (1 or 2), raising
// StretchError.
void checkChannelCount(int channels);

// How many seconds of the input one second of the output holds once
// `params` apply (2 for a tempo of +100 %).
double stretchTempoFactor(const StretchParams& params);
