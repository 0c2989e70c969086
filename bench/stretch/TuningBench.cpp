// The song's tuning offset as a load measures it: how close, and at what
// cost beside the tempo measure it runs with.
//
// BM_GeneratedSongs: songs of chords of harmonic tones over a bass line
// (tests/support/Signals.h makeTunedSong), in six keys, each detuned from
// -45 to +45 cents in steps of 5; counters max_error_cents and
// mean_error_cents (target: every song within 3 cents), unknown (songs the
// meter found no offset in; target 0).
//
// BM_ResampledRecording: a "recording" (a generated song tuned 17 cents
// sharp of A = 440 Hz, with a beat) played N cents faster or slower, as a
// tape that ran off speed: its samples declared at a rate N cents away and
// resampled back to 44.1 kHz by GStreamer's audioresample; measured at its
// own offset + N (folded onto -50..+50) within 3 cents, N from -45 to +45.
//
// BM_MeterCost: the meter's time over a 4-minute and a 60-minute song (a
// 16-second song fed over and over) beside the tempo measure's
// (TempoMeter) over the same frames, in processor time of one core: counters
// tuning_ms_4min, tuning_ms_60min, tempo_ms_4min and share_of_tempo (the
// tuning's time over the tempo's, 4 minutes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "stretch/StretchCommand.h"
#include "stretch/TuningMeter.h"
#include "tests/graphs/GraphTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSongSeconds = 8.0;

// The distance between two offsets on the circle of one semitone.
double centsApart(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 100.0);
    return std::min(d, 100.0 - d);
}

TuningReading measure(const PcmAudio& audio)
{
    TuningMeter meter(static_cast<uint32_t>(audio.sampleRate), audio.channels);
    meter.put(audio.samples.data(), audio.samples.size() * sizeof(int16_t));
    return meter.reading();
}

struct Errors {
    double most = 0, sum = 0;
    int count = 0, unknown = 0;

    void add(const TuningReading& reading, double expected)
    {
        ++count;
        if (!reading.known) {
            ++unknown;
            return;
        }
        const double error = centsApart(reading.cents, expected);
        most = std::max(most, error);
        sum += error;
    }
    void report(benchmark::State& state) const
    {
        const int known = count - unknown;
        state.counters["songs"] = count;
        state.counters["unknown"] = unknown;
        state.counters["max_error_cents"] = most;
        state.counters["mean_error_cents"] = known > 0 ? sum / known : 0.0;
    }
};

void BM_GeneratedSongs(benchmark::State& state)
{
    Errors errors;
    for (auto _ : state) {
        errors = {};
        for (int key = 0; key < 12; key += 2) {
            for (int cents = -45; cents <= 45; cents += 5)
                errors.add(measure(makeTunedSong(key, cents, kSongSeconds, kRate, 2)), cents);
        }
    }
    errors.report(state);
}
BENCHMARK(BM_GeneratedSongs)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ResampledRecording(benchmark::State& state)
{
    constexpr double kOwnCents = 17.0;
    TempFolder folder;
    const PcmAudio recording = makeTunedSong(3, kOwnCents, 12.0, kRate, 2, 96.0);
    Errors errors;
    for (auto _ : state) {
        errors = {};
        for (int shift = -45; shift <= 45; shift += 15) {
            // Declared at a rate N cents above its own, it plays N cents
            // sharp once resampled to its own rate.
            PcmAudio declared = recording;
            declared.sampleRate = static_cast<int>(std::lround(kRate * std::pow(2.0, shift / 1200.0)));
            const double actualShift = 1200.0 * std::log2(static_cast<double>(declared.sampleRate) / kRate);
            const std::string in = folder.file("declared.wav");
            const std::string out = folder.file("resampled.wav");
            writeWav16(in, declared);
            const std::string failure = runPipelineToEos(
                "filesrc location=\"" + in + "\" ! wavparse ! audioconvert ! audioresample quality=10 ! "
                "audio/x-raw,format=S16LE,rate=" + std::to_string(kRate) + " ! wavenc ! filesink location=\"" +
                out + "\"");
            if (!failure.empty()) {
                state.SkipWithError(failure.c_str());
                return;
            }
            const PcmAudio resampled = readWav16(out);
            const TuningReading reading = measure(resampled);
            errors.add(reading, kOwnCents + actualShift);
            std::printf("  shift %+6.2f ct: expected %+6.2f, measured %s%+6.2f\n", actualShift,
                        std::remainder(kOwnCents + actualShift, 100.0), reading.known ? "" : "(unknown) ",
                        static_cast<double>(reading.cents));
        }
    }
    errors.report(state);
}
BENCHMARK(BM_ResampledRecording)->Iterations(1)->Unit(benchmark::kSecond);

// Milliseconds of this thread's processor time: a busy machine stretches
// the wall clock, not this.
double threadMilliseconds()
{
    rusage used{};
    getrusage(RUSAGE_THREAD, &used);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(used.ru_utime) + ms(used.ru_stime);
}

// Processor milliseconds to feed `repeats` times `song` to a fresh meter
// and read it.
template <typename Meter, typename Read>
double feedMilliseconds(Meter& meter, const PcmAudio& song, int repeats, Read read)
{
    const double started = threadMilliseconds();
    const auto* bytes = reinterpret_cast<const uint8_t*>(song.samples.data());
    const size_t total = song.samples.size() * sizeof(int16_t);
    for (int r = 0; r < repeats; ++r) {
        // In the pieces a decode hands on (64 KiB).
        for (size_t at = 0; at < total; at += 65536)
            meter.put(bytes + at, std::min<size_t>(65536, total - at));
    }
    benchmark::DoNotOptimize(read(meter));
    return threadMilliseconds() - started;
}

void BM_MeterCost(benchmark::State& state)
{
    constexpr double kPieceSeconds = 16.0;
    const PcmAudio piece = makeTunedSong(5, -12.0, kPieceSeconds, kRate, 2, 120.0);
    const int repeats4 = static_cast<int>(240 / kPieceSeconds);
    const int repeats60 = static_cast<int>(3600 / kPieceSeconds);
    double tuning4 = 0, tuning60 = 0, tempo4 = 0;
    for (auto _ : state) {
        TuningMeter short4(kRate, 2), long60(kRate, 2);
        const auto readTuning = [](TuningMeter& m) { return m.reading().cents; };
        tuning4 = feedMilliseconds(short4, piece, repeats4, readTuning);
        tuning60 = feedMilliseconds(long60, piece, repeats60, readTuning);
        TempoMeter tempo("song.wav", kRate, 16, 2);
        tempo4 = feedMilliseconds(tempo, piece, repeats4, [](TempoMeter& m) { return m.bpm(); });
    }
    state.counters["tuning_ms_4min"] = tuning4;
    state.counters["tuning_ms_60min"] = tuning60;
    state.counters["tempo_ms_4min"] = tempo4;
    state.counters["share_of_tempo"] = tempo4 > 0 ? tuning4 / tempo4 : 0.0;
}
BENCHMARK(BM_MeterCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
