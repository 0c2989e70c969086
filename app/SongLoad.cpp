// A song load, heard the moment the song is chosen: the decode writes the
// OriginalTrack while the song already plays from what is written
// (graphs/GrowingPlayback.h), the window stays usable, and when the decode
// and the tempo measured beside it are done, the song is the loaded song as
// a whole (its track, untouched copy, tempo, lyrics), without a break in
// the sound.
//
// Threads: user-interface thread only (a timer watches the decode: every
// 2 ms until the song is heard, then every 10 ms).
#include "app/SongLoad.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/Commands.h"
#include "app/KeptSong.h"
#include "app/Repertoire.h"
#include "app/SongTitle.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GrowingPlayback.h"
#include "graphs/SongDecoding.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/HeardChange.h"
#include "jobs/JobRunner.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Playback.h"
#include "jobs/PracticeLoop.h"
#include "jobs/Saving.h"
#include "skin/Cursors.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "stretch/PitchTempo.h"

namespace {

// Until the first sound the decode is looked at often: its first frames are
// written within milliseconds, and every look missed is silence the singer
// hears. After it, how much is decoded changes the slider, no faster.
constexpr auto kFirstSoundWatchPeriod = std::chrono::milliseconds(2);
constexpr auto kWatchPeriod = std::chrono::milliseconds(10);

// The load under way: the song loaded before it (given back when the load
// gives none), whether the new song is heard, and whether its playback was
// built and readied ahead of that (unset until that is tried). The track as
// it grows is trackStillDecoding().
std::unique_ptr<KeptSong> keptSong;
bool heard = false;
std::optional<bool> playbackReadied;
// Whether the song memory may know the song by its first seconds (a song of
// about its declared length is remembered); unknown until the length is.
std::optional<bool> mayBeRemembered;
// The song as the memory knows it when its file is unchanged since it was
// last left: it needs none of its first seconds to be known.
std::optional<RememberedSong> knownByFile;
QTimer* watcher = nullptr;

void repaintButton(QAbstractButton* button)
{
    if (button)
        button->update();
}

// The song's name: its file name without the last four characters.
std::string songNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

uint64_t framesOf(ReferenceTime length, uint32_t rate)
{
    return uint64_t(length) * rate / uint64_t(kReferenceTimePerSecond);
}

void showDecodedPart(int32_t value)
{
    Slider& slider = appState.positionSlider;
    if (slider.decodedValue == value)
        return;
    slider.decodedValue = value;
    drawSlider(slider);
}

// The load no longer follows a track as it grows: nothing of its first
// sound is pending or readied.
void forgetDecodingTrack()
{
    setTrackStillDecoding(nullptr);
    heard = false;
    playbackReadied.reset();
}

void stopWatching()
{
    if (watcher)
        watcher->stop();
    showDecodedPart(-1);
}

// A load that gave no song: the song loaded before it comes back, stopped;
// without one, nothing is loaded, nothing plays, and the text line asks for
// a song again.
void endFailedLoad()
{
    AppState& s = appState;
    stopWatching();
    forgetDecodingTrack();
    if (s.playing || s.songLoaded) {
        s.playing = false;
        stopOriginalGraph();
    }
    emptyGraph(s.originalGraph);
    deleteTrackFiles();
    if (!keptSong || !keptSong->restore()) {
        emptyGraph(s.originalGraph);
        s.songLoaded = false;
        s.playing = false;
        s.pitchTempoChanged = false;
        s.trackSaved = false;
    }
    keptSong.reset();
    showSongTitle();
    repaintButton(s.playButton);
    repaintButton(s.loadButton);
    invalidateWindow();
    showArrowCursor();
}

// The new song is the loaded one from now on: its names show, what it was
// last practised with comes back (else its pitch and tempo are its own),
// and it plays from its start, through the live stage when its values are
// not its own. False, the user told, when no playback can be built for it:
// the load gives no song then.
bool startHearing()
{
    AppState& s = appState;
    const std::shared_ptr<GrowingTrack> growing = trackStillDecoding();
    s.pitchSemitones = 0;
    s.pitchCents = 0;
    s.tempoPercent = 100;  // a song without a measured tempo is re-timed by percent
    const bool remembered =
        knownByFile ? recallUnchangedSong(*knownByFile)
                    : recallSongWhileDecoding(growing->path(), growing->sampleRate(), growing->channels(),
                                              growing->lengthFrames(), mayBeRemembered.value_or(true));
    if (remembered) {
        rememberPlayingTrackValues();  // the track in place is the song's own
        if (!hearChangeAtOnce(HeardPlace{0, 1.0, false})) {
            showMessage(kMsgCannotRender, s.originalWave);
            return false;
        }
        renderOnceDecoded();
    } else if (playbackReadied.value_or(false)) {
        setGrowingPlaybackLength(growing->lengthFrames());
    } else if (buildGrowingPlayback(growing, 0) != kGraphOk) {
        showMessage(kMsgCannotRender, s.originalWave);
        return false;
    }
    heard = true;
    takeSongNames();
    showTextLine(s.songShownName);
    s.songLoaded = true;
    showSongTitle();
    s.savedTempoPercent = -1;  // not saved since it was loaded
    noteUnsavedChange();
    drawSongState();
    repaintButton(s.loadButton);
    showArrowCursor();
    applyLoop();  // the loop's marks and the markers it gave back
    // Without a sound output it says so and stays stopped.
    startPlayback();
    if (s.mainWindow)
        s.mainWindow->setFocus();
    return true;
}

// While the song waits for the first seconds the song memory knows it by,
// its playback is built and readied (paused at its start): the sound
// output's stream is set up meanwhile, and the song is heard that much
// sooner once it may start. A song that comes back in other values plays
// through the live stage instead; one whose playback cannot be readied
// gets it built when it starts, which says what fails.
void readyPlayback(const std::shared_ptr<GrowingTrack>& growing, uint64_t estimate)
{
    if (playbackReadied)
        return;  // tried once
    growing->setLengthFrames(estimate);
    playbackReadied = buildGrowingPlayback(growing, 0) == kGraphOk && pauseOriginalGraph() >= 0;
    if (!*playbackReadied)
        emptyGraph(appState.originalGraph);
}

// The song's length as the decode learns it, for whichever graph plays it.
void followLength(uint64_t frames)
{
    setGrowingPlaybackLength(frames);
    followSongLength();
}

// While the song decodes: its first sound as soon as its first
// seconds are written (the song memory knows a song by them), then the
// length as the decode learns it and how much is decoded, on the slider.
void watchLoad()
{
    const std::shared_ptr<GrowingTrack> growing = trackStillDecoding();
    if (!appState.loadingSong || !growing) {
        stopWatching();
        return;
    }
    if (!growing->readFormat())
        return;
    const uint64_t written = growing->writtenFrames();
    ReferenceTime declared = 0;
    const bool lengthDeclared = decodeDuration(declared);
    const uint64_t estimate = std::max(written, lengthDeclared ? framesOf(declared, growing->sampleRate()) : 0);
    if (!heard) {
        if (written == 0)
            return;
        // A song the memory may know waits for the first seconds it is known
        // by (a song shorter than that is heard once it is decoded); one of a
        // length no remembered song has, or one known by its unchanged file,
        // starts at once.
        if (!mayBeRemembered && lengthDeclared)
            mayBeRemembered = mayRecallWhileDecoding(growing->sampleRate(), growing->channels(), estimate);
        // Until the length is declared, what is written says nothing of it:
        // the song may be longer than its first seconds.
        const uint64_t keyFrames = uint64_t(kSongKeySeconds * growing->sampleRate());
        const uint64_t known = lengthDeclared ? std::min(keyFrames, estimate) : keyFrames;
        if (mayBeRemembered.value_or(true) && written < known) {
            readyPlayback(growing, estimate);
            return;
        }
        growing->setLengthFrames(estimate);
        if (!startHearing()) {
            abandonSongLoad();
            endFailedLoad();
            return;
        }
        watcher->setInterval(kWatchPeriod);
    } else if (estimate != growing->lengthFrames()) {
        growing->setLengthFrames(estimate);
        followLength(estimate);
    }
    const Slider& slider = appState.positionSlider;
    if (estimate > 0)
        showDecodedPart(int32_t(int64_t(slider.range) * int64_t(written) / int64_t(estimate)));
}

// The load has ended: with a song, the track is whole (the song plays on
// from it, its length now exact), the tempo is known, a change made while
// it decoded is rendered now, and a song that broke off says where; without
// one, the song before comes back.
void loadEnded(bool gaveSong)
{
    AppState& s = appState;
    if (!gaveSong) {
        endFailedLoad();
        return;
    }
    stopWatching();
    if (const std::shared_ptr<GrowingTrack> growing = trackStillDecoding(); growing && growing->readFormat()) {
        const uint64_t frames = growing->writtenFrames();
        growing->finish(frames);
        if (heard) {
            followLength(frames);
        } else if (!startHearing()) {  // decoded before its first sound could start
            endFailedLoad();
            return;
        }
    }
    forgetDecodingTrack();
    keptSong.reset();  // the song before it goes
    s.targetBpm = targetBpmFor(s.tempoPercent, s.songBpm);
    // Named by its exact length now; a song the memory knows only by that
    // plays its values from here, unless the singer changed them meanwhile.
    const HeardPlace before = heardPlace();
    const bool changed = renderWaitsForDecode();
    rememberPlayingTrackValues();  // the song's own, unless a change waits
    if (knowDecodedSong(!changed)) {
        applyPitchTempoChange(before);
        applyLoop();
    } else {
        startRenderOnceDecoded();
    }
    drawSongState();
    if (const int32_t seconds = songEndedEarlyAt(); seconds >= 0)
        showMessage(songEndsEarlyText(seconds), s.songName);
}

void ensureWatcher()
{
    if (watcher)
        return;
    watcher = new QTimer(qApp);
    watcher->setTimerType(Qt::PreciseTimer);
    QObject::connect(watcher, &QTimer::timeout, [] { watchLoad(); });
    setLoadEndedHook(loadEnded);
}

// Starts the decode of appState.songPath; false when it failed at once
// (the user has been told).
bool startDecode()
{
    AppState& s = appState;
    const int result = decodeSong(s.songPath, true);
    if (result == kSongToCopy) {
        copyWavSong();  // on a job thread: the window goes on meanwhile
        return true;
    }
    if (result < 0)
        showMessage(std::string(kTitleProcessFailed) + "\n\n" + s.songPath, s.songName);
    if (result != kGraphOk)
        return false;
    // The tempo is measured while the song decodes.
    measureTempoWhileDecoding();
    return true;
}

}  // namespace

void loadSong(const std::string& path)
{
    AppState& s = appState;
    ensureWatcher();
    showWaitCursor();
    if (s.mainWindow)
        s.mainWindow->repaint();
    const bool loadUnderWay = s.loadingSong;
    // The song that goes keeps what it was practised with, its place too
    // (a song still decoding is not known yet: it keeps nothing).
    if (!loadUnderWay)
        keepLoadedSong();
    endLoopSpeedUp(false);
    if (loadUnderWay) {
        // The song that decodes now goes at once, with all it made; the
        // song before it is still the one a failed load gives back.
        abandonSongLoad();
        stopWatching();
    }
    s.playing = false;
    stopOriginalGraph();
    emptyGraph(s.originalGraph);
    endLiveStage();
    dropRenderOnceDecoded();  // a change heard while the song before decoded goes with it
    repaintButton(s.playButton);
    if (!loadUnderWay) {
        // The song that plays now stays until the new one is decoded: a
        // load that fails gives it back.
        keptSong = std::make_unique<KeptSong>();
        keptSong->keep();
    }
    deleteTrackFiles();
    // The untouched copy belongs to the song that goes: no later job may
    // take it for the new one.
    std::remove(pristineOriginalPath().c_str());
    s.lyricsAvailable = false;
    s.lyricLineCount = 0;
    s.lyricLine = -1;  // the song's name shows
    s.lyricLineDue = -1;
    s.markers.clear();  // the markers and the loop's marks belong to the song that goes
    clearLoop();
    s.songName.clear();
    s.songPath = path;
    s.songName = songNameOf(path);
    s.songBpm = 0.0f;
    s.songTuningKnown = false;
    s.songKey.clear();
    // Until this load has given a song, there is none.
    s.songLoaded = false;
    s.jobFailed = false;
    heard = false;
    playbackReadied.reset();
    knownByFile = unchangedSongAt(path);
    mayBeRemembered.reset();
    if (knownByFile)
        mayBeRemembered = false;  // no first seconds needed to know it

    beginSongLoad();
    if (!startDecode()) {
        s.loadingSong = false;
        endFailedLoad();
        return;
    }
    // decodeSong named the track it writes.
    setTrackStillDecoding(std::make_shared<GrowingTrack>(s.originalWave));
    if (s.loadingSong)
        watcher->start(kFirstSoundWatchPeriod);
}

ReferenceTime decodedPlace()
{
    const std::shared_ptr<GrowingTrack> growing = trackStillDecoding();
    if (!appState.loadingSong || !growing || !heard || growing->sampleRate() == 0)
        return -1;
    // On the time line that plays: a change heard meanwhile stretches it.
    const double songPlace = double(growing->writtenFrames()) * kReferenceTimePerSecond / growing->sampleRate();
    return ReferenceTime(songPlace / valuesTempoFactor());
}

bool songLoadUnderWay()
{
    return appState.loadingSong;
}

void giveUpSongLoad()
{
    if (!appState.loadingSong)
        return;
    abandonSongLoad();
    stopWatching();
    forgetDecodingTrack();
    keptSong.reset();
}
