#include "jobs/Saving.h"

#include <unistd.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "jobs/JobRunner.h"
#include "jobs/Playback.h"
#include "jobs/RememberedFolders.h"
#include "jobs/SaveChecks.h"
#include "skin/Cursors.h"
#include "stretch/StretchCommand.h"
#include "tags/SavedTags.h"

namespace {

// In lower case: the dialog writes a file type's extension into the name it
// shows (and matches the listed files in any letter case).
constexpr const char* kMp3Filter = "MP3 format (*.mp3)";
constexpr const char* kWavFilter = "Wave format (*.wav)";
constexpr const char* kRiffMp3Filter = "MP3 in a WAV file, for the older program (*.mp3)";

constexpr auto kEndStepWait = std::chrono::milliseconds(500);

// Everything one save works on, fixed when the user has chosen the file:
// its jobs never read the program's state, which a later command changes.
struct SaveOrder {
    std::string track;   // the OriginalTrack as it sounds now
    std::string target;  // the file the user chose, extension added
    std::string copy;    // an MP3 save's private copy of the track, compressed into the target
    SaveType type = SaveType::Mp3;
    SavedSongTags tags;  // a plain MP3's tag
    std::string caption; // the song's name, for messages
    StopRequest stop = std::make_shared<std::atomic<bool>>(false);
};

// What the save's jobs found, read by the user-interface thread once they
// have ended.
struct SaveResult {
    std::atomic<bool> failed{false};
    std::atomic<bool> saved{false};
};

// Copy thread: the track into the target (WAV) or into the private copy
// (MP3). A failure is told; a cancelled copy leaves nothing.
void copyTrack(const SaveOrder& order, SaveResult& result)
{
    const bool wave = order.type == SaveType::Wave;
    const std::string failure = copyFileReplacing(order.track, wave ? order.target : order.copy, order.stop.get());
    if (order.stop->load()) {
        result.failed = true;
    } else if (!failure.empty()) {
        result.failed = true;
        showMessage("The song could not be saved.\n" + failure, order.target);
    } else if (wave) {
        result.saved = true;
    }
}

// Compression thread: the private copy into a new file beside the target,
// tagged when it is a plain MP3, renamed into place when all that is
// complete. A failure is told (a failed encoding also as the dialog's
// title) and leaves no file behind; a cancelled one leaves nothing either.
void compressTrack(const SaveOrder& order, SaveResult& result)
{
    OutputFile output(order.target);
    if (!output.problem().empty()) {
        showMessage("The song could not be saved.\n" + order.target + ": " + output.problem(), order.target);
        result.failed = true;
        return;
    }
    const Mp3Form form = order.type == SaveType::RiffMp3 ? Mp3Form::RiffWave : Mp3Form::Plain;
    const int shownBefore = messagesShownOnThisThread();
    const int encoded = encodeMp3(order.copy, output.path(), form, order.stop.get());
    // The encoder says what went wrong itself; only a run without a word
    // from it gave a whole file. A file not committed is removed with it.
    if (encoded != 0 || messagesShownOnThisThread() != shownBefore || order.stop->load()) {
        result.failed = true;
        if (encoded < 0) {
            setProgressTitle(jobThreadSerial(), kTitleCompressFailed);
            std::this_thread::sleep_for(kFailureTitleTime);
        }
        return;
    }
    std::string failure;
    if (form == Mp3Form::Plain)
        failure = writeMp3Tags(output.path(), order.tags);
    if (failure.empty())
        failure = output.commit();
    if (!failure.empty()) {
        showMessage("The song could not be saved.\n" + order.target + ": " + failure, order.target);
        result.failed = true;
        return;
    }
    result.saved = true;
}

std::string lowerTail(const std::string& path)
{
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

// The folder the save dialog opens in when the song's own cannot be had:
// the user's Music folder, or home.
std::string fallbackSaveFolder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty() || !QFileInfo(music).isDir())
        music = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return music.toStdString() + "/";
}

// A Yes/No question with the answer Return gives: No for every "replace?",
// so that a hurried key never replaces a file.
bool askYesNo(const QString& text, const QString& caption, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(byDefault);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

std::string saveTargetPath(const std::string& chosen, SaveType type)
{
    const char* extension = type == SaveType::Wave ? ".wav" : ".mp3";
    return lowerTail(chosen) == extension ? chosen : chosen + extension;
}

std::string copyFileReplacing(const std::string& from, const std::string& to, const std::atomic<bool>* stop)
{
    if (const std::string problem = inputFileProblem(from); !problem.empty())
        return from + ": " + problem;
    OutputFile output(to);
    if (!output.problem().empty())
        return to + ": " + output.problem();
    if (const std::string failed = output.copyFrom(from, stop); !failed.empty())
        return to + ": " + failed;
    if (const std::string failed = output.commit(); !failed.empty())
        return to + ": " + failed;
    return {};
}

namespace {

// Asks `question` before what the user asked for goes on, with the changed
// song not saved: `save` saves it, and it goes on only once the save is
// complete; `discard` goes on without saving; Cancel (Escape) stops. True
// when it goes on.
bool goesOnAfterAsking(const QString& question, QMessageBox::StandardButton save,
                       QMessageBox::StandardButton discard)
{
    const AppState& s = appState;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(s.songName), question,
                    save | discard | QMessageBox::Cancel);
    box.setDefaultButton(save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == save) {
        saveTransposedSong();
        return s.trackSaved;
    }
    return answer == discard;
}

}  // namespace

LoadGoesOn askSaveTransposed()
{
    const AppState& s = appState;
    if (s.trackSaved || !s.pitchTempoChanged)
        return LoadGoesOn::Yes;
    char question[256];
    std::snprintf(question, sizeof question, "Would you like to save\nthe '%s' track\n with new pitch and tempo?",
                  s.songName.c_str());
    return goesOnAfterAsking(QString::fromUtf8(question), QMessageBox::Yes, QMessageBox::No) ? LoadGoesOn::Yes
                                                                                             : LoadGoesOn::No;
}

bool saveBeforeClosing()
{
    const AppState& s = appState;
    if (!s.songLoaded || !s.pitchTempoChanged || s.trackSaved)
        return true;
    return goesOnAfterAsking(QString::fromUtf8(kAskSaveBeforeClosing).arg(QString::fromStdString(s.songName)),
                             QMessageBox::Save, QMessageBox::Discard);
}

void saveTransposedSong()
{
    AppState& s = appState;
    QString selectedFilter = kMp3Filter;
    QString offered = QString::fromStdString(suggestedSavePath());
    for (;;) {
        // The program's own dialog: it asks before replacing a file it shows.
        const QString chosen = QFileDialog::getSaveFileName(
            s.mainWindow, QString(), offered, QString(kMp3Filter) + ";;" + kWavFilter + ";;" + kRiffMp3Filter,
            &selectedFilter, QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty())
            return;
        const SaveType type = selectedFilter == kWavFilter       ? SaveType::Wave
                              : selectedFilter == kRiffMp3Filter ? SaveType::RiffMp3
                                                                 : SaveType::Mp3;
        // A folder that cannot be written is said before any work, and the
        // dialog comes back for another.
        const std::string target = saveTargetPath(chosen.toStdString(), type);
        if (const std::string problem = saveTargetProblem(target); !problem.empty()) {
            showMessage(QString(kMsgCannotSaveThere)
                            .arg(QString::fromStdString(target), QString::fromStdString(problem))
                            .toStdString(),
                        s.songName);
            offered = QString::fromStdString(pathToOfferAgain(chosen.toStdString()));
            continue;
        }
        saveTransposedSongTo(chosen.toStdString(), type);
        return;
    }
}

SongChange loadedSongChange()
{
    const AppState& s = appState;
    SongChange change;
    change.pitchSemitones = s.pitchSemitones;
    change.pitchCents = s.pitchCents;
    change.tempoPercent = s.tempoPercent;
    change.finestEngine = s.finestEngine;
    change.keepVoice = s.finestEngine && s.keepVoice;
    return change;
}

SavedSongTags tagsForSavedSong()
{
    const AppState& s = appState;
    // A song whose lyrics were not read keeps none, even if lyricsText
    // still holds an earlier song's.
    return savedSongTags(s.songPath, loadedSongChange(), s.songBpm,
                         s.lyricsAvailable ? s.lyricsText : std::string());
}

void noteUnsavedChange()
{
    AppState& s = appState;
    s.pitchTempoChanged =
        s.pitchSemitones != 0 || s.pitchCents != 0 || (s.tempoPercent > 0 && s.tempoPercent != 100);
    s.trackSaved = s.savedTempoPercent >= 0 && s.pitchSemitones == s.savedPitchSemitones &&
                   s.pitchCents == s.savedPitchCents && s.tempoPercent == s.savedTempoPercent;
}

void saveTransposedSongTo(const std::string& chosen, SaveType type)
{
    AppState& s = appState;
    // The song goes on playing meanwhile, from where it was, with its loop:
    // the save reads the track beside playback.
    if (s.mainWindow)
        s.mainWindow->repaint();
    showWaitCursor();

    const std::string target = saveTargetPath(chosen, type);
    // The song itself is never replaced by its changed form: the original
    // would be lost, and every later change starts from it.
    if (sameFile(target, s.songPath)) {
        showMessage(kMsgSaveOverSong, s.songName);
        showArrowCursor();
        return;
    }
    // The dialog asked about the name it was given; a name the extension
    // was added to may name another existing file.
    if (target != chosen && QFileInfo::exists(QString::fromStdString(target)) &&
        !askYesNo(QString("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(target)),
                  QString::fromStdString(s.songName), QMessageBox::No)) {
        showArrowCursor();
        return;
    }
    ++s.saveCounter;
    auto order = std::make_shared<SaveOrder>();
    order->track = s.originalWave;
    order->target = target;
    order->copy = songTempFilePath(std::to_string(s.saveCounter) + "_combined0_qztemp.wav");
    order->type = type;
    if (type == SaveType::Mp3)
        order->tags = tagsForSavedSong();
    order->caption = s.songName;
    s.combinedWave = order->copy;
    const int32_t pitch = s.pitchSemitones;
    const int32_t tempo = s.tempoPercent;
    const int32_t cents = s.pitchCents;
    auto result = std::make_shared<SaveResult>();

    // The copy; for an MP3 save, then the compression of the copy.
    s.copying = true;
    s.startCopy = true;
    runJobs({[order, result] {
                 copyTrack(*order, *result);
                 appState.copying = false;
                 fillProgressBar(jobThreadSerial());
                 std::this_thread::sleep_for(kEndStepWait);
                 return std::function<void()>();
             },
             order->stop});
    if (type != SaveType::Wave && !result->failed && !order->stop->load()) {
        s.startCompress = true;
        s.compressing = true;
        runJobs({[order, result] {
                     compressTrack(*order, *result);
                     appState.compressing = false;
                     endProgressDialog(jobThreadSerial());
                     return std::function<void()>();
                 },
                 order->stop});
    }
    // Both jobs have ended (a cancelled one is waited for): the copy is no
    // one's any more.
    std::remove(order->copy.c_str());
    if (result->saved) {
        // Only a save whose file is in place marks the song saved, with the
        // values its track was made for.
        s.savedPitchSemitones = pitch;
        s.savedTempoPercent = tempo;
        s.savedPitchCents = cents;
        noteUnsavedChange();
        s.lastSaveFolder = target.substr(0, target.rfind('/') + 1);
        rememberFolderOf(DialogFolder::Save, target);
    } else {
        s.jobFailed = true;
        if (order->stop->load() && !stretchRunsStopped())
            showMessage(kMsgSaveCancelled, s.songName);
    }
    showArrowCursor();
}

std::string suggestedSaveName()
{
    const AppState& s = appState;
    return dialogSafeFileName(changedSongName(s.songName, loadedSongChange()));
}

std::string suggestedSavePath()
{
    const AppState& s = appState;
    std::string folder = s.lastSaveFolder.empty() ? rememberedFolder(DialogFolder::Save) : s.lastSaveFolder;
    if (folder.empty()) {
        const size_t slash = s.songPath.rfind('/');
        folder = slash == std::string::npos ? std::string() : s.songPath.substr(0, slash + 1);
    }
    if (folder.empty() || access(folder.c_str(), W_OK | X_OK) != 0)
        folder = fallbackSaveFolder();
    return folder + suggestedSaveName() + ".mp3";
}
