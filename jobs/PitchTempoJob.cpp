#include "jobs/PitchTempoJob.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/HeardChange.h"
#include "jobs/JobRunner.h"
#include "jobs/Saving.h"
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
StopRequest newestStop;                // the newest render's stop; user-interface thread

// Everything one render works on, fixed when it is asked for: a newer
// change asks for a render of its own and stops this one through `stop`.
struct RenderOrder {
    uint64_t number = 0;
    TrackValues values;
    float songBpm = 0;
    std::string untouched;  // the song's untouched copy, the render's input
    std::string track;      // the OriginalTrack it replaces once complete
    std::string newTrack;   // where it writes meanwhile
    StopRequest stop;
};

bool abandoned(const RenderOrder& order)
{
    std::lock_guard<std::mutex> lock(trackInPlaceMutex);
    return order.number != newestRender || order.stop->load();
}

// Worker thread: stretches the untouched copy into a new track and, unless a
// newer change abandoned it, puts it in place of the OriginalTrack. True
// when the new track is in place.
bool renderTrack(const RenderOrder& order)
{
    std::lock_guard<std::mutex> run(renderRunMutex);
    bool inPlace = false;
    if (!abandoned(order)) {
        const StretchStopScope stopScope(order.stop.get());
        const std::string pitch = pitchSwitch(order.values.pitchSemitones);
        const std::string tempo = tempoSwitch(order.values.tempoPercent, order.values.targetBpm, order.songBpm);
        const char* arguments[] = {"soundstretch", order.untouched.c_str(), order.newTrack.c_str(), pitch.c_str(),
                                   tempo.c_str()};
        runStretchCommand(5, arguments, 0, order.songBpm);
        if (stretchFailureText().empty()) {
            // Checked and done under the lock a newer change takes, so that an
            // abandoned render never replaces the track.
            std::lock_guard<std::mutex> lock(trackInPlaceMutex);
            if (order.number == newestRender && !order.stop->load() &&
                std::rename(order.newTrack.c_str(), order.track.c_str()) == 0) {
                trackInPlace = order.values;
                inPlace = true;
            }
        }
    }
    if (!inPlace)
        std::remove(order.newTrack.c_str());
    return inPlace;
}

// The end of a render on its worker thread: shows a failure for its time,
// then returns what the user-interface thread does with the result:
// playback moves onto the new track, or the old values and track come back;
// changingPitchTempo is cleared. An abandoned render's end does nothing.
std::function<void()> finishRender(const RenderOrder& order, bool inPlace)
{
    const bool failed = !inPlace && !abandoned(order);
    if (failed && !stretchRunsStopped()) {
        setProgressTitle(jobThreadSerial(), kTitleProcessFailed);
        std::this_thread::sleep_for(kFailureTitleTime);
    }
    const uint64_t number = order.number;
    return [number, failed] {
        AppState& s = appState;
        --renderThreads;
        uint64_t newest;
        TrackValues inPlaceValues;
        {
            std::lock_guard<std::mutex> lock(trackInPlaceMutex);
            newest = newestRender;
            inPlaceValues = trackInPlace;
        }
        if (number != newest)
            return;  // a newer change took over: its own render ends the change
        renderOutstanding = false;
        s.changingPitchTempo = false;
        if (failed || stretchRunsStopped()) {
            s.jobFailed = true;
            const HeardPlace place = placeOfChange();
            s.pitchSemitones = inPlaceValues.pitchSemitones;
            s.tempoPercent = inPlaceValues.tempoPercent;
            s.targetBpm = inPlaceValues.targetBpm;
            noteUnsavedChange();
            if (!stretchRunsStopped())
                playTrackInPlace(place);
        } else {
            noteUnsavedChange();
            moveOntoRenderedTrack();
        }
        drawSongState();  // the values of the track that now plays, also after a Cancel
    };
}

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

JobOrder requestPitchTempoRender()
{
    AppState& s = appState;
    RenderOrder order;
    {
        std::lock_guard<std::mutex> lock(trackInPlaceMutex);
        order.number = ++newestRender;
    }
    // The render still under way, if any, stops at its next block.
    if (newestStop)
        newestStop->store(true);
    order.stop = newestStop = std::make_shared<std::atomic<bool>>(false);
    order.values = currentValues();
    order.songBpm = s.songBpm;
    order.untouched = pristineOriginalPath();
    order.track = s.originalWave;
    order.newTrack = s.tempDir + "trans2_qztemp.wav";
    renderOutstanding = true;
    s.changingPitchTempo = true;
    s.startPitchTempo = true;
    JobOrder job;
    job.work = [order] {
        ++renderThreads;
        return finishRender(order, renderTrack(order));
    };
    return job;
}

bool pitchTempoRenderOutstanding()
{
    return renderOutstanding;
}

int pitchTempoRenderThreads()
{
    return renderThreads.load();
}
