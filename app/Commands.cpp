#include "app/Commands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "app/Help.h"
#include "app/LyricsView.h"
#include "app/MainWindow.h"
#include "app/Repertoire.h"
#include "app/SongLoad.h"
#include "app/SongTitle.h"
#include "app/WindowInput.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Playback.h"
#include "jobs/PracticeLoop.h"
#include "jobs/RememberedFolders.h"
#include "jobs/Saving.h"
#include "skin/Cursors.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

}  // namespace

// --- The gate ---------------------------------------------------------------------
//
// What stands in a command's way, and the rule of each command. A command
// that would run inside another command's dialog (or a message box, or the
// progress dialog of a job) waits until it has closed; one that needs the
// track or the playback graph left alone waits until the jobs that own them
// have ended. Refusals are a command's own: Save and Pitch/Tempo without a
// song, Save of a song as it was loaded; Play, the loop's keys and seeking
// without a song do nothing.
//
//   command                       | inside a dialog | waits for the jobs     | without a song
//   ------------------------------+-----------------+------------------------+-------------------
//   Minimise, Raise, Lyrics view, | runs            | -                      | runs
//   Window size                   |                 |                        |
//   Close                         | waits           | all, when a change is  | runs
//                                 |                 | unsaved (it is saved)  |
//   Help                          | waits           | -                      | runs
//   Play, Pause, Stop, Resume,    | waits           | those that own the     | nothing
//   Hold, Seek, [, ], \, M,       |                 | playback graph; a seek |
//   Shift+M                       |                 | past the decoded part, |
//                                 |                 | the decode             |
//   Pitch/Tempo, +, -             | waits           | those that own the     | refused, told
//                                 |                 | playback graph (heard  |
//                                 |                 | from the decoded part, |
//                                 |                 | rendered after it)     |
//   1..9 (a marker),              | waits           | those that own the     | nothing
//   Start this song afresh        |                 | playback graph, and    |
//                                 |                 | the song's decode      |
//   T                             | waits           | those that own the     | refused, told
//                                 |                 | playback graph, and    |
//                                 |                 | the song's decode      |
//   Save                          | waits           | all (a render's track  | refused, told;
//                                 |                 | is what is saved), and | unchanged: told
//                                 |                 | the song's decode      |
//   Load, Open (a song given),    | waits           | all but a song's load, | runs
//   a song last practised         |                 | which it stops         |
//   Escape (cancel a change)      | waits           | -                      | nothing
//
// "Those that own the playback graph" are every job but a render of a
// change, which plays beside the song (the change is heard at once).

namespace {

enum class Waits { ForNothing, ForPlaybackJobs, ForEveryJob };

struct GateRule {
    int command;
    bool runsInsideDialogs;
    Waits waits;
    const char* withoutSong;  // nullptr: runs without a song; "": nothing; else refused with this text
    bool waitsForTheLoad = false;  // the song that plays must be whole (decoded, its tempo measured)
};

// The commands that open a dialog of their own: given again while the same
// one runs or waits (the desktop's close while the close asks, a second
// click on Save), the repeat is dropped rather than asked again after.
bool opensItsOwnDialog(int command)
{
    return command == CMD_CLOSE || command == CMD_SAVE || command == CMD_LOAD || command == CMD_PITCH_TEMPO ||
           command == CMD_HELP;
}

constexpr const char* kNothing = "";

const GateRule kGateRules[] = {
    {CMD_MINIMIZE, true, Waits::ForNothing, nullptr},
    {CMD_RAISE, true, Waits::ForNothing, nullptr},
    {CMD_LYRICS_VIEW, true, Waits::ForNothing, nullptr},
    {CMD_WINDOW_SIZE, true, Waits::ForNothing, nullptr},
    {CMD_CLOSE, false, Waits::ForEveryJob, nullptr},  // the jobs only when a change is unsaved
    {CMD_HELP, false, Waits::ForNothing, nullptr},
    {CMD_PLAY, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_PAUSE, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_STOP, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_RESUME, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_HOLD, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_SEEK, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_LOOP_START, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_LOOP_END, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_LOOP_CLEAR, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_MARKER_SET, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_MARKER_REMOVE, false, Waits::ForPlaybackJobs, kNothing},
    {CMD_MARKER_JUMP, false, Waits::ForPlaybackJobs, kNothing, true},
    {CMD_START_AFRESH, false, Waits::ForPlaybackJobs, kNothing, true},
    {CMD_PITCH_TEMPO, false, Waits::ForPlaybackJobs, kMsgPitchTempoWithoutSong},
    {CMD_TRANSPOSE_UP, false, Waits::ForPlaybackJobs, kMsgPitchTempoWithoutSong},
    {CMD_TRANSPOSE_DOWN, false, Waits::ForPlaybackJobs, kMsgPitchTempoWithoutSong},
    {CMD_TUNE_TO_A440, false, Waits::ForPlaybackJobs, kMsgPitchTempoWithoutSong, true},
    {CMD_SAVE, false, Waits::ForEveryJob, kMsgSaveWithoutSong, true},
    {CMD_LOAD, false, Waits::ForEveryJob, nullptr},
    {CMD_OPEN, false, Waits::ForEveryJob, nullptr},
    {CMD_OPEN_REMEMBERED, false, Waits::ForEveryJob, nullptr},
    {CMD_CANCEL_CHANGE, false, Waits::ForNothing, kNothing},
};

const GateRule* gateRuleOf(int command)
{
    for (const GateRule& rule : kGateRules)
        if (rule.command == command)
            return &rule;
    return nullptr;
}

bool gateClosed = false;                 // the program ends: no command runs any more
std::vector<int> commandsUnderWay;      // the commands running now, outermost first (their dialogs nest)
std::deque<Command> waiting;             // in the order they came
QTimer* waitingTimer = nullptr;          // looks again at the waiting commands
constexpr auto kWaitingLook = std::chrono::milliseconds(50);

bool dialogOpen()
{
    return !commandsUnderWay.empty() || QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           currentProgressDialog();
}

bool jobsInTheWay(Waits waits)
{
    switch (waits) {
    case Waits::ForNothing:
        return false;
    case Waits::ForPlaybackJobs:
        return jobThreadBusy();
    case Waits::ForEveryJob:
        // A load under way is never in the way: a newer one stops it.
        return runningJobThreads() > loadThreadsRunning() || pitchTempoRenderOutstanding();
    }
    return false;
}

bool unsavedChange()
{
    const AppState& s = appState;
    return s.songLoaded && s.pitchTempoChanged && !s.trackSaved;
}

// Where a seek command takes the song, clamped to it; -1 when it has no
// length yet.
ReferenceTime seekTarget(const Command& command)
{
    ReferenceTime length = 0, current = 0, stop = 0;
    if (!originalDuration(length) || length <= 0)
        return -1;
    ReferenceTime position = command.position;
    if (command.relative && originalPositions(current, stop))
        position += current;
    return std::clamp<ReferenceTime>(position, 0, length);
}

// A seek to a place the decode has not reached yet waits for it.
bool beyondTheDecodedPart(const Command& command)
{
    const ReferenceTime decoded = decodedPlace();
    return decoded >= 0 && seekTarget(command) > decoded;
}

// Places a seek command on the song: clamped to it, shown as the slider
// shows a place.
void seekSongTo(const Command& command)
{
    ReferenceTime length = 0;
    const ReferenceTime position = seekTarget(command);
    if (position < 0 || !originalDuration(length))
        return;
    seekOriginalGraph(position);
    showPlaybackPlace(position, length);
}

void openGivenSong(const Command& command)
{
    openSongCommand(command.song);
    if (command.filesDropped > 1)
        showMessage(oneSongAtATimeText(command.filesDropped, command.song), "Load");
}

void bringToFront()
{
    if (QWidget* window = appState.mainWindow) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// Runs a command the gate let through.
void runCommand(const Command& command)
{
    AppState& s = appState;
    QWidget* window = s.mainWindow;
    commandsUnderWay.push_back(command.number);
    switch (command.number) {
    case CMD_CLOSE:
        if (window && saveBeforeClosing())
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        break;
    case CMD_MINIMIZE:
        if (window)
            window->showMinimized();
        break;
    case CMD_RAISE:
        bringToFront();
        break;
    case CMD_PLAY:
        playCommand();
        break;
    case CMD_SAVE:
        if (!s.pitchTempoChanged)
            showMessage(kMsgSaveUnchanged, kSaveCaption);
        else
            saveTransposedSong();
        break;
    case CMD_HELP:
        showHelp();
        break;
    case CMD_LOAD:
        loadCommand();
        break;
    case CMD_OPEN:
        openGivenSong(command);
        break;
    case CMD_PITCH_TEMPO:
        showPitchTempoDialog();
        break;
    case CMD_PAUSE:
        pauseOrResume();
        break;
    case CMD_RESUME:
        if (!s.playing)
            pauseOrResume();
        break;
    case CMD_HOLD:
        if (s.playing)
            pauseOrResume();
        break;
    case CMD_STOP:
        stopPlayback();
        break;
    case CMD_SEEK:
        seekSongTo(command);
        break;
    case CMD_TRANSPOSE_UP:
    case CMD_TRANSPOSE_DOWN:
        transposeBy(command.number == CMD_TRANSPOSE_UP ? 1 : -1);
        break;
    case CMD_TUNE_TO_A440:
        tuneToA440();
        break;
    case CMD_LOOP_START:
    case CMD_LOOP_END:
        if (command.number == CMD_LOOP_START)
            setLoopStart();
        else
            setLoopEnd();
        // With the speed-up asked for, a loop set now speeds up from its start.
        if (s.loopSpeedUp && loopSet() && !loopSpeedingUp())
            startLoopSpeedUp();
        break;
    case CMD_LOOP_CLEAR:
        endLoopSpeedUp(true);  // the tempo reached stays
        clearLoop();
        break;
    case CMD_MARKER_SET:
        setMarker();
        break;
    case CMD_MARKER_REMOVE:
        removeNearestMarker();
        break;
    case CMD_MARKER_JUMP:
        jumpToMarker(command.marker);
        break;
    case CMD_OPEN_REMEMBERED:
        openSongCommand(command.song);
        break;
    case CMD_START_AFRESH:
        startSongAfresh();
        break;
    case CMD_CANCEL_CHANGE:
        cancelPitchTempoChange();
        break;
    case CMD_LYRICS_VIEW:
        toggleLyricsView();
        break;
    case CMD_WINDOW_SIZE:
        setWindowScale(command.sizePercent);
        break;
    default:
        break;
    }
    // [ and ] take a marker's place only right after the jump to it.
    if (command.number != CMD_MARKER_JUMP)
        s.markerJumpedTo = -1;
    commandsUnderWay.pop_back();
    if (window)
        window->setFocus();
}

bool repeatOfADialogCommand(const Command& command)
{
    if (!opensItsOwnDialog(command.number))
        return false;
    const auto same = [&](int number) { return number == command.number; };
    return std::any_of(commandsUnderWay.begin(), commandsUnderWay.end(), same) ||
           std::any_of(waiting.begin(), waiting.end(), [&](const Command& c) { return same(c.number); });
}

// Refuses, runs, or keeps a command for later; true when it did not wait.
bool admit(const Command& command)
{
    std::string reason;
    switch (commandRule(command, &reason)) {
    case CommandRule::Refuse:
        if (!reason.empty())
            showMessage(reason, command.number == CMD_SAVE ? kSaveCaption : kPitchTempoCaption);
        return true;
    case CommandRule::RunNow:
        runCommand(command);
        return true;
    case CommandRule::Wait:
        return false;
    }
    return true;
}

// Every 50 ms while commands wait: the first that can run now runs; those
// behind it keep their order.
void lookAtWaitingCommands()
{
    while (!waiting.empty()) {
        const Command first = waiting.front();
        if (commandRule(first) == CommandRule::Wait)
            return;
        waiting.pop_front();
        if (waiting.empty()) {
            waitingTimer->stop();
            showArrowCursor();
        }
        admit(first);
    }
}

void keepWaiting(const Command& command)
{
    waiting.push_back(command);
    if (!waitingTimer) {
        waitingTimer = new QTimer(qApp);
        waitingTimer->setInterval(kWaitingLook);
        QObject::connect(waitingTimer, &QTimer::timeout, [] { lookAtWaitingCommands(); });
    }
    if (!waitingTimer->isActive())
        waitingTimer->start();
    showWaitCursor();
}

}  // namespace

CommandRule commandRule(const Command& command, std::string* reason)
{
    const AppState& s = appState;
    const GateRule* rule = gateRuleOf(command.number);
    if (!rule)
        return CommandRule::Refuse;  // names no command: nothing
    if (!rule->runsInsideDialogs && dialogOpen())
        return CommandRule::Wait;
    Waits waits = rule->waits;
    if (command.number == CMD_CLOSE && !unsavedChange())
        waits = Waits::ForNothing;  // closing stops the jobs under way
    if (jobsInTheWay(waits))
        return CommandRule::Wait;
    if (rule->waitsForTheLoad && songLoadUnderWay())
        return CommandRule::Wait;
    if (command.number == CMD_SEEK && beyondTheDecodedPart(command))
        return CommandRule::Wait;
    if (rule->withoutSong && !s.songLoaded) {
        if (reason)
            *reason = rule->withoutSong;
        return CommandRule::Refuse;
    }
    return CommandRule::RunNow;
}

void handleCommand(const Command& command)
{
    const GateRule* rule = gateRuleOf(command.number);
    if (!rule || gateClosed || repeatOfADialogCommand(command))
        return;
    // Behind commands that already wait, a command waits its turn (but what
    // runs inside any dialog).
    if ((waiting.empty() || rule->runsInsideDialogs) && admit(command))
        return;
    keepWaiting(command);
}

void closeCommandGate(bool closed)
{
    gateClosed = closed;
    if (closed && !waiting.empty()) {
        waiting.clear();
        waitingTimer->stop();
        showArrowCursor();
    }
}

void handleCommand(int command)
{
    Command given;
    given.number = command;
    handleCommand(given);
}

size_t waitingCommands()
{
    return waiting.size();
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

// The load command's first steps: false when it ends there (the question
// whether the changed song is saved first was cancelled, or its save did not
// complete, or an MP3 save still compresses).
bool readyToLoad()
{
    AppState& s = appState;
    if (askSaveTransposed() == LoadGoesOn::No)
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
