#include "jobs/PitchTempoJob.h"

#include <QAbstractButton>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <thread>

#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "skin/TextDisplays.h"
#include "stretch/StretchCommand.h"

namespace {

struct TrackValues {
    int32_t pitchSemitones = 0;
    int32_t tempoPercent = 0;
    float targetBpm = 0;
};

TrackValues playingTrack;             // user-interface thread
std::atomic<bool> lastRunFailed{false};  // written by the worker, read after it

}  // namespace

std::string pitchSwitch(int32_t semitones)
{
    return "-pitch=" + std::to_string(semitones);
}

std::string bpmSwitch(float bpm)
{
    char digits[64];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(bpm),
                                      std::chars_format::fixed, 6);
    if (error != std::errc())
        return "-bpm=0.000000";
    return "-bpm=" + std::string(digits, end);
}

void rememberPlayingTrackValues()
{
    playingTrack = {appState.pitchSemitones, appState.tempoPercent, appState.targetBpm};
}

int runPitchTempoJob()
{
    AppState& s = appState;
    // No graph may hold the track file open while it is replaced.
    emptyGraph(s.originalGraph);

    const std::string pristine = pristineOriginalPath();
    const std::string newTrack = s.tempDir + "trans2_qztemp.wav";
    const std::string pitch = pitchSwitch(s.pitchSemitones);
    const std::string bpm = bpmSwitch(s.targetBpm);
    const char* arguments[] = {"soundstretch", pristine.c_str(), newTrack.c_str(), pitch.c_str(), bpm.c_str()};
    runStretchCommand(5, arguments, 0, s.songBpm);
    bool failed = !stretchFailureText().empty();
    if (!failed && std::rename(newTrack.c_str(), s.originalWave.c_str()) != 0)
        failed = true;
    if (failed)
        std::remove(newTrack.c_str());
    lastRunFailed = failed;

    // On the program's way out nothing plays again.
    if (!stretchRunsStopped()) {
        buildOriginalPlayback(s.originalWave);
        runOriginalGraph();
    }
    return failed ? 0 : 1;
}

std::function<void()> finishPitchTempoJob()
{
    const uint64_t serial = jobThreadSerial();
    const bool failed = lastRunFailed.load();
    if (failed && !stretchRunsStopped()) {
        setProgressTitle(serial, kTitleProcessFailed);
        std::this_thread::sleep_for(kFailureTitleTime);
    }
    return [failed, serial] {
        AppState& s = appState;
        if (failed) {
            s.jobFailed = true;
            s.pitchSemitones = playingTrack.pitchSemitones;
            s.tempoPercent = playingTrack.tempoPercent;
            s.targetBpm = playingTrack.targetBpm;
        } else {
            // What was saved before is not what plays now.
            s.trackSaved = false;
            if ((s.tempoPercent > 0 && s.tempoPercent != 100) || s.pitchSemitones != 0)
                s.pitchTempoChanged = true;
        }
        s.changingPitchTempo = false;
        drawSongState();  // the values of the track that now plays, also after a Cancel
        // After a Cancel nobody waits to start the track: it already plays.
        if (serial != currentProgressSerial() || serial == 0) {
            s.playing = true;
            if (s.playButton)
                s.playButton->update();
        }
    };
}
