#include "jobs/Saving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "jobs/JobRunner.h"
#include "jobs/Playback.h"
#include "skin/Cursors.h"

namespace {

constexpr const char* kMp3Filter = "MP3 format (*.MP3)";
constexpr const char* kWavFilter = "Wave format (*.WAV)";
constexpr size_t kCopyBlock = 1 << 20;

std::string lowerTail(const std::string& path)
{
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

std::string systemError(int error)
{
    return std::strerror(error);
}

// Writes all of `size` bytes, retrying short writes.
bool writeAll(int descriptor, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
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

namespace {

// A new, empty file beside `target` (same folder, so that a rename puts it
// in place), hidden by its leading dot. Returns its path, or "" with errno.
std::string makeFileBeside(const std::string& target, int& descriptor)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = folder + ".cantorelle-save-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    return descriptor < 0 ? std::string() : name;
}

// Gives a finished file the permissions a newly made file would have (the
// temporary file was made private) and renames it over `target`.
std::string putInPlace(const std::string& finished, const std::string& target)
{
    const mode_t mask = umask(0);
    umask(mask);
    chmod(finished.c_str(), 0666 & ~mask);
    if (std::rename(finished.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(finished.c_str());
        return target + ": " + systemError(error);
    }
    return {};
}

}  // namespace

std::string copyFileReplacing(const std::string& from, const std::string& to)
{
    const int input = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return from + ": " + systemError(errno);
    int output = -1;
    const std::string partName = makeFileBeside(to, output);
    if (output < 0) {
        const int error = errno;
        close(input);
        return to + ": " + systemError(error);
    }
    std::vector<char> buffer(kCopyBlock);
    std::string failure;
    for (;;) {
        const ssize_t got = read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = from + ": " + systemError(errno);
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(output, buffer.data(), static_cast<size_t>(got))) {
            failure = to + ": " + systemError(errno);
            break;
        }
    }
    close(input);
    if (failure.empty() && fsync(output) != 0)
        failure = to + ": " + systemError(errno);
    if (close(output) != 0 && failure.empty())
        failure = to + ": " + systemError(errno);
    if (!failure.empty()) {
        unlink(partName.c_str());
        return failure;
    }
    return putInPlace(partName, to);
}

CompressOutcome runCompressJob()
{
    AppState& s = appState;
    CompressOutcome outcome;
    int descriptor = -1;
    const std::string partName = makeFileBeside(s.saveTarget, descriptor);
    if (descriptor < 0) {
        showMessage("The song could not be saved.\n" + s.saveTarget + ": " + systemError(errno), s.saveTarget);
        outcome.encodeResult = kGraphReported;
        return outcome;
    }
    close(descriptor);
    const int shownBefore = messagesShownOnThisThread();
    outcome.encodeResult = encodeMp3(s.combinedWave, partName);
    // The encoder says what went wrong itself; only a run without a word
    // from it gave a whole file.
    if (outcome.encodeResult != 0 || messagesShownOnThisThread() != shownBefore) {
        unlink(partName.c_str());
        return outcome;
    }
    const std::string failure = putInPlace(partName, s.saveTarget);
    if (!failure.empty()) {
        showMessage("The song could not be saved.\n" + failure, s.saveTarget);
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
