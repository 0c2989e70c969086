#include "jobs/HeardChange.h"

#include <cmath>
#include <memory>

#include "core/AppState.h"
#include "graphs/GrowingPlayback.h"
#include "graphs/LivePlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Playback.h"
#include "jobs/PracticeLoop.h"
#include "stretch/LiveStretch.h"

namespace {

// The live stage that plays the newest change until its track is in place.
std::shared_ptr<LiveStretch> liveStage;

// Where the change without a live stage was made, for when its track comes.
HeardPlace placeAtChange;

// Runs the graph just built from its kept place when `playing`, and shows
// the place either way.
void resume(bool playing, ReferenceTime start)
{
    AppState& s = appState;
    ReferenceTime duration = 0;
    originalDuration(duration);
    s.playing = false;
    if (playing)
        startPlayback();
    showPlaybackPlace(start, duration);
}

// `before` as the graph that still plays has it now, on the same time line.
HeardPlace placeAtTheStop(HeardPlace before)
{
    ReferenceTime position = 0, stop = 0;
    if (before.followsPlayback && originalPositions(position, stop))
        before.position = position;
    return before;
}

}  // namespace

HeardPlace heardPlace()
{
    HeardPlace place;
    ReferenceTime stop = 0;
    if (!originalPositions(place.position, stop))
        place.position = 0;
    place.tempoFactor = valuesTempoFactor();
    place.playing = appState.playing;
    place.followsPlayback = true;
    return place;
}

ReferenceTime sameMusicalPlace(const HeardPlace& place, double tempoFactor)
{
    if (tempoFactor <= 0)
        return place.position;
    return ReferenceTime(std::llround(double(place.position) * place.tempoFactor / tempoFactor));
}

bool hearChangeAtOnce(const HeardPlace& heard)
{
    const HeardPlace before = placeAtTheStop(heard);
    stopOriginalGraph();
    liveStage.reset();
    placeAtChange = before;
    placeAtChange.followsPlayback = false;  // kept for later, when no graph may play
    std::shared_ptr<LiveStretch> stage;
    try {
        // A song still decoding is stretched from its track as it grows.
        if (std::shared_ptr<GrowingTrack> growing = trackStillDecoding())
            stage = std::make_shared<LiveStretch>(growing->path(), pitchTempoParams(), growing);
        else
            stage = std::make_shared<LiveStretch>(pristineOriginalPath(), pitchTempoParams());
    } catch (const std::exception&) {
        appState.playing = false;
        return false;
    }
    const ReferenceTime start = sameMusicalPlace(before, stage->tempoFactor());
    if (buildLivePlayback(stage, start) != 0) {
        appState.playing = false;
        return false;
    }
    liveStage = std::move(stage);
    applyLoop();
    resume(before.playing, start);
    return true;
}

void moveOntoRenderedTrack()
{
    if (liveStage && liveStage->switchToTrack(appState.originalWave)) {
        liveStage.reset();  // the graph keeps it: it plays the track from now on
        return;
    }
    playTrackInPlace(placeAtChange);
}

HeardPlace placeOfChange()
{
    return liveStage ? heardPlace() : placeAtChange;
}

void playTrackInPlace(const HeardPlace& heard)
{
    const HeardPlace before = placeAtTheStop(heard);
    stopOriginalGraph();
    liveStage.reset();
    const std::shared_ptr<GrowingTrack> growing = trackStillDecoding();
    if ((growing ? buildGrowingPlayback(growing, 0) : buildOriginalPlayback(appState.originalWave)) != 0) {
        appState.playing = false;
        return;
    }
    applyLoop();
    const ReferenceTime start = sameMusicalPlace(before, valuesTempoFactor());
    seekOriginalGraph(start);
    resume(before.playing, start);
}

bool retimeLiveStage()
{
    if (!liveStage)
        return false;
    try {
        if (!liveStage->retime(pitchTempoParams()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    retimeLivePlayback(*liveStage);
    return true;
}

void followSongLength()
{
    if (liveStage)
        retimeLivePlayback(*liveStage);
}

void endLiveStage()
{
    liveStage.reset();
}
