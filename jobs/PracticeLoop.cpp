#include "jobs/PracticeLoop.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "core/AppState.h"
#include "jobs/HeardChange.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Playback.h"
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

// The slider's value for a place on the track; -1 for no place.
int32_t sliderValueOf(ReferenceTime place, ReferenceTime duration)
{
    const Slider& slider = appState.positionSlider;
    if (place < 0 || duration <= 0)
        return -1;
    return int32_t(std::min<int64_t>(int64_t(slider.range) * place / duration, slider.range));
}

// The loop's marks and the markers on the slider, for the values now in
// appState.
void drawMarks(ReferenceTime start, ReferenceTime end, double factor)
{
    Slider& slider = appState.positionSlider;
    ReferenceTime duration = 0;
    if (!originalDuration(duration))
        duration = 0;
    slider.markValues[0] = sliderValueOf(start, duration);
    slider.markValues[1] = sliderValueOf(end, duration);
    const std::vector<int64_t>& markers = appState.markers;
    for (size_t i = 0; i < std::size(slider.markerValues); ++i)
        slider.markerValues[i] = i < markers.size() ? sliderValueOf(onTrack(markers[i], factor), duration) : -1;
    drawSlider(slider);
}

// Where [ and ] set a mark: at the marker just jumped to, else at the place
// heard.
int64_t loopMarkPlace()
{
    const int32_t jumped = appState.markerJumpedTo;
    if (appState.songLoaded && jumped >= 0 && size_t(jumped) < appState.markers.size())
        return appState.markers[size_t(jumped)];
    return songTimeHeard();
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
    drawMarks(start, end, factor);
}

void continueLoopOnNewTimeLine()
{
    const double factor = valuesTempoFactor();
    const ReferenceTime start = onTrack(appState.loopStart, factor);
    const ReferenceTime end = onTrack(appState.loopEnd, factor);
    if (!loopSet()) {
        continueOriginalLoop();
        return;
    }
    continueOriginalLoopOn(start, end);
    drawMarks(start, end, factor);
}

void setLoopStart()
{
    const int64_t here = loopMarkPlace();
    if (here < 0)
        return;
    appState.loopStart = here;
    if (appState.loopEnd >= 0 && appState.loopEnd < here + kShortestLoop)
        appState.loopEnd = -1;
    applyLoop();
}

void setLoopEnd()
{
    const int64_t here = loopMarkPlace();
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

// --- Markers ----------------------------------------------------------------

namespace {

// Two markers closer than this are one: M pressed twice at a place sets one.
constexpr int64_t kNearestMarkers = kReferenceTimePerSecond / 10;

}  // namespace

bool setMarker()
{
    std::vector<int64_t>& markers = appState.markers;
    const int64_t here = songTimeHeard();
    if (here < 0 || markers.size() >= kMostMarkers)
        return false;
    const auto at = std::lower_bound(markers.begin(), markers.end(), here);
    if ((at != markers.end() && *at - here < kNearestMarkers) ||
        (at != markers.begin() && here - *(at - 1) < kNearestMarkers))
        return false;
    markers.insert(at, here);
    applyLoop();
    return true;
}

bool removeNearestMarker()
{
    std::vector<int64_t>& markers = appState.markers;
    const int64_t here = songTimeHeard();
    if (here < 0 || markers.empty())
        return false;
    const auto nearest = std::min_element(markers.begin(), markers.end(), [here](int64_t a, int64_t b) {
        return std::llabs(a - here) < std::llabs(b - here);
    });
    markers.erase(nearest);
    applyLoop();
    return true;
}

bool jumpToMarker(int number)
{
    AppState& s = appState;
    if (!s.songLoaded || number < 1 || size_t(number) > s.markers.size())
        return false;
    const ReferenceTime place = onTrack(s.markers[size_t(number - 1)], valuesTempoFactor());
    ReferenceTime duration = 0;
    if (!originalDuration(duration) || duration <= 0)
        return false;
    seekOriginalGraph(std::min(place, duration));
    showPlaybackPlace(std::min(place, duration), duration);
    s.markerJumpedTo = number - 1;
    return true;
}

void clearMarkers()
{
    appState.markers.clear();
    appState.markerJumpedTo = -1;
    applyLoop();
}
