/*
 * Builds the text switches that parseStretchParams reads, and measures a song's tempo by feeding a
 * WAV file's bytes to a TempoMeter. The two meet in the measured value: a result of 0 makes
 * tempoSwitch fall back from beats per minute to percent. No state is kept between calls.
 */
#include "stretch/PitchTempo.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "stretch/StretchCommand.h"
#include "stretch/WaveFile.h"

std::string pitchSwitch(int32_t semitones)
{
    return "-pitch=" + std::to_string(semitones);
}

std::string bpmSwitch(float bpm)
{
    char digits[64];
    // The largest float has 39 digits before the point, so with sign, point and six decimals it
    // fits the 64 characters.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(bpm),
                                      std::chars_format::fixed, 6);
    if (error != std::errc())
        return "-bpm=0.000000";
    return "-bpm=" + std::string(digits, end);
}

std::vector<std::string> fineSwitches(int32_t cents, bool finestEngine, bool keepVoice)
{
    std::vector<std::string> switches;
    if (cents != 0)
        switches.push_back("-cents=" + std::to_string(cents));
    switches.push_back(finestEngine ? "-engine=finest" : "-engine=quick");
    // keepVoice has no effect with the quick engine.
    if (finestEngine && keepVoice)
        switches.push_back("-formants");
    return switches;
}

std::string tempoSwitch(int32_t tempoPercent, float targetBpm, float songBpm)
{
    if (songBpm > 0.0f)
        return bpmSwitch(targetBpm);
    // A percent of 0 or less counts as 100, giving "-tempo=0".
    return "-tempo=" + std::to_string((tempoPercent > 0 ? tempoPercent : 100) - 100);
}

float targetBpmFor(int32_t tempoPercent, float songBpm)
{
    return static_cast<float>(tempoPercent) * songBpm * 0.01f;
}

float measureWaveTempo(WaveReader& reader, const std::string& path, const WaveBlockSink& eachBlock,
                       const std::atomic<bool>* stop, bool* heardSound)
{
    TempoMeter meter(path, reader.sampleRate(), reader.bitsPerSample(), reader.channelCount());
    std::vector<uint8_t> block(64 * 1024);
    while (!reader.atEnd()) {
        if (stop && stop->load())
            throw std::runtime_error("stopped: the load was cancelled");
        const size_t count = reader.readBytes(block.data(), block.size());
        if (count == 0)
            break;
        meter.put(block.data(), count);
        if (eachBlock)
            eachBlock(block.data(), count);
    }
    const float bpm = meter.bpm();
    // Asked only after bpm(), which measures the last partial block; sound found only there would
    // otherwise be missed.
    if (heardSound)
        *heardSound = meter.heardSound();
    return bpm;
}

float measureWaveTempo(const std::string& path)
{
    WaveReader reader(path);
    return measureWaveTempo(reader, path);
}
