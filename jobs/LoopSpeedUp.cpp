#include "jobs/LoopSpeedUp.h"

#include <algorithm>

#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/HeardChange.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/PracticeLoop.h"
#include "jobs/Saving.h"
#include "skin/TextDisplays.h"
#include "stretch/PitchTempo.h"

namespace {

bool running = false;
// The tempo that plays has no render asked for yet (the passes play it
// through the live stage only).
bool unrendered = false;

void setTempo(int32_t percent)
{
    AppState& s = appState;
    s.tempoPercent = percent;
    s.targetBpm = targetBpmFor(percent, s.songBpm);
}

// The exact track of the values that play, as after any change; the live
// stage moves onto it when it is ready.
void renderValuesThatPlay()
{
    unrendered = false;
    startPitchTempoRender(requestPitchTempoRender());
}

// The song at the loop's start, under the values now in appState, through a
// new live stage (a break, where the stage could not be retimed).
void playFromLoopStart()
{
    HeardPlace from;
    from.position = appState.loopStart;  // in the song's own time: factor 1
    from.tempoFactor = 1.0;
    from.playing = true;
    hearChangeAtOnce(from);
}

}  // namespace

int32_t nextPassTempo(int32_t tempo, int32_t step, int32_t end)
{
    if (tempo >= end)
        return end;
    return std::min(tempo + std::max(step, 0), end);
}

bool speedUpValuesValid(int32_t start, int32_t step, int32_t end)
{
    const auto tempoOk = [](int32_t t) { return t >= kLowestTempo && t <= kHighestTempo; };
    return tempoOk(start) && tempoOk(end) && start <= end && step >= kSmallestPassStep && step <= kLargestPassStep;
}

bool startLoopSpeedUp()
{
    AppState& s = appState;
    if (!s.songLoaded || !s.loopSpeedUp || !loopSet())
        return false;
    dropPitchTempoRender();
    setTempo(s.loopSpeedUpStart);
    running = true;
    unrendered = true;
    playFromLoopStart();
    noteUnsavedChange();
    drawSongState();
    if (s.loopSpeedUpStart >= s.loopSpeedUpEnd)
        renderValuesThatPlay();  // nothing to speed up: the tempo holds at once
    return true;
}

void loopGoesRound()
{
    AppState& s = appState;
    if (!running || !loopSet()) {
        continueOriginalLoop();
        return;
    }
    const int32_t next = nextPassTempo(s.tempoPercent, s.loopSpeedUpStep, s.loopSpeedUpEnd);
    if (next == s.tempoPercent) {
        continueOriginalLoop();
        return;
    }
    // A render of an earlier pass's tempo would move the stage onto a track
    // of one tempo: it goes.
    dropPitchTempoRender();
    setTempo(next);
    unrendered = true;
    if (retimeLiveStage())
        continueLoopOnNewTimeLine();
    else
        playFromLoopStart();
    noteUnsavedChange();
    drawSongState();
    if (next == s.loopSpeedUpEnd)
        renderValuesThatPlay();
}

void endLoopSpeedUp(bool renderReached)
{
    if (!running)
        return;
    running = false;
    appState.loopSpeedUp = false;
    if (renderReached && unrendered && appState.songLoaded)
        renderValuesThatPlay();
    unrendered = false;
}

bool loopSpeedingUp()
{
    return running;
}
