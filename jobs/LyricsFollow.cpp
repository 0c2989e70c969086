#include "jobs/LyricsFollow.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/AppState.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Playback.h"
#include "skin/TextDisplays.h"
#include "tags/SongTags.h"

namespace {

constexpr ReferenceTime kReferenceTimePerMillisecond = kReferenceTimePerSecond / 1000;

bool hasLyricLines()
{
    return appState.lyricsAvailable && appState.lyricLineCount > 0;
}

int32_t countedLines()
{
    return std::clamp(appState.lyricLineCount, 0, kLyricSlots);
}

}  // namespace

int32_t lyricLineForTime(uint32_t songMilliseconds)
{
    int32_t due = -1;
    uint32_t dueTime = 0;
    for (int32_t i = 0; i < countedLines(); ++i) {
        const uint32_t time = appState.lyricTimes[size_t(i)];
        if (lyricLineHasTime(i) && time <= songMilliseconds && (due < 0 || time >= dueTime)) {
            due = i;
            dueTime = time;
        }
    }
    return due;
}

namespace {

// How long timed line `line` stays, in the time of the track that plays:
// until the next line's time; 0 for an untimed line and the last one.
std::chrono::milliseconds lineLasts(int32_t line)
{
    const AppState& s = appState;
    if (!lyricLineHasTime(line))
        return {};
    const uint32_t time = s.lyricTimes[size_t(line)];
    for (int32_t next = line + 1; next < countedLines(); ++next) {
        const uint32_t nextTime = s.lyricTimes[size_t(next)];
        if (lyricLineHasTime(next) && nextTime > time) {
            const double factor = valuesTempoFactor();
            const double songMilliseconds = double(nextTime - time);
            return std::chrono::milliseconds(int64_t(factor > 0 ? songMilliseconds / factor : songMilliseconds));
        }
    }
    return {};
}

}  // namespace

void showLyricLine(int32_t line)
{
    AppState& s = appState;
    s.lyricLine = line;
    // A long timed line turns its pages at the pace of the song, each shown
    // before the next line comes.
    if (line >= 0 && line < countedLines())
        showTextLine(s.lyricLines[size_t(line)], lineLasts(line));
    else
        showTextLine(s.songShownName);
}

void followLyrics(ReferenceTime position)
{
    AppState& s = appState;
    if (!hasLyricLines())
        return;
    const double songTime = double(std::max<ReferenceTime>(position, 0)) * valuesTempoFactor();
    const int32_t due = lyricLineForTime(uint32_t(std::min(songTime / kReferenceTimePerMillisecond, 4.0e9)));
    if (due == s.lyricLineDue)
        return;
    s.lyricLineDue = due;
    showLyricLine(due);
}

void stepLyricLine(int step)
{
    AppState& s = appState;
    if (!hasLyricLines())
        return;
    const int32_t line = s.lyricLine < 0 ? 0 : std::clamp(s.lyricLine + step, 0, countedLines() - 1);
    showLyricLine(line);
    // A job left running by a cancelled dialog owns the playback graph: the
    // line shows, the song stays where it is (as the slider waits then).
    if (!lyricLineHasTime(line) || jobThreadBusy())
        return;
    const double factor = valuesTempoFactor();
    const ReferenceTime songTime = ReferenceTime(s.lyricTimes[size_t(line)]) * kReferenceTimePerMillisecond;
    // Rounded up, so that the place is not a hair before the line's time.
    const ReferenceTime position = factor > 0 ? ReferenceTime(std::ceil(double(songTime) / factor)) + 1 : songTime;
    ReferenceTime duration = 0;
    if (!originalDuration(duration) || position >= duration)
        return;
    seekOriginalGraph(position);
    s.lyricLineDue = lyricLineForTime(s.lyricTimes[size_t(line)]);
    showPlaybackPlace(position, duration);
    showLyricLine(line);
}
