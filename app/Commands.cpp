#include "app/Commands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include "app/Help.h"
#include "app/KeptSong.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/Playback.h"
#include "jobs/PracticeLoop.h"
#include "jobs/RememberedFolders.h"
#include "jobs/Saving.h"
#include "skin/Cursors.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

void repaintButton(QAbstractButton* button)
{
    if (button)
        button->update();
}

constexpr auto kCancelledJobWait = std::chrono::minutes(10);
constexpr const char* kMsgStillBusy =
    "Cantorelle is still finishing the work you cancelled. Try again in a moment.";

// Which job threads a command waits for: every one (a save and a load use
// the track a render puts in place), or those that own the playback graph
// (a render of a change plays beside Play and a newer change).
enum class Waits { ForEveryJob, ForPlaybackJobs };

bool jobsInTheWay(Waits waits)
{
    return waits == Waits::ForEveryJob ? runningJobThreads() > 0 : jobThreadBusy();
}

// A job that a Cancel left running on its thread still uses the track and
// its graph: a command waits for its end, under the wait cursor, and then
// runs. False, with a message, when it has not ended after 10 minutes;
// false without one for a command given while another already waits (that
// one runs when the job ends).
bool waitForCancelledJob(Waits waits = Waits::ForEveryJob)
{
    static bool waiting = false;
    if (!jobsInTheWay(waits))
        return true;
    if (waiting)
        return false;
    waiting = true;
    showWaitCursor();
    const bool ended = waitForJobThreads(kCancelledJobWait, [waits] { return !jobsInTheWay(waits); });
    showArrowCursor();
    waiting = false;
    if (!ended)
        showMessage(kMsgStillBusy, appState.songName);
    return ended;
}

// The song's name: its file name without the last four characters.
std::string songNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

// A load that gave no song: the song loaded before it comes back, stopped;
// without one, nothing is loaded, nothing plays, and the text line asks for
// a song again.
void endFailedLoad(KeptSong& kept)
{
    AppState& s = appState;
    if (!kept.restore()) {
        emptyGraph(s.originalGraph);
        s.songLoaded = false;
        s.playing = false;
        s.pitchTempoChanged = false;
        s.trackSaved = false;
    }
    repaintButton(s.playButton);
    repaintButton(s.loadButton);
    invalidateWindow();
    showArrowCursor();
}

}  // namespace

void handleCommand(int command)
{
    AppState& s = appState;
    QWidget* window = s.mainWindow;
    switch (command) {
    case CMD_CLOSE:
        if (window && saveBeforeClosing())
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        break;
    case CMD_MINIMIZE:
        if (window)
            window->showMinimized();
        break;
    case CMD_PLAY:
        if (waitForCancelledJob(Waits::ForPlaybackJobs))
            playCommand();
        break;
    case CMD_SAVE:
        if (!s.songLoaded)
            showMessage(kMsgSaveWithoutSong, kSaveCaption);
        else if (!s.pitchTempoChanged)
            showMessage(kMsgSaveUnchanged, kSaveCaption);
        else if (waitForCancelledJob())
            saveTransposedSong();
        break;
    case CMD_HELP:
        showHelp();
        break;
    case CMD_LOAD:
        if (waitForCancelledJob())
            loadCommand();
        break;
    case CMD_PITCH_TEMPO:
        if (!s.songLoaded)
            showMessage(kMsgPitchTempoWithoutSong, kPitchTempoCaption);
        else if (waitForCancelledJob(Waits::ForPlaybackJobs))
            showPitchTempoDialog();
        break;
    case CMD_PAUSE:
        if (waitForCancelledJob(Waits::ForPlaybackJobs))
            pauseOrResume();
        break;
    case CMD_TRANSPOSE_UP:
    case CMD_TRANSPOSE_DOWN:
        if (!s.songLoaded)
            showMessage(kMsgPitchTempoWithoutSong, kPitchTempoCaption);
        else if (waitForCancelledJob(Waits::ForPlaybackJobs))
            transposeBy(command == CMD_TRANSPOSE_UP ? 1 : -1);
        break;
    case CMD_LOOP_START:
    case CMD_LOOP_END:
    case CMD_LOOP_CLEAR:
        if (s.songLoaded && waitForCancelledJob(Waits::ForPlaybackJobs))
            command == CMD_LOOP_START ? setLoopStart() : command == CMD_LOOP_END ? setLoopEnd() : clearLoop();
        break;
    default:
        break;
    }
    if (window)
        window->setFocus();
}

void loadSong(const std::string& path)
{
    AppState& s = appState;
    // A job cancelled a moment ago may still run on its thread, on the track
    // files a load replaces: the load waits for its end (a song handed over
    // meanwhile loads then).
    if (!waitForCancelledJob())
        return;
    showWaitCursor();
    if (s.mainWindow)
        s.mainWindow->repaint();
    stopPlayback();
    emptyGraph(s.originalGraph);
    // The song that plays now stays until the new one is decoded: a load
    // that fails or is cancelled gives it back.
    KeptSong kept;
    kept.keep();
    deleteTrackFiles();
    // The untouched copy belongs to the song that goes: no later job may
    // take it for the new one.
    std::remove(pristineOriginalPath().c_str());
    s.lyricsAvailable = false;
    s.lyricLineCount = 0;
    s.lyricLine = -1;  // the song's name shows
    s.lyricLineDue = -1;
    clearLoop();  // the marks belong to the song that goes
    s.songName.clear();
    s.songPath = path;
    s.songName = songNameOf(path);
    // Until this load has given a song, there is none.
    s.songLoaded = false;
    s.playing = false;

    s.pitchButtonHot = true;  // no approach sound during the load
    repaintButton(s.pitchTempoButton);
    s.startLoadSong = true;
    s.loadingSong = true;
    runJobs();
    s.pitchButtonHot = false;
    repaintButton(s.pitchTempoButton);

    if (s.jobFailed || buildOriginalPlayback(s.originalWave) != kGraphOk) {
        endFailedLoad(kept);
        return;
    }
    kept.drop();
    showTextLine(s.songName);
    s.pitchSemitones = 0;
    s.tempoPercent = 100;  // a song without a measured tempo is re-timed by percent
    s.songLoaded = true;
    s.pitchTempoChanged = false;
    s.trackSaved = false;
    drawSongState();
    repaintButton(s.loadButton);
    showArrowCursor();
    // The song plays at once; without a sound output it says so and stays
    // stopped.
    startPlayback();
    if (s.mainWindow)
        s.mainWindow->setFocus();
}

QString openFileFilters()
{
    // Every song the program loads first, then MP3 and WMA songs as the
    // program always offered them, and WAV songs. The program's own file
    // dialog matches in any letter case.
    return "All songs (*.mp3 *.wma *.wav);;MP3 format (*.MP3 *.WMA);;Wave format (*.WAV)";
}

QString openDialogFolder()
{
    std::string folder = rememberedFolder(DialogFolder::Load);
    const std::string& song = appState.songPath;
    if (folder.empty() && appState.songLoaded)
        folder = song.substr(0, song.rfind('/') + 1);
    if (folder.empty())
        return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return QString::fromStdString(folder);
}

namespace {

// The load command's first steps: false when it ends there (the changed
// song was saved first, or an MP3 save still compresses).
bool readyToLoad()
{
    AppState& s = appState;
    if (askSaveTransposed())
        return false;
    if (s.compressing) {
        showMessage("Still compressing the MP3 file...Please wait...", s.songName);
        return false;
    }
    return true;
}

}  // namespace

void openSongCommand(const std::string& path)
{
    if (readyToLoad())
        loadSong(path);
    if (QWidget* window = appState.mainWindow)
        window->setFocus();
}

void loadCommand()
{
    AppState& s = appState;
    if (!readyToLoad())
        return;
    const QString chosen = QFileDialog::getOpenFileName(s.mainWindow, QString(), openDialogFolder(),
                                                        openFileFilters(), nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return;
    rememberFolderOf(DialogFolder::Load, chosen.toStdString());
    loadSong(chosen.toStdString());
}
