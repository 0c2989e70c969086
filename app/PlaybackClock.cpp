// The playback clock: the time left, the thumb following the song, the end
// of the track; and the seek the position slider asks for.
#include "app/PlaybackClock.h"

#include <chrono>

#include "app/Commands.h"
#include "app/SongLoad.h"
#include "core/AppState.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/LyricsFollow.h"
#include "jobs/Playback.h"
#include "graphs/GraphEvents.h"
#include "graphs/TrackPlayback.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

// The slider position the clock drew last; kept across songs.
int32_t lastClockPosition = 0;

// The PulseAudio output of GStreamer 1.22 now and then stops taking sound
// after a flushing seek while it plays (one seek in a few hundred on a busy
// machine): the song stands still, silent, and neither another seek nor a
// pause brings it back; an output opened anew does. A song that plays and
// has not moved for 1.5 s is played on from its place through a new output.
constexpr auto kStandStillLimit = std::chrono::milliseconds(1500);
ReferenceTime lastMovedPlace = -1;
std::chrono::steady_clock::time_point lastMovedAt;

bool standsStill(ReferenceTime current)
{
    const auto now = std::chrono::steady_clock::now();
    if (current != lastMovedPlace) {
        lastMovedPlace = current;
        lastMovedAt = now;
        return false;
    }
    return now - lastMovedAt >= kStandStillLimit;
}

}  // namespace

void clockTick()
{
    if (!appState.playing) {
        lastMovedPlace = -1;  // a pause is no standstill
        return;
    }
    // While the thumb is dragged a loop still goes round; every other report
    // waits on the bus for the drag's end (the drop's seek drains an end of
    // stream, a drag that ends without one lets the next tick see it).
    if (appState.positionDragging) {
        lastMovedPlace = -1;
        if (takeSegmentDone(appState.originalGraph))
            loopGoesRound();
        return;
    }
    const GraphEvents events = drainGraphEvents(appState.originalGraph);
    if (events.error) {
        haltOnSoundOutputFailure(events.errorText);
        return;
    }
    if (events.segmentDone)
        loopGoesRound();
    // The track has played out when it reports its end of stream, or when the
    // position has reached the stop position (whichever the pipeline tells
    // first).
    const bool streamEnded = events.complete;
    ReferenceTime current = 0, stop = 0;
    if (!originalPositions(current, stop)) {
        if (streamEnded)
            stopPlayback();
        return;
    }
    appState.clockSeconds = int32_t(current / kReferenceTimePerSecond);
    followLyrics(current);
    if (stop <= 0) {
        // A track without a length: no thumb place and no time left to show.
        if (streamEnded)
            stopPlayback();
        return;
    }
    const bool ended = streamEnded || current >= stop;
    if (ended)
        current = stop;
    if (!ended && standsStill(current)) {
        lastMovedPlace = -1;
        stopOriginalGraph();  // keeps the place
        if (runOriginalGraph() < 0)
            haltOnSoundOutputFailure(drainGraphEvents(appState.originalGraph).errorText);
        return;
    }

    Slider& slider = appState.positionSlider;
    const int32_t p = int32_t(int64_t(slider.range) * current / stop);
    drawClock(int32_t(stop / kReferenceTimePerSecond - current / kReferenceTimePerSecond));
    if (p != lastClockPosition) {
        slider.value = p < 0 || p > slider.range ? slider.range : p;
        placeThumb(slider);
        drawSlider(slider);
        lastClockPosition = p;
    }
    if (ended)
        stopPlayback();  // rewinds: the thumb goes back to 0
}

void seekToSlider()
{
    ReferenceTime duration = 0;
    if (!originalDuration(duration))
        return;
    const Slider& slider = appState.positionSlider;
    if (slider.range <= 0)
        return;
    // An end of stream reported before the seek (the track ran out while the
    // thumb was held) must not end the playback that the seek resumes.
    drainGraphEvents(appState.originalGraph);
    const ReferenceTime target = int64_t(slider.value) * duration / slider.range;
    if (const ReferenceTime decoded = decodedPlace(); decoded >= 0 && target > decoded) {
        // Not decoded yet: the gate keeps the seek until the decode is there.
        Command seek;
        seek.number = CMD_SEEK;
        seek.position = target;
        handleCommand(seek);
        return;
    }
    seekOriginalGraph(target);
}
