#include "jobs/PracticeLoop.h"

#include <cmath>

#include "core/AppState.h"
#include "jobs/HeardChange.h"
#include "jobs/PitchTempoJob.h"
#include "skin/Slider.h"

namespace {

// A loop shorter than this is no passage: the older mark goes.
constexpr int64_t kShortestLoop = kReferenceTimePerSecond / 20;

// The song's own time at the place heard; -1 without a song.
int64_t songTimeHeard()
{
    if (!appState.songLoaded)
        return -1;
    const HeardPlace place = heardPlace();
    return std::llround(double(place.position) * place.tempoFactor);
}

// A place in the song's own time on the track of the values now in appState.
ReferenceTime onTrack(int64_t songTime, double tempoFactor)
{
    if (songTime < 0)
        return -1;
    return tempoFactor > 0 ? ReferenceTime(std::llround(double(songTime) / tempoFactor)) : songTime;
}

void drawMarks(ReferenceTime start, ReferenceTime end)
{
    Slider& slider = appState.positionSlider;
    ReferenceTime duration = 0;
    const bool known = originalDuration(duration) && duration > 0;
    const ReferenceTime marks[2] = {start, end};
    for (int i = 0; i < 2; ++i) {
        slider.markValues[i] =
            known && marks[i] >= 0 ? int32_t(std::min<int64_t>(int64_t(slider.range) * marks[i] / duration, slider.range))
                                   : -1;
    }
    drawSlider(slider);
}

}  // namespace

bool loopSet()
{
    return appState.loopStart >= 0 && appState.loopEnd >= appState.loopStart + kShortestLoop;
}

void applyLoop()
{
    const double factor = valuesTempoFactor();
    const ReferenceTime start = onTrack(appState.loopStart, factor);
    const ReferenceTime end = onTrack(appState.loopEnd, factor);
    if (loopSet())
        setOriginalLoop(start, end);
    else
        setOriginalLoop(-1, -1);
    drawMarks(start, end);
}

void setLoopStart()
{
    const int64_t here = songTimeHeard();
    if (here < 0)
        return;
    appState.loopStart = here;
    if (appState.loopEnd >= 0 && appState.loopEnd < here + kShortestLoop)
        appState.loopEnd = -1;
    applyLoop();
}

void setLoopEnd()
{
    const int64_t here = songTimeHeard();
    if (here < 0)
        return;
    appState.loopEnd = here;
    if (appState.loopStart >= 0 && appState.loopStart > here - kShortestLoop)
        appState.loopStart = -1;
    applyLoop();
}

void clearLoop()
{
    appState.loopStart = -1;
    appState.loopEnd = -1;
    applyLoop();
}
