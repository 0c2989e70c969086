// A pitch and tempo change as the stretch command takes it: the switches a
// render of the loaded song uses, the tempo aimed at, and the measure of a
// finished track's tempo. Shared by the window program's render and load
// (jobs/) and by "cantorelle render" (cli/), so that both give a song the
// same change.
//
// Threads: any; measureWaveTempo reads only the file it is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WaveReader;

// The stretch switches, written with '.' whatever the user's locale.
std::string pitchSwitch(int32_t semitones);  // "-pitch=-3"
std::string bpmSwitch(float bpm);            // "-bpm=126.000000"

// The switches of a change beyond its semitones and tempo: the cents
// ("-cents=20"; none for 0) and the engine ("-engine=quick", or
// "-engine=finest" with "-formants" when it keeps the voice).
std::vector<std::string> fineSwitches(int32_t cents, bool finestEngine, bool keepVoice);

// The render's tempo switch: a song with a measured tempo is re-timed by
// beats per minute (bpmSwitch of targetBpm); one without (speech, music in
// free time) by percent ("-tempo=-20" for 80 %).
std::string tempoSwitch(int32_t tempoPercent, float targetBpm, float songBpm);

// The tempo aimed at for `tempoPercent` of a song measured at `songBpm`, in
// beats per minute, worked out in single precision as the pitch and tempo
// dialog always has: the same float gives the same -bpm= switch.
float targetBpmFor(int32_t tempoPercent, float songBpm);

// The tempo of a finished 16-bit PCM WAV file in beats per minute (0: no
// steady beat), read block by block as a load measures its track. The file
// is read through `reader`, from where it stands to its end; every block is
// also handed to `eachBlock` when one is given (a load writes its untouched
// copy from them). Raises the stretch command's errors (StretchError,
// std::runtime_error) for a file it cannot measure.
using WaveBlockSink = std::function<void(const uint8_t* bytes, size_t count)>;
// Given `stop`, the measuring gives up at its next block once it is set
// (std::runtime_error "stopped: ...").
// Given `heardSound`, it is set to whether any sample was not zero.
float measureWaveTempo(WaveReader& reader, const std::string& path, const WaveBlockSink& eachBlock = {},
                       const std::atomic<bool>* stop = nullptr, bool* heardSound = nullptr);

// The same for the file at `path`, read from its start.
float measureWaveTempo(const std::string& path);
