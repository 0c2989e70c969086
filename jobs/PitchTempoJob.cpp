#include "jobs/PitchTempoJob.h"

#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/UserFiles.h"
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
    int32_t pitchCents = 0;
    bool finestEngine = false;
    bool keepVoice = false;
};

TrackValues currentValues()
{
    const AppState& s = appState;
    return {s.pitchSemitones, s.tempoPercent, s.targetBpm, s.pitchCents, s.finestEngine, s.keepVoice};
}

// The stretch switches of `values` on a song of `songBpm`: a render's, and
// the live stage's.
std::vector<std::string> switchesOf(const TrackValues& values, float songBpm)
{
    std::vector<std::string> switches{pitchSwitch(values.pitchSemitones),
                                      tempoSwitch(values.tempoPercent, values.targetBpm, songBpm)};
    for (std::string& fine : fineSwitches(values.pitchCents, values.finestEngine, values.keepVoice))
        switches.push_back(std::move(fine));
    return switches;
}

// The command's argument vector: its name, the input, the output when
// given, and `switches`; the texts stay owned by the caller.
std::vector<const char*> stretchArguments(const std::string& input, const std::string* output,
                                          const std::vector<std::string>& switches)
{
    std::vector<const char*> arguments{"soundstretch", input.c_str()};
    if (output)
        arguments.push_back(output->c_str());
    for (const std::string& text : switches)
        arguments.push_back(text.c_str());
    return arguments;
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
bool renderAwaitsDecode = false;       // user-interface thread: a change heard while the song decodes
std::atomic<int> renderThreads{0};     // job threads of renders, until their end has run
StopRequest newestStop;                // the newest render's stop; user-interface thread

// The newest render's progress under the song's state in the title band,
// looked at every tenth of a second: how much of its input it has read.
// User-interface thread.
constexpr auto kProgressLook = std::chrono::milliseconds(100);
QTimer* progressTimer = nullptr;
std::string progressInput;

void showRenderProgress()
{
    drawChangeProgress(readFraction(progressInput));
}

void startRenderProgress(const std::string& input)
{
    progressInput = input;
    if (!progressTimer) {
        progressTimer = new QTimer;
        progressTimer->setInterval(kProgressLook);
        QObject::connect(progressTimer, &QTimer::timeout, [] { showRenderProgress(); });
    }
    drawChangeProgress(0);
    progressTimer->start();
}

void endRenderProgress()
{
    if (progressTimer)
        progressTimer->stop();
    drawChangeProgress(-1);
}

// The values of the track in place come back, and it plays again from the
// same musical place as the change heard: a render that failed or was
// cancelled.
void backToTheTrackInPlace(const TrackValues& inPlaceValues, bool playIt)
{
    AppState& s = appState;
    const HeardPlace place = placeOfChange();
    s.pitchSemitones = inPlaceValues.pitchSemitones;
    s.tempoPercent = inPlaceValues.tempoPercent;
    s.targetBpm = inPlaceValues.targetBpm;
    s.pitchCents = inPlaceValues.pitchCents;
    s.finestEngine = inPlaceValues.finestEngine;
    s.keepVoice = inPlaceValues.keepVoice;
    noteUnsavedChange();
    if (playIt)
        playTrackInPlace(place);
}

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
        const std::vector<std::string> switches = switchesOf(order.values, order.songBpm);
        const std::vector<const char*> arguments = stretchArguments(order.untouched, &order.newTrack, switches);
        runStretchCommand(int(arguments.size()), arguments.data(), 0, order.songBpm);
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

// The end of a render on its worker thread: returns what the user-interface
// thread does with the result: playback moves onto the new track, or the old
// values and track come back and the text line says the change failed. An
// abandoned render's end does nothing.
std::function<void()> finishRender(const RenderOrder& order, bool inPlace)
{
    const bool failed = !inPlace && !abandoned(order);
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
            return;  // a newer change (or a cancel) took over: the change ends there
        renderOutstanding = false;
        endRenderProgress();
        if (failed || stretchRunsStopped()) {
            s.jobFailed = true;
            backToTheTrackInPlace(inPlaceValues, !stretchRunsStopped());
            if (!stretchRunsStopped())
                showTextLine(kTitleProcessFailed);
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
    const std::string input = pristineOriginalPath();
    // The same switches as the render's, with no output named.
    const std::vector<std::string> switches = switchesOf(currentValues(), appState.songBpm);
    const std::vector<const char*> arguments = stretchArguments(input, nullptr, switches);
    StretchParams params = parseStretchParams(int(arguments.size()), arguments.data());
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
    // While a render is outstanding, or a change waits for the song's
    // decode, the track in place is the one before that change.
    if (renderOutstanding || renderAwaitsDecode)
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
    JobOrder job;
    job.work = [order] { return finishRender(order, renderTrack(order)); };
    return job;
}

void startPitchTempoRender(JobOrder render)
{
    appState.jobFailed = false;
    // Counted from now, not from when its thread runs: the commands that wait
    // for the jobs that own the playback graph never take it for one.
    ++renderThreads;
    if (!runInBackground(std::move(render))) {
        // The program ends: the render never starts, and the change ends here.
        --renderThreads;
        renderOutstanding = false;
        return;
    }
    startRenderProgress(pristineOriginalPath());
}

namespace {

// No render is the newest any more: the one under way stops at its next
// block and leaves the track in place alone. Returns the values of that
// track, read in the same step, so that a render that ends meanwhile is
// either in place or not at all.
TrackValues letRenderGo()
{
    TrackValues inPlaceValues;
    {
        std::lock_guard<std::mutex> lock(trackInPlaceMutex);
        ++newestRender;
        inPlaceValues = trackInPlace;
    }
    if (newestStop)
        newestStop->store(true);
    renderOutstanding = false;
    endRenderProgress();
    return inPlaceValues;
}

}  // namespace

bool cancelPitchTempoChange()
{
    if (!renderOutstanding)
        return false;
    backToTheTrackInPlace(letRenderGo(), true);
    drawSongState();
    return true;
}

void dropPitchTempoRender()
{
    if (renderOutstanding)
        letRenderGo();
}

void renderOnceDecoded()
{
    renderAwaitsDecode = true;
}

bool renderWaitsForDecode()
{
    return renderAwaitsDecode;
}

void startRenderOnceDecoded()
{
    if (!std::exchange(renderAwaitsDecode, false))
        return;
    startPitchTempoRender(requestPitchTempoRender());
}

void dropRenderOnceDecoded()
{
    renderAwaitsDecode = false;
}

bool pitchTempoRenderOutstanding()
{
    return renderOutstanding;
}

int pitchTempoRenderThreads()
{
    return renderThreads.load();
}
