// The two stretch engines behind one small interface: the quick one over
// SoundTouch (the program's default) and the finest over Rubber Band, which
// can also keep a voice's character (its formants) when it transposes. The
// stretch command's run and the live stage both work through it, so that a
// change heard at once and its rendered track come from the same engine set
// up the same way.
//
// Frames are interleaved floats of full scale 1.0, `channels` to a frame.
// Output frame n stands for input frame n x tempo factor: the engine takes
// care of its own start delay, and once flushed it gives exactly as many
// frames as the input's length over the tempo factor (the finest engine) or
// what the library gives (the quick one, within a few milliseconds of it).
//
// Threads: an engine belongs to the thread that uses it (or to the lock that
// guards it); different engines may run on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct StretchParams;

class StretchEngine {
public:
    virtual ~StretchEngine() = default;

    // Takes `frames` frames of input.
    virtual void put(const float* frames, size_t count) = 0;
    // Gives up to `most` frames of output into `frames`; 0 when it needs more
    // input first (or, once flushed, when everything has been given).
    virtual size_t receive(float* frames, size_t most) = 0;
    // The input has ended: what it still holds comes out.
    virtual void flush() = 0;
    // Forgets all input and output, as after a seek: the next input is a new
    // start.
    virtual void clear() = 0;
    // Takes the tempo and pitch of `params` from the next input on, keeping
    // what it holds, so that the sound goes on without a break (the loop that
    // speeds up changes its tempo this way at each pass).
    virtual void retime(const StretchParams& params) = 0;
    // The most frames one put() should take.
    virtual size_t largestPut() const = 0;
    // The library's own name for what runs ("SoundTouch 2.3.2",
    // "Rubber Band 3.1.2 R3").
    virtual std::string name() const = 0;
};

// What an engine serves: a whole file rendered once, or the live stage,
// which must keep up with playback beside a render on a busy machine.
enum class EngineUse { Render, Live };

// The engine `params` ask for (its finestEngine and keepFormants, the pitch
// and the tempo already resolved with applyWantedBpm), for frames of
// `sampleRate` and `channels` (1 or 2). The finest runs in Rubber Band's
// real-time mode for both uses, which takes the input as it comes, from any
// place; for the live stage always with its short window (finestSetUp).
// Raises StretchError for a channel count the command does not take.
std::unique_ptr<StretchEngine> makeStretchEngine(const StretchParams& params, uint32_t sampleRate, int channels,
                                                 EngineUse use = EngineUse::Render);

// How the finest engine is set up for a transposition of `semitones` (the
// cents included) at `tempoFactor` (stretchTempoFactor), with or without
// keeping the voice: which of Rubber Band's engines (its finer R3 or its
// faster R2) and its option bits. The finer engine's long window keeps a
// held tone purest but smears a drum hit into two once the tempo changes;
// its short window keeps every hit single at a small cost in purity. So a
// change of key alone gets the long window, one that re-times the song the
// short one; both keep the voice's formants within a few dB from -5 to +5
// semitones (bench/stretch/EngineBench.cpp measures all of it). The live
// stage always takes the short window: it costs a tenth of the long one's
// processor time, so the change is heard at once and without a break even
// beside a render on a busy machine, and the exact track, rendered with the
// long window where that is better, takes over a moment later. Exposed for
// that benchmark, which compares the setups.
struct FinestSetUp {
    bool finerEngine = true;  // R3; false: R2
    int options = 0;          // RubberBand::RubberBandStretcher::Options, the engine's bit included
};
FinestSetUp finestSetUp(double semitones, double tempoFactor, bool keepFormants, EngineUse use = EngineUse::Render);

// The finest engine with a given setup, whatever finestSetUp would choose.
std::unique_ptr<StretchEngine> makeFinestEngine(const StretchParams& params, uint32_t sampleRate, int channels,
                                                const FinestSetUp& setUp);
