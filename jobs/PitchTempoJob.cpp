#include "jobs/PitchTempoJob.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/HeardChange.h"
#include "jobs/JobRunner.h"
#include "skin/TextDisplays.h"

namespace {

struct TrackValues {
    int32_t pitchSemitones = 0;
    int32_t tempoPercent = 0;
    float targetBpm = 0;
};

TrackValues currentValues()
{
    return {appState.pitchSemitones, appState.tempoPercent, appState.targetBpm};
}

// The values of the track in place (originalWave). Written by the user-
// interface thread and by the render that puts its track in place.
std::mutex trackInPlaceMutex;
TrackValues trackInPlace;
// The newest render asked for; a render whose number is older is abandoned.
uint64_t newestRender = 0;  // under trackInPlaceMutex

// One stretch run at a time: a render abandoned a moment ago may still be
// ending its run when the newer one starts.
std::mutex renderRunMutex;

bool renderOutstanding = false;        // user-interface thread
std::atomic<int> renderThreads{0};     // job threads of renders, until their end has run

// What the render on this worker thread was asked for.
struct RenderOrder {
    uint64_t number = 0;
    TrackValues values;
    bool failed = false;
};
thread_local RenderOrder order;

// The request is handed to the worker through these, read when it starts.
std::mutex orderMutex;
RenderOrder nextOrder;

}  // namespace

StretchParams pitchTempoParams()
{
    const TrackValues values = currentValues();
    const std::string input = pristineOriginalPath();
    const std::string pitch = pitchSwitch(values.pitchSemitones);
    const std::string tempo = tempoSwitch(values.tempoPercent, values.targetBpm, appState.songBpm);
    // The same switches as the render's, with no output named.
    const char* arguments[] = {"soundstretch", input.c_str(), pitch.c_str(), tempo.c_str()};
    StretchParams params = parseStretchParams(4, arguments);
    applyWantedBpm(params, appState.songBpm);
    return params;
}

double valuesTempoFactor()
{
    try {
        return stretchTempoFactor(pitchTempoParams());
    } catch (const std::exception&) {
        return 1.0;
    }
}

void rememberPlayingTrackValues()
{
    if (renderOutstanding)
        return;
    std::lock_guard<std::mutex> lock(trackInPlaceMutex);
    trackInPlace = currentValues();
}

void requestPitchTempoRender()
{
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(trackInPlaceMutex);
        number = ++newestRender;
    }
    if (renderOutstanding)
        abandonStretchRuns();
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        nextOrder = {number, currentValues(), false};
    }
    renderOutstanding = true;
    appState.changingPitchTempo = true;
    appState.startPitchTempo = true;
}

bool pitchTempoRenderOutstanding()
{
    return renderOutstanding;
}

int pitchTempoRenderThreads()
{
    return renderThreads.load();
}

void takePitchTempoOrder()
{
    ++renderThreads;
    std::lock_guard<std::mutex> lock(orderMutex);
    order = nextOrder;
}

int runPitchTempoJob()
{
    const AppState& s = appState;
    std::lock_guard<std::mutex> run(renderRunMutex);
    auto abandoned = [] {
        std::lock_guard<std::mutex> lock(trackInPlaceMutex);
        return order.number != newestRender;
    };
    const std::string newTrack = s.tempDir + "trans2_qztemp.wav";
    bool inPlace = false;
    if (!abandoned()) {
        const std::string pristine = pristineOriginalPath();
        const std::string pitch = pitchSwitch(order.values.pitchSemitones);
        const std::string tempo = tempoSwitch(order.values.tempoPercent, order.values.targetBpm, s.songBpm);
        const char* arguments[] = {"soundstretch", pristine.c_str(), newTrack.c_str(), pitch.c_str(), tempo.c_str()};
        runStretchCommand(5, arguments, 0, s.songBpm);
        if (stretchFailureText().empty()) {
            // Checked and done under the lock a newer change takes, so that an
            // abandoned render never replaces the track.
            std::lock_guard<std::mutex> lock(trackInPlaceMutex);
            if (order.number == newestRender && std::rename(newTrack.c_str(), s.originalWave.c_str()) == 0) {
                trackInPlace = order.values;
                inPlace = true;
            }
        }
    }
    if (!inPlace)
        std::remove(newTrack.c_str());
    order.failed = !inPlace && !abandoned();
    return inPlace ? 1 : 0;
}

std::function<void()> finishPitchTempoJob()
{
    const uint64_t serial = jobThreadSerial();
    const RenderOrder finished = order;
    if (finished.failed && !stretchRunsStopped()) {
        setProgressTitle(serial, kTitleProcessFailed);
        std::this_thread::sleep_for(kFailureTitleTime);
    }
    return [finished] {
        AppState& s = appState;
        --renderThreads;
        uint64_t newest;
        TrackValues inPlace;
        {
            std::lock_guard<std::mutex> lock(trackInPlaceMutex);
            newest = newestRender;
            inPlace = trackInPlace;
        }
        if (finished.number != newest)
            return;  // a newer change took over: its own render ends the change
        renderOutstanding = false;
        s.changingPitchTempo = false;
        if (finished.failed || stretchRunsStopped()) {
            s.jobFailed = true;
            const HeardPlace place = placeOfChange();
            s.pitchSemitones = inPlace.pitchSemitones;
            s.tempoPercent = inPlace.tempoPercent;
            s.targetBpm = inPlace.targetBpm;
            if (!stretchRunsStopped())
                playTrackInPlace(place);
        } else {
            // What was saved before is not what plays now.
            s.trackSaved = false;
            if ((s.tempoPercent > 0 && s.tempoPercent != 100) || s.pitchSemitones != 0)
                s.pitchTempoChanged = true;
            moveOntoRenderedTrack();
        }
        drawSongState();  // the values of the track that now plays, also after a Cancel
    };
}
