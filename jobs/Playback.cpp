#include "jobs/Playback.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/LyricsFollow.h"
#include "jobs/PitchTempoJob.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

constexpr auto kPauseWait = std::chrono::milliseconds(5000);

// The clock's rectangle right of the position slider.
QRect clockRect()
{
    const Slider& slider = appState.positionSlider;
    const int left = slider.trackX + slider.trackW + 10;
    return QRect(left, slider.trackY - 2, 40, 20);
}

void repaintButton(QAbstractButton* button)
{
    if (button)
        button->update();
}

// The system's words at the end of an output's error text ("Disconnected:
// Connection terminated" gives "Connection terminated").
std::string failureReason(const std::string& errorText)
{
    const size_t colon = errorText.rfind(": ");
    const std::string reason = colon == std::string::npos ? errorText : errorText.substr(colon + 2);
    return reason.empty() ? "no sound output answers" : reason;
}

}  // namespace

bool jobThreadBusy()
{
    // The load's own threads (its tempo measured beside the decode) leave
    // the song that plays alone.
    return runningJobThreads() > pitchTempoRenderThreads() + loadThreadsRunning();
}

void playCommand()
{
    AppState& s = appState;
    pauseOrResume();
    if (s.mainWindow)
        s.mainWindow->setFocus();
}

void startPlayback()
{
    AppState& s = appState;
    if (!s.playing && pauseOriginalGraph() == kPausePending)
        waitOriginalGraphPaused(kPauseWait);
    if (runOriginalGraph() < 0) {
        const GraphEvents events = drainGraphEvents(s.originalGraph);
        haltOnSoundOutputFailure(events.error ? events.errorText : events.warningText);
        return;
    }
    s.playing = true;
    repaintButton(s.playButton);
}

void stopPlayback()
{
    AppState& s = appState;
    s.playing = false;
    if (s.originalGraph) {
        stopOriginalGraph();
        seekOriginalGraph(0);
    }
    repaintButton(s.playButton);
    s.positionSlider.value = 0;
    placeThumb(s.positionSlider);
    drawSlider(s.positionSlider);
    invalidateWindow(clockRect());
}

void pauseOrResume()
{
    AppState& s = appState;
    if (!s.songLoaded || jobThreadBusy())
        return;
    if (!s.playing) {
        startPlayback();
        return;
    }
    s.playing = false;
    stopOriginalGraph();  // keeps the place: the next play goes on from it
    repaintButton(s.playButton);
}

void haltOnSoundOutputFailure(const std::string& errorText)
{
    AppState& s = appState;
    s.playing = false;
    if (s.originalGraph) {
        stopOriginalGraph();  // keeps the place, so that Play plays on from it
        drainGraphEvents(s.originalGraph);  // the same failure's later reports
    }
    repaintButton(s.playButton);
    showMessage(kMsgSoundOutputFailed + failureReason(errorText) + kMsgPlayOnWhenBack);
}

void showPlaybackPlace(ReferenceTime position, ReferenceTime duration)
{
    AppState& s = appState;
    Slider& slider = s.positionSlider;
    s.clockSeconds = int32_t(position / kReferenceTimePerSecond);
    if (duration > 0 && slider.range > 0) {
        slider.value = int32_t(std::clamp<int64_t>(int64_t(slider.range) * position / duration, 0, slider.range));
        placeThumb(slider);
        drawSlider(slider);
        drawClock(int32_t(duration / kReferenceTimePerSecond - position / kReferenceTimePerSecond));
    }
    followLyrics(position);
}
