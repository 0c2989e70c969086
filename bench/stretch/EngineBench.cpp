// The two stretch engines side by side, on sounds made here:
//
//   sound                           measure                        Finest target
//   440 Hz tone, +5 semitones       THD+N                          <= -70 dB
//   a click every 0.5 s, 80 % tempo clicks heard twice             none
//   vowel on 150 Hz (formants 700,  envelope error at the new      <= 4.5 dB RMS
//   1220, 2600 Hz), -5 -3 +3 +5 st  harmonics, 300-4000 Hz, with
//   keeping the voice               "keep the voice"; fundamental  within 1 cent
//
// then every setup of the finest engine on the vowel (Rubber Band's finer
// and faster engines, keeping the formants or not), which shows why the
// finest engine is set up as it is for each direction; and the speed of a
// finest render of a 4-minute song through the stretch command against the
// bare library doing the same work on the same file in the same run (target
// at most 1.1), with how many times faster than real time it runs on one
// core (target at least 4). With --long, a 60-minute song too.
//
// Run by hand: build/bench/stretch/stretch_engine_bench [--long]
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/stretch/BenchSong.h"
#include "tests/support/EngineSounds.h"
#include "stretch/StretchCommand.h"
#include "stretch/StretchEngine.h"

namespace {

StretchParams paramsFor(bool finest, double semitones, double tempoPercent, bool keepVoice)
{
    StretchParams params;
    params.pitchChange = float(semitones);
    params.tempoChange = float(tempoPercent - 100.0);
    params.finestEngine = finest ? 1 : 0;
    params.keepFormants = keepVoice ? 1 : 0;
    return params;
}

std::vector<float> stretched(StretchEngine& engine, const std::vector<float>& in)
{
    std::vector<float> out;
    std::vector<float> block(4096);
    auto drain = [&] {
        for (size_t got; (got = engine.receive(block.data(), block.size())) > 0;)
            out.insert(out.end(), block.begin(), block.begin() + long(got));
    };
    for (size_t at = 0; at < in.size(); at += engine.largestPut()) {
        engine.put(in.data() + at, std::min(engine.largestPut(), in.size() - at));
        drain();
    }
    engine.flush();
    drain();
    return out;
}

std::vector<float> stretched(const StretchParams& params, const std::vector<float>& in)
{
    const auto engine = makeStretchEngine(params, uint32_t(kSoundRate), 1);
    return stretched(*engine, in);
}

constexpr double kShifts[] = {-5, -3, 3, 5};
constexpr double kVowelF0 = 150.0;

struct VowelFigures {
    double envelopeDb = 0;
    double f0Cents = 0;
};

VowelFigures vowelFigures(const std::vector<float>& out, double semitones)
{
    const double wanted = kVowelF0 * std::exp2(semitones / 12.0);
    const double f0 = strongestFrequency(out, 1.0, 3.0, wanted, 3.0);
    return {envelopeErrorDb(out, 1.0, 3.0, f0), centsBetween(wanted, f0)};
}

// Every setup of Rubber Band worth trying, on every sound: why the finest
// engine uses the long window for a change of key alone and the short one
// once the tempo changes.
void setUpTable(const std::vector<float>& tone, const std::vector<float>& clicks, const std::vector<float>& vowel)
{
    using RubberBand::RubberBandStretcher;
    struct Row {
        const char* name;
        bool finer;
        int options;
    };
    const int base = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
    const Row rows[] = {
        {"R3 long window, HQ pitch", true, base | RubberBandStretcher::OptionPitchHighQuality},
        {"R3 long window", true, base},
        {"R3 short window", true, base | RubberBandStretcher::OptionWindowShort},
        {"R3 short window, HQ pitch", true,
         base | RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionPitchHighQuality},
        {"R2 HQ pitch", false, base | RubberBandStretcher::OptionPitchHighQuality},
        {"R2 smooth", false, base | RubberBandStretcher::OptionTransientsSmooth},
    };
    std::printf("\nRubber Band's setups (envelope dB RMS keeping the formants):\n");
    std::printf("%-26s %9s %8s", "setup", "THD+N +5", "doubled");
    for (double s : kShifts)
        std::printf("  env %+.0f f0 ct", s);
    std::printf("\n");
    auto engineFor = [](const Row& row, const StretchParams& params, bool formants) {
        FinestSetUp setUp{row.finer, row.options | (formants ? int(RubberBandStretcher::OptionFormantPreserved) : 0)};
        return makeFinestEngine(params, uint32_t(kSoundRate), 1, setUp);
    };
    for (const Row& row : rows) {
        const std::vector<float> toneOut = stretched(*engineFor(row, paramsFor(true, 5, 100, false), false), tone);
        const double wanted = 440.0 * std::exp2(5.0 / 12.0);
        const double thd = thdPlusNoiseDb(toneOut, 1.0, 3.0, strongestFrequency(toneOut, 1.0, 3.0, wanted, 3.0));
        const int doubled = doubledClicks(stretched(*engineFor(row, paramsFor(true, 0, 80, false), false), clicks), 0.5 / 0.8);
        std::printf("%-26s %6.1f dB %8d", row.name, thd, doubled);
        for (double s : kShifts) {
            const VowelFigures f = vowelFigures(stretched(*engineFor(row, paramsFor(true, s, 100, true), true), vowel), s);
            std::printf("  %5.2f %+5.2f", f.envelopeDb, f.f0Cents);
        }
        std::printf("\n");
    }
    std::printf("chosen: rendering a change of key alone: R3 long window, HQ pitch; a change of tempo, and the live\n"
                "stage always: R3 short window\n");
}

void qualityTable()
{
    const std::vector<float> tone = toneSound(440.0, 0.5, 4.0);
    const std::vector<float> clicks = clickSound(0.5, 12.0);
    const std::vector<float> vowel = vowelSound(kVowelF0, 4.0);
    for (int finest = 0; finest < 2; ++finest)
        std::printf("%s: %s\n", finest ? "finest" : "quick",
                    makeStretchEngine(paramsFor(finest, 5, 100, false), uint32_t(kSoundRate), 1)->name().c_str());
    std::printf("%-34s %14s %14s   target (finest)\n", "", "quick", "finest");

    double thd[2], toneCents[2];
    int doubled[2];
    VowelFigures kept[2][4], shifted[4];
    for (int finest = 0; finest < 2; ++finest) {
        const std::vector<float> toneOut = stretched(paramsFor(finest, 5, 100, false), tone);
        const double wanted = 440.0 * std::exp2(5.0 / 12.0);
        const double hz = strongestFrequency(toneOut, 1.0, 3.0, wanted, 3.0);
        thd[finest] = thdPlusNoiseDb(toneOut, 1.0, 3.0, hz);
        toneCents[finest] = centsBetween(wanted, hz);
        doubled[finest] = doubledClicks(stretched(paramsFor(finest, 0, 80, false), clicks), 0.5 / 0.8);
        for (int i = 0; i < 4; ++i)
            kept[finest][i] = vowelFigures(stretched(paramsFor(finest, kShifts[i], 100, true), vowel), kShifts[i]);
    }
    for (int i = 0; i < 4; ++i)
        shifted[i] = vowelFigures(stretched(paramsFor(true, kShifts[i], 100, false), vowel), kShifts[i]);

    std::printf("%-34s %11.1f dB %11.1f dB   <= -70 dB\n", "tone +5 st THD+N", thd[0], thd[1]);
    std::printf("%-34s %11.2f ct %11.2f ct\n", "tone +5 st pitch error", toneCents[0], toneCents[1]);
    std::printf("%-34s %11d/23 %11d/23   none\n", "clicks at 80 % heard twice", doubled[0], doubled[1]);
    for (int i = 0; i < 4; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, "vowel %+.0f st envelope (keep voice)", kShifts[i]);
        std::printf("%-34s %11.2f dB %11.2f dB   <= 4.5 dB\n", label, kept[0][i].envelopeDb, kept[1][i].envelopeDb);
        std::snprintf(label, sizeof label, "vowel %+.0f st fundamental", kShifts[i]);
        std::printf("%-34s %11.2f ct %11.2f ct   within 1 ct\n", label, kept[0][i].f0Cents, kept[1][i].f0Cents);
    }
    for (int i = 0; i < 4; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, "vowel %+.0f st envelope (voice moved)", kShifts[i]);
        std::printf("%-34s %14s %11.2f dB   (the switch's effect)\n", label, "", shifted[i].envelopeDb);
    }

    setUpTable(tone, clicks, vowel);
}

// --- Speed ------------------------------------------------------------------

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double kSpeedSemitones = 2.0;

// The processor time this process has used, in seconds: with one thread,
// the time the work takes on one core whatever else the machine runs.
double processorSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

struct Timing {
    double wall = 0;
    double processor = 0;
};

// The finest render of `in` into `out` through the stretch command, with the
// tempo switch `tempo` ("-tempo=10"; empty: the song's own tempo).
Timing commandTiming(const std::string& in, const std::string& out, double tempoPercent)
{
    const std::string tempo = "-tempo=" + std::to_string(tempoPercent - 100.0);
    const char* arguments[] = {"soundstretch", in.c_str(), out.c_str(), "-pitch=2", "-engine=finest", tempo.c_str()};
    const auto start = std::chrono::steady_clock::now();
    const double processorStart = processorSeconds();
    runStretchCommand(6, arguments, 0, 0.0f);
    const Timing timing{secondsSince(start), processorSeconds() - processorStart};
    if (!stretchFailureText().empty())
        std::printf("the command failed: %s", std::string(stretchFailureText()).c_str());
    return timing;
}

// The same work on the bare library: the file's frames read as they lie,
// split into channels, stretched with the same options, padding and start
// delay, interleaved and written out.
Timing libraryTiming(const std::string& in, const std::string& out, double tempoPercent)
{
    using RubberBand::RubberBandStretcher;
    const auto start = std::chrono::steady_clock::now();
    const double processorStart = processorSeconds();
    FILE* from = std::fopen(in.c_str(), "rb");
    FILE* to = std::fopen(out.c_str(), "wb");
    if (!from || !to) {
        std::printf("cannot open the song files\n");
        return {};
    }
    char header[44];
    if (std::fread(header, 1, sizeof header, from) != sizeof header || std::fwrite(header, 1, sizeof header, to) != sizeof header)
        std::printf("short header\n");
    const size_t block = 1024;
    const int channels = kBenchChannels;
    RubberBandStretcher stretcher(kBenchRate, channels,
                                  finestSetUp(kSpeedSemitones, tempoPercent / 100.0, false).options,
                                  100.0 / tempoPercent, std::exp2(kSpeedSemitones / 12.0));
    stretcher.setMaxProcessSize(block);
    std::vector<int16_t> pcm(block * channels);
    std::vector<std::vector<float>> ins(channels, std::vector<float>(block)), outs(channels, std::vector<float>(block));
    float* inPointers[2] = {ins[0].data(), ins[1].data()};
    float* outPointers[2] = {outs[0].data(), outs[1].data()};
    for (size_t pad = stretcher.getPreferredStartPad(); pad > 0;) {
        const size_t n = std::min(pad, block);
        stretcher.process(inPointers, n, false);
        pad -= n;
    }
    size_t drop = stretcher.getStartDelay();
    auto drain = [&] {
        for (int ready; (ready = stretcher.available()) > 0;) {
            const size_t got = stretcher.retrieve(outPointers, std::min(size_t(ready), block));
            const size_t skip = std::min(got, drop);
            drop -= skip;
            for (size_t f = skip; f < got; ++f)
                for (int c = 0; c < channels; ++c)
                    pcm[(f - skip) * channels + c] =
                        int16_t(std::clamp(std::lround(outs[c][f] * 32768.0f), -32768L, 32767L));
            std::fwrite(pcm.data(), 2 * channels, got - skip, to);
        }
    };
    for (size_t frames; (frames = std::fread(pcm.data(), 2 * channels, block, from)) > 0;) {
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                ins[c][f] = pcm[f * channels + c] / 32768.0f;
        stretcher.process(inPointers, frames, false);
        drain();
    }
    stretcher.process(inPointers, 0, true);
    drain();
    std::fclose(from);
    std::fclose(to);
    return {secondsSince(start), processorSeconds() - processorStart};
}

void speedTable(bool longSong)
{
    BenchFolder folder;
    const std::string song = folder.file("song-4min.wav"), out = folder.file("out.wav");
    writeBenchSong(song, 240.0);
    std::printf("\nFinest render of a 4-minute 44.1 kHz stereo song, medians of 3 (command / bare library):\n");
    // A change of key alone (the long window) and with a tempo (the short).
    for (double tempo : {100.0, 110.0}) {
        std::vector<Timing> command, library;
        for (int round = 0; round < 3; ++round) {
            // Alternated, so that other work on the machine falls on both alike.
            library.push_back(libraryTiming(song, out, tempo));
            std::remove(out.c_str());
            command.push_back(commandTiming(song, out, tempo));
            std::remove(out.c_str());
        }
        auto middle = [](std::vector<Timing> runs, double Timing::*part) {
            std::sort(runs.begin(), runs.end(), [part](const Timing& a, const Timing& b) { return a.*part < b.*part; });
            return runs[runs.size() / 2].*part;
        };
        const double cw = middle(command, &Timing::wall), lw = middle(library, &Timing::wall);
        const double cp = middle(command, &Timing::processor), lp = middle(library, &Timing::processor);
        std::printf("  -pitch=2 -tempo=%-4.0f wall %.2f s / %.2f s (ratio %.3f), processor %.2f s / %.2f s (ratio %.3f)"
                    " -- target at most 1.1\n",
                    tempo - 100.0, cw, lw, cw / lw, cp, lp, cp / lp);
        std::printf("  %21s %.1f times faster than real time on one core (processor time; wall: %.1f) -- target at least 4\n",
                    "", 240.0 / cp, 240.0 / cw);
    }
    if (longSong) {
        std::remove(song.c_str());
        const std::string hour = folder.file("song-60min.wav");
        writeBenchSong(hour, 3600.0);
        for (double tempo : {100.0, 110.0}) {
            const Timing h = commandTiming(hour, out, tempo);
            std::remove(out.c_str());
            std::printf("  60-minute song, -pitch=2 -tempo=%.0f: wall %.1f s, processor %.1f s: %.1f times faster than real"
                        " time on one core\n",
                        tempo - 100.0, h.wall, h.processor, 3600.0 / h.processor);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Line by line, so that a run cut short still leaves what it measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool longSong = argc > 1 && std::strcmp(argv[1], "--long") == 0;
    qualityTable();
    speedTable(longSong);
    return 0;
}
