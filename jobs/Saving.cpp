#include "jobs/Saving.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

#include <cctype>
#include <cstdio>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "jobs/JobRunner.h"
#include "jobs/Playback.h"
#include "skin/Cursors.h"

namespace {

constexpr const char* kMp3Filter = "MP3 format (*.MP3)";
constexpr const char* kWavFilter = "Wave format (*.WAV)";

std::string lowerTail(const std::string& path)
{
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

// The folder the save dialog opens in: the user's Music folder, or home.
QString saveFolder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

bool askYesNo(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

std::string saveTargetPath(const std::string& chosen, bool wavType)
{
    const char* extension = wavType ? ".wav" : ".mp3";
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
    outcome.encodeResult = encodeMp3(s.combinedWave, output.path());
    // The encoder says what went wrong itself; only a run without a word
    // from it gave a whole file. A file not committed is removed with it.
    if (outcome.encodeResult != 0 || messagesShownOnThisThread() != shownBefore)
        return outcome;
    if (const std::string failure = output.commit(); !failure.empty()) {
        showMessage("The song could not be saved.\n" + s.saveTarget + ": " + failure, s.saveTarget);
        return outcome;
    }
    outcome.saved = true;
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
    if (!askYesNo(QString::fromUtf8(question), QString::fromStdString(s.songName)))
        return false;
    saveTransposedSong();
    return true;
}

void saveTransposedSong()
{
    AppState& s = appState;
    QString selectedFilter = kMp3Filter;
    const QString folder = saveFolder() + "/" + QString::fromStdString(s.songName);
    // The program's own dialog: it asks before replacing a file it shows.
    const QString chosen =
        QFileDialog::getSaveFileName(s.mainWindow, QString(), folder, QString(kMp3Filter) + ";;" + kWavFilter,
                                     &selectedFilter, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return;
    saveTransposedSongTo(chosen.toStdString(), selectedFilter == kWavFilter);
}

void saveTransposedSongTo(const std::string& chosen, bool wavType)
{
    AppState& s = appState;
    if (s.playing)
        playCommand();
    if (s.mainWindow)
        s.mainWindow->repaint();
    showWaitCursor();
    s.trackSaved = true;

    const std::string target = saveTargetPath(chosen, wavType);
    // The dialog asked about the name it was given; a name the extension
    // was added to may name another existing file.
    if (target != chosen && QFileInfo::exists(QString::fromStdString(target)) &&
        !askYesNo(QString("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(target)),
                  QString::fromStdString(s.songName))) {
        showArrowCursor();
        return;
    }
    s.saveTarget = target;
    ++s.saveCounter;
    s.combinedWave = tempFilePath(s.tempDir + s.songName, std::to_string(s.saveCounter) + "_combined0_qztemp.wav");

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
    showArrowCursor();
}
