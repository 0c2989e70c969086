#include "jobs/Playback.h"

#include <QAbstractButton>
#include <QWidget>

#include <chrono>

#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/JobRunner.h"
#include "skin/Skin.h"
#include "skin/Slider.h"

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

}  // namespace

bool jobThreadBusy()
{
    return runningJobThreads() > 0;
}

void playCommand()
{
    AppState& s = appState;
    if (s.songLoaded && !jobThreadBusy()) {
        if (s.playing)
            stopPlayback();
        else
            startPlayback();
    }
    if (s.mainWindow)
        s.mainWindow->setFocus();
}

void startPlayback()
{
    AppState& s = appState;
    if (!s.playing && pauseOriginalGraph() == kPausePending)
        waitOriginalGraphPaused(kPauseWait);
    runOriginalGraph();
    s.playing = true;
    repaintButton(s.playButton);
    s.lyricLine = 0;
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
