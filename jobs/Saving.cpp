#include "jobs/Saving.h"

#include <unistd.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "jobs/JobRunner.h"
#include "jobs/Playback.h"
#include "jobs/RememberedFolders.h"
#include "skin/Cursors.h"
#include "tags/SavedTags.h"

namespace {

constexpr const char* kMp3Filter = "MP3 format (*.MP3)";
constexpr const char* kWavFilter = "Wave format (*.WAV)";
constexpr const char* kRiffMp3Filter = "MP3 in a WAV file, for the older program (*.MP3)";

// The form of the MP3 the compression job writes, and its tag: set on the
// user-interface thread before the job starts, read by the compression
// thread it starts.
Mp3Form pendingMp3Form = Mp3Form::Plain;
SavedSongTags pendingTags;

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

std::string copyFileReplacing(const std::string& from, const std::string& to)
{
    if (const std::string problem = inputFileProblem(from); !problem.empty())
        return from + ": " + problem;
    OutputFile output(to);
    if (!output.problem().empty())
        return to + ": " + output.problem();
    if (const std::string failed = output.copyFrom(from); !failed.empty())
        return to + ": " + failed;
    if (const std::string failed = output.commit(); !failed.empty())
        return to + ": " + failed;
    return {};
}

CompressOutcome runCompressJob()
{
    AppState& s = appState;
    CompressOutcome outcome;
    OutputFile output(s.saveTarget);
    if (!output.problem().empty()) {
        showMessage("The song could not be saved.\n" + s.saveTarget + ": " + output.problem(), s.saveTarget);
        outcome.encodeResult = kGraphReported;
        return outcome;
    }
    const int shownBefore = messagesShownOnThisThread();
    outcome.encodeResult = encodeMp3(s.combinedWave, output.path(), pendingMp3Form);
    // The encoder says what went wrong itself; only a run without a word
    // from it gave a whole file. A file not committed is removed with it.
    if (outcome.encodeResult != 0 || messagesShownOnThisThread() != shownBefore)
        return outcome;
    std::string failure;
    if (pendingMp3Form == Mp3Form::Plain)
        failure = writeMp3Tags(output.path(), pendingTags);
    if (failure.empty())
        failure = output.commit();
    if (!failure.empty()) {
        showMessage("The song could not be saved.\n" + s.saveTarget + ": " + failure, s.saveTarget);
        return outcome;
    }
    outcome.saved = true;
    s.saveCompleted = true;
    return outcome;
}

void runCopyJob()
{
    AppState& s = appState;
    std::string failure;
    if (s.copyMode == 1)
        failure = copyFileReplacing(s.originalWave, s.combinedWave);
    else if (s.copyMode == 10)
        failure = copyFileReplacing(s.originalWave, s.saveTarget);
    if (!failure.empty()) {
        s.jobFailed = true;
        showMessage("The song could not be saved.\n" + failure, s.saveTarget);
    } else if (s.copyMode == 10) {
        s.saveCompleted = true;
    }
}

bool askSaveTransposed()
{
    AppState& s = appState;
    if (s.trackSaved || !s.pitchTempoChanged)
        return false;
    char question[256];
    std::snprintf(question, sizeof question, "Would you like to save\nthe '%s' track\n with new pitch and tempo?",
                  s.songName.c_str());
    if (!askYesNo(QString::fromUtf8(question), QString::fromStdString(s.songName), QMessageBox::Yes))
        return false;
    saveTransposedSong();
    return true;
}

bool saveBeforeClosing()
{
    AppState& s = appState;
    if (!s.songLoaded || !s.pitchTempoChanged || s.trackSaved)
        return true;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(s.songName),
                    QString::fromUtf8(kAskSaveBeforeClosing).arg(QString::fromStdString(s.songName)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        saveTransposedSong();
        return s.trackSaved;  // a save that was not completed keeps the window
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void saveTransposedSong()
{
    AppState& s = appState;
    QString selectedFilter = kMp3Filter;
    const QString folder = QString::fromStdString(suggestedSavePath());
    // The program's own dialog: it asks before replacing a file it shows.
    const QString chosen = QFileDialog::getSaveFileName(
        s.mainWindow, QString(), folder, QString(kMp3Filter) + ";;" + kWavFilter + ";;" + kRiffMp3Filter,
        &selectedFilter, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return;
    const SaveType type = selectedFilter == kWavFilter       ? SaveType::Wave
                          : selectedFilter == kRiffMp3Filter ? SaveType::RiffMp3
                                                             : SaveType::Mp3;
    saveTransposedSongTo(chosen.toStdString(), type);
}

SavedSongTags tagsForSavedSong()
{
    const AppState& s = appState;
    // A song whose lyrics were not read keeps none, even if lyricsText
    // still holds an earlier song's.
    return savedSongTags(s.songPath, s.pitchSemitones, s.tempoPercent, s.songBpm,
                         s.lyricsAvailable ? s.lyricsText : std::string());
}

void saveTransposedSongTo(const std::string& chosen, SaveType type)
{
    const bool wavType = type == SaveType::Wave;
    AppState& s = appState;
    if (s.playing)
        playCommand();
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
    s.saveTarget = target;
    ++s.saveCounter;
    s.combinedWave = tempFilePath(s.tempDir + s.songName, std::to_string(s.saveCounter) + "_combined0_qztemp.wav");

    pendingMp3Form = type == SaveType::RiffMp3 ? Mp3Form::RiffWave : Mp3Form::Plain;
    if (type == SaveType::Mp3)
        pendingTags = tagsForSavedSong();
    s.saveCompleted = false;
    s.copyMode = wavType ? 10 : 1;
    s.copying = true;
    s.startCopy = true;
    runJobs();
    if (!wavType && !s.jobFailed) {
        s.startCompress = true;
        s.compressing = true;
        s.loadingSong = false;
        s.startLoadSong = false;
        runJobs();
    }
    if (!s.compressing)
        std::remove(s.combinedWave.c_str());
    // Only a save whose file is in place marks the song saved.
    if (s.saveCompleted) {
        s.trackSaved = true;
        s.lastSaveFolder = target.substr(0, target.rfind('/') + 1);
        rememberFolderOf(DialogFolder::Save, target);
    }
    showArrowCursor();
}

std::string suggestedSaveName()
{
    const AppState& s = appState;
    return changedSongName(s.songName, s.pitchSemitones, s.tempoPercent);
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
