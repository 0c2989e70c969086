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

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Cursors.h"
#include "app/Messages.h"
#include "jobs/JobRunner.h"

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

std::string copyFileReplacing(const std::string& from, const std::string& to)
{
    const int input = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return from + ": " + systemError(errno);
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
    std::string partName = folder + ".cantorelle-save-XXXXXX";
    const int output = mkostemp(partName.data(), O_CLOEXEC);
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
    // The new file takes the permissions a newly made file would have.
    if (failure.empty()) {
        const mode_t mask = umask(0);
        umask(mask);
        chmod(partName.c_str(), 0666 & ~mask);
    }
    if (failure.empty() && std::rename(partName.c_str(), to.c_str()) != 0)
        failure = to + ": " + systemError(errno);
    if (!failure.empty())
        unlink(partName.c_str());
    return failure;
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
    const QString chosen = QFileDialog::getSaveFileName(s.mainWindow, QString(), folder,
                                                        QString(kMp3Filter) + ";;" + kWavFilter, &selectedFilter);
    if (chosen.isEmpty())
        return;
    const bool wavType = selectedFilter == kWavFilter;
    if (s.playing)
        handleCommand(CMD_PLAY);
    if (s.mainWindow)
        s.mainWindow->repaint();
    showWaitCursor();
    s.trackSaved = true;

    const std::string target = saveTargetPath(chosen.toStdString(), wavType);
    if (target != chosen.toStdString() && QFileInfo::exists(QString::fromStdString(target)) &&
        !askYesNo(QString("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(target)),
                  QString::fromStdString(s.songName))) {
        showArrowCursor();
        return;
    }
    s.saveTarget = target;
    ++s.saveCounter;
    s.combinedWave = s.tempDir + s.songName + std::to_string(s.saveCounter) + "_combined0_qztemp.wav";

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
