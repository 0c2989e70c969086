/*
 * Reads a recording's place in the song from its pitch, and finds the breaks in its sound.
 * makePlaceTellingSong writes a sweep whose frequency tells the song second; heardSongSeconds
 * inverts that window by window, and songSecondAt draws a line at the known tempo through the
 * points. analyseChange and heardJumps first find where the sound breaks, with firstBreak and the
 * silence searches, then compare the lines on each side. The measures read channel 0 only, and
 * missing points travel on as NaN.
 */
#include "tests/support/HeardPlaces.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// At 44100 Hz a window lasts about 46 ms and a new one starts every 10 ms, so neighbours overlap
// and share most of their sound.
constexpr size_t kWindow = 2048;
constexpr size_t kStep = 441;

bool soundsThroughout(const PcmAudio& audio, size_t first, size_t count)
{
    // No run of 2 ms below the level: a sine crosses zero in far less.
    const size_t ch = size_t(audio.channels);
    size_t quiet = 0;
    for (size_t i = first; i < first + count; ++i) {
        quiet = std::abs(audio.samples[i * ch]) < 300 ? quiet + 1 : 0;
        // At 44100 Hz the limit is 88 frames, so the 89th quiet one in a row rejects the window.
        // The caller keeps first + count within the recording.
        if (quiet > size_t(audio.sampleRate) / 500)
            return false;
    }
    return true;
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

double SweepSong::hzAt(double songSecond) const
{
    // From 400 Hz at 20 Hz a second with a period of 10, second 23 gives 400 + 20 * 3 = 460 Hz.
    // The test keeps a period of 0 away from fmod, which would give NaN.
    return fromHz + slopeHz * (periodSeconds > 0 ? std::fmod(songSecond, periodSeconds) : songSecond);
}

PcmAudio makePlaceTellingSong(const SweepSong& sweep, double seconds, int sampleRate)
{
    PcmAudio song = makeBeatTrack(100.0, seconds, sampleRate, 2);
    double phase = 0;  // in turns, kept whole across the sweep's new starts
    for (size_t frame = 0; frame < song.frames(); ++frame) {
        const double t = double(frame) / sampleRate;
        // Replaces the beat on channel 0 only; channel 1 keeps it.
        song.samples[2 * frame] = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * phase)));
        // The phase is summed frame by frame because the frequency changes all the time. This also
        // keeps the wave from stepping where the sweep starts again, though its pitch drops there.
        phase += sweep.hzAt(t) / sampleRate;
        phase -= std::floor(phase);
    }
    return song;
}

double placeDifference(const SweepSong& sweep, double a, double b)
{
    const double difference = a - b;
    if (sweep.periodSeconds <= 0)
        return difference;
    // Takes the shorter way round the period: with a period of 10, 9.8 against 0.3 gives 9.5 - 10
    // = -0.5, so the result stays within half a period either way.
    return difference - sweep.periodSeconds * std::round(difference / sweep.periodSeconds);
}

std::vector<HeardSecond> heardSongSeconds(const PcmAudio& audio, const SweepSong& song, double pitchRatio,
                                          size_t from, size_t to)
{
    std::vector<HeardSecond> points;
    to = std::min(to, audio.frames());
    for (size_t first = from; first + kWindow <= to; first += kStep) {
        if (!soundsThroughout(audio, first, kWindow))
            continue;
        const double hz = estimateFrequency(audio, first, kWindow);
        if (hz <= 0)
            continue;
        // A window that holds two sounds (a splice, the sweep starting
        // again) tells no one place: its halves disagree.
        const double firstHalf = estimateFrequency(audio, first, kWindow / 2);
        const double secondHalf = estimateFrequency(audio, first + kWindow / 2, kWindow / 2);
        // One percent for the estimate's error, plus twice what the transposed sweep climbs in a
        // whole window. At 500 Hz, 20 Hz a second, ratio 1 and 44100 Hz that is 5 + 1.86 = 6.86
        // Hz.
        const double allowed = 0.01 * hz + 2 * std::abs(song.slopeHz) * pitchRatio * kWindow / audio.sampleRate;
        if (std::abs(secondHalf - firstHalf) > allowed)
            continue;
        // Undoes the transposition, then the sweep: 920 Hz heard at ratio 2 is 460 Hz, and from
        // 400 Hz at 20 Hz a second that is second 3. The slope must not be 0.
        points.push_back({first + kWindow / 2, (hz / pitchRatio - song.fromHz) / song.slopeHz});
    }
    return points;
}

double songSecondAt(const SweepSong& sweep, const std::vector<HeardSecond>& points, double tempoFactor,
                    int sampleRate, size_t frame, size_t from, size_t to)
{
    std::vector<double> intercepts;
    for (const HeardSecond& point : points) {
        if (point.frame >= from && point.frame < to) {
            // The song second this point would give frame 0 at this tempo. A point 2 s in that
            // tells second 7 at factor 1.5 gives 7 - 3 = 4, so 3 s in the line stands at 8.5.
            const double intercept = point.songSecond - tempoFactor * double(point.frame) / sampleRate;
            // Within one period of the first, for a sweep that starts again.
            intercepts.push_back(intercepts.empty() ? intercept
                                                    : intercepts.front() +
                                                          placeDifference(sweep, intercept, intercepts.front()));
        }
    }
    // The result is not brought back into the sweep's period, so two of them are to be compared
    // with placeDifference. An empty stretch gives NaN through the median.
    return median(intercepts) + tempoFactor * double(frame) / sampleRate;
}

double largestJump(const SweepSong& sweep, const std::vector<HeardSecond>& points, double tempoFactor,
                   int sampleRate, size_t span)
{
    double largest = 0;
    for (const HeardSecond& point : points) {
        // point.frame - span would wrap below zero here.
        if (point.frame < span)
            continue;
        const double before = songSecondAt(sweep, points, tempoFactor, sampleRate, point.frame, point.frame - span, point.frame);
        const double after = songSecondAt(sweep, points, tempoFactor, sampleRate, point.frame, point.frame, point.frame + span);
        // Points with nothing before them within the span are passed over; when none can be
        // compared the result stays 0.
        if (!std::isnan(before) && !std::isnan(after))
            largest = std::max(largest, std::abs(placeDifference(sweep, after, before)));
    }
    return largest;
}

Silence firstSilence(const PcmAudio& audio, size_t from, size_t minFrames, int threshold)
{
    const size_t ch = size_t(audio.channels);
    size_t runStart = from;
    for (size_t i = from; i < audio.frames(); ++i) {
        if (std::abs(audio.samples[i * ch]) >= threshold) {
            // A run is judged when a loud frame ends it, so the silence returned has sound after
            // it, which analyseChange takes as the new start.
            if (i - runStart >= minFrames)
                return {runStart, i - runStart};
            runStart = i + 1;
        }
    }
    return {};
}

Silence longestSilence(const PcmAudio& audio, size_t from, size_t to, int threshold)
{
    const size_t ch = size_t(audio.channels);
    to = std::min(to, audio.frames());
    Silence longest;
    size_t runStart = from;
    for (size_t i = from; i < to; ++i) {
        if (std::abs(audio.samples[i * ch]) >= threshold)
            runStart = i + 1;
        else if (i + 1 - runStart > longest.frames)
            longest = {runStart, i + 1 - runStart};
    }
    return longest;
}

size_t firstBreak(const PcmAudio& audio, size_t from, int threshold)
{
    const size_t ch = size_t(audio.channels);
    constexpr size_t kBlock = 256;
    // Starts at 1 at the earliest and stops short of the last frame, since the test reads one
    // frame on each side of n.
    for (size_t block = std::max<size_t>(from, 1); block + 1 < audio.frames(); block += kBlock) {
        // The local frequency, from the frames around the block.
        const size_t around = block > 512 ? block - 512 : 0;
        const double hz = estimateFrequency(audio, around, 1024);
        // A steady sine obeys next = 2 cos(w) * current - previous, with w its turn per frame, so
        // the residual stays near 0 until the wave breaks. Without a frequency, 2.0 predicts a
        // straight line.
        const double twoCos = hz > 0 ? 2 * std::cos(2 * M_PI * hz / audio.sampleRate) : 2.0;
        const size_t end = std::min(block + kBlock, audio.frames() - 1);
        for (size_t n = block; n < end; ++n) {
            const double residual = double(audio.samples[(n + 1) * ch]) - twoCos * audio.samples[n * ch] +
                                    double(audio.samples[(n - 1) * ch]);
            if (std::abs(residual) > threshold)
                return n;
        }
    }
    return SIZE_MAX;
}

double pitchRatio(int semitones)
{
    // 12.0 keeps the division from being a whole-number one: 7 semitones give about 1.498, not 1.
    return std::pow(2.0, semitones / 12.0);
}

ChangeHeard analyseChange(const PcmAudio& audio, const SweepSong& sweep, size_t okFrame, int semitonesBefore,
                          double factorBefore, int semitonesAfter, double factorAfter)
{
    ChangeHeard heard;
    const int rate = audio.sampleRate;
    // The old sound ends where the wave breaks off or falls silent (the
    // recording runs a few milliseconds behind OK, so this is looked for from
    // a little before it); after a silence the new sound starts.
    const size_t searchFrom = okFrame > size_t(0.1 * rate) ? okFrame - size_t(0.1 * rate) : 0;
    const size_t cut = firstBreak(audio, searchFrom);
    const Silence gap = firstSilence(audio, searchFrom, size_t(0.001 * rate));
    // A sound that stops shows as a break and a silence at nearly the same place. A silence
    // starting more than 5 ms after the break is a later gap in the new sound, and the change is
    // then taken as a direct splice.
    const bool silent = gap.frames > 0 && (cut == SIZE_MAX || gap.first <= cut + size_t(0.005 * rate));
    if (!silent && cut == SIZE_MAX)
        return heard;
    const size_t oldEnd = silent ? gap.first : cut;
    const size_t newStart = silent ? gap.first + gap.frames : cut;
    // Only the last second of the old sound is read, or less when the recording has less before
    // the break.
    const auto oldPoints =
        heardSongSeconds(audio, sweep, pitchRatio(semitonesBefore), oldEnd - std::min(oldEnd, size_t(rate)), oldEnd);
    const auto newPoints = heardSongSeconds(audio, sweep, pitchRatio(semitonesAfter), newStart, audio.frames());
    // Each line is drawn from one side only and read at the break itself, since no window's middle
    // need lie there. The old one uses the old tempo and the new one the new.
    const double lastBefore = songSecondAt(sweep, oldPoints, factorBefore, rate, oldEnd, 0, oldEnd);
    const double firstAfter = songSecondAt(sweep, newPoints, factorAfter, rate, newStart, newStart, newStart + size_t(0.3 * rate));
    heard.firstSecondAfter = firstAfter;
    heard.resumeError = placeDifference(sweep, firstAfter, lastBefore);
    // Negative when the new sound starts before okFrame, which the early search allows.
    heard.firstSoundMs = (double(newStart) - double(okFrame)) * 1000.0 / rate;
    heard.largestJump = largestJump(sweep, newPoints, factorAfter, rate, size_t(0.2 * rate));
    // To the last sound: the recording may end in silence after the song.
    size_t lastSound = audio.frames();
    // Without this the silence after the song could be counted as the longest gap.
    while (lastSound > newStart && std::abs(audio.samples[(lastSound - 1) * size_t(audio.channels)]) < 300)
        --lastSound;
    heard.longestGapMs = double(longestSilence(audio, newStart, lastSound).frames) * 1000.0 / rate;
    return heard;
}

std::vector<HeardJump> heardJumps(const PcmAudio& audio, const SweepSong& sweep, double tempoFactor)
{
    const int rate = audio.sampleRate;
    const size_t span = size_t(0.4 * rate);  // heard on each side of a return
    std::vector<HeardJump> jumps;
    size_t first = 0;
    // Leading silence is skipped so that the room needed before a jump is counted from the first
    // sound.
    while (first < audio.frames() && std::abs(audio.samples[first * size_t(audio.channels)]) < 300)
        ++first;
    if (first == audio.frames())
        return jumps;
    const std::vector<HeardSecond> points = heardSongSeconds(audio, sweep, 1.0, first, audio.frames());
    for (size_t i = 1; i < points.size(); ++i) {
        // Neighbouring windows are 10 ms apart at 44100 Hz, so steady play moves the place far
        // less than this. The places are compared as told, without taking out the sweep's period.
        if (std::abs(points[i].songSecond - points[i - 1].songSecond) < 0.5)
            continue;
        // The splice lies between the two windows' middles; it is where the
        // wave breaks off. When the sound broke there (a silence of 2 ms or
        // more between the two windows, however long), the song second is
        // taken where the sound stopped and where it came back.
        size_t splice = firstBreak(audio, points[i - 1].frame);
        // Also catches SIZE_MAX, when no break was found; the middle between the two windows then
        // stands in.
        if (splice > points[i].frame)
            splice = (points[i - 1].frame + points[i].frame) / 2;
        const Silence gap = longestSilence(audio, points[i - 1].frame, points[i].frame);
        const bool broke = gap.frames >= size_t(rate) / 500;
        const size_t stopped = broke ? gap.first : splice;
        const size_t resumed = broke ? gap.first + gap.frames : splice;
        // Both lines need their full 0.4 s, so a jump too near either end is left out. This also
        // keeps stopped - span from wrapping.
        if (stopped < first + span || resumed + span > audio.frames())
            continue;
        HeardJump heard;
        heard.from = songSecondAt(sweep, points, tempoFactor, rate, stopped, stopped - span, stopped);
        heard.to = songSecondAt(sweep, points, tempoFactor, rate, resumed, resumed, resumed + span);
        // Given even when the run is under 2 ms and did not count as a break, so a clean splice
        // can show a small value from the wave's zero crossings.
        heard.gapMs = 1000.0 * double(gap.frames) / rate;
        jumps.push_back(heard);
    }
    return jumps;
}
