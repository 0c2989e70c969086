/*
 * Mixes a hum, grid clicks and one accent into a track, and times a loop's passes in a recording
 * of it. passesHeard gets the accents from onsetFrames and takes each neighbouring pair as one
 * pass. Both halves rest on the same level constants, so the accent must stay the only sound that
 * reaches kAccentThreshold.
 */
#include "tests/support/ClickTrack.h"

#include <cmath>
#include <cstdlib>

#include "tests/support/HeardPlaces.h"

PcmAudio makeClickTrack(double seconds, double accentAt, int sampleRate)
{
    PcmAudio song;
    song.sampleRate = sampleRate;
    song.channels = 2;
    const size_t frames = size_t(seconds * sampleRate);
    // Summed as doubles and rounded once at the end; hum and accent peak at 28500 at most, which
    // fits 16 bits.
    std::vector<double> level(frames);
    for (size_t f = 0; f < frames; ++f)
        level[f] = kClickHumLevel * std::sin(2 * M_PI * 200.0 * double(f) / sampleRate);
    // A click: 3 ms of a 1.5 kHz tone.
    const auto click = [&](double at, double amplitude) {
        const size_t first = size_t(at * sampleRate);
        for (size_t i = 0; i < size_t(0.003 * sampleRate) && first + i < frames; ++i)
            level[first + i] += amplitude * std::sin(2 * M_PI * 1500.0 * double(i) / sampleRate);
    };
    for (double at = 0.13; at < seconds; at += 0.25)
        click(at, kClickLevel);
    click(accentAt, kAccentLevel);
    song.samples.resize(frames * 2);
    for (size_t f = 0; f < frames; ++f)
        song.samples[2 * f] = song.samples[2 * f + 1] = int16_t(std::lround(level[f]));
    return song;
}

std::vector<size_t> onsetFrames(const PcmAudio& audio, size_t from, int level, size_t refractory)
{
    std::vector<size_t> found;
    const size_t channels = size_t(audio.channels);
    for (size_t f = from; f < audio.frames(); ++f) {
        if (std::abs(audio.samples[f * channels]) < level)
            continue;
        // Counted from the last onset kept, so the accent's later swings over the level within
        // `refractory` frames add none.
        if (found.empty() || f - found.back() > refractory)
            found.push_back(f);
    }
    return found;
}

std::vector<PassHeard> passesHeard(const PcmAudio& audio, size_t from, const std::vector<double>& tempoFactors,
                                   double loopStart, double loopEnd, double accentAt)
{
    const int rate = audio.sampleRate;
    const std::vector<size_t> accents = onsetFrames(audio, from, kAccentThreshold, size_t(0.4 * rate));
    std::vector<PassHeard> passes;
    // Written as n + 1 < size so that an empty list does not wrap below zero.
    for (size_t n = 0; n + 1 < accents.size() && n < tempoFactors.size(); ++n) {
        const double f = tempoFactors[n];
        const double next = n + 1 < tempoFactors.size() ? tempoFactors[n + 1] : f;
        PassHeard pass;
        pass.seconds = double(accents[n + 1] - accents[n]) / rate;
        // The pass, less the accent's place in it at this tempo, plus its
        // place in the next pass at that one's.
        pass.expectedSeconds = (loopEnd - loopStart) / f - (accentAt - loopStart) / f + (accentAt - loopStart) / next;
        pass.longestBreakSeconds = double(longestSilence(audio, accents[n], accents[n + 1], 300).frames) / rate;
        passes.push_back(pass);
    }
    return passes;
}
