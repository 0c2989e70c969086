#include "jobs/JobRunner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "core/AppState.h"
#include "core/UserFiles.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphToolkit.h"
#include "graphs/Mp3Encoding.h"
#include "graphs/SongDecoding.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/DialogStyle.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/Saving.h"
#include "skin/Cursors.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr auto kTimerPeriod = std::chrono::milliseconds(200);
constexpr auto kEndStepWait = std::chrono::milliseconds(500);

ProgressDialog* openDialog = nullptr;          // user-interface thread only
std::atomic<uint64_t> openSerial{0};           // read by job threads
bool programEnds = false;                      // endAllJobs: no job starts any more
uint64_t lastSerial = 0;
std::atomic<int> liveJobThreads{0};

// The serial of the dialog the current job thread was started under.
thread_local uint64_t jobSerial = 0;

std::function<void()> pitchTempoWork;
std::function<void()> copyWork;

void sleepFor(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

ProgressDialog* dialogFor(uint64_t serial)
{
    return openDialog && openDialog->serial() == serial && serial != 0 ? openDialog : nullptr;
}

// What a job thread hands to the user-interface thread when it ends, if
// anything.
using JobCompletion = std::function<void()>;

// Starts a job thread. It keeps the dialog's serial and is counted until its
// work is done and its completion has run on the user-interface thread, so
// that whoever waits for the job threads finds what the completion does
// already done. It ends on its own (detached).
void startJobThread(std::function<JobCompletion()> work, bool underTheDialog = true)
{
    const uint64_t serial = underTheDialog ? openSerial.load() : 0;
    ++liveJobThreads;
    std::thread([serial, work = std::move(work)] {
        jobSerial = serial;
        JobCompletion completion = work();
        if (!completion) {
            --liveJobThreads;
            return;
        }
        runOnUserInterface([completion = std::move(completion)] {
            completion();
            --liveJobThreads;
        });
    }).detach();
}

// --- The jobs --------------------------------------------------------------------

}  // namespace

void runOnJobThread(std::function<std::function<void()>()> work)
{
    startJobThread(std::move(work));
}

namespace {

// Worker thread: a pitch and tempo change asked for without an order of its
// own (the tests' stand-in work).
JobCompletion pitchTempoWorker()
{
    if (pitchTempoWork)
        pitchTempoWork();
    appState.changingPitchTempo = false;
    return {};
}

// Worker thread: a file copy asked for without an order of its own (the
// tests' stand-in work).
JobCompletion copyWorker()
{
    if (copyWork)
        copyWork();
    appState.copying = false;
    appState.startCopy = false;
    fillProgressBar(jobSerial);
    sleepFor(kEndStepWait);
    return {};
}

// Compression thread: a compression asked for without an order of its own
// has nothing to compress.
JobCompletion compressThread()
{
    appState.jobFailed = true;
    appState.compressing = false;
    appState.startCompress = false;
    endProgressDialog(jobSerial);
    return {};
}

// The file the running job reads from start to end, whose read position
// tells how far it has come: the song for a load, the untouched copy for a
// pitch and tempo change, the track for a copy, the copied track for an MP3
// compression.
std::string jobInput()
{
    const AppState& s = appState;
    if (s.loadingSong)
        return s.songPath;
    if (s.changingPitchTempo)
        return pristineOriginalPath();
    if (s.copying)
        return s.originalWave;
    return {};
}

}  // namespace

// --- The bar -----------------------------------------------------------------------

ProgressBarFrame::ProgressBarFrame(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBarFrame::fillBar(int width)
{
    if (width <= 0 || width == filled_)
        return;
    filled_ = width;
    repaint();
}

void ProgressBarFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kDialogColour);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (filled_ > 0)
        painter.fillRect(1, 1, filled_, height() - 2, Qt::white);
}

// --- The dialog --------------------------------------------------------------------

ProgressDialog::ProgressDialog(QWidget* owner, JobOrder order)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), serial_(++lastSerial), order_(std::move(order))
{
    setFont(QFont("MS Sans Serif", 8));
    const QRect frame = dialogUnits(0, 0, 172, 57);
    setFixedSize(frame.size());
    applyDialogColours(*this);

    // The cancel button is never shown: Escape is the way to cancel.
    auto* cancelButton = new QPushButton("Cancel and Quit", this);
    cancelButton->setGeometry(dialogUnits(161, 7, 7, 8));
    cancelButton->hide();
    cancelButton->setEnabled(false);

    text_ = new QLabel(kTextLoading, this);
    text_->setGeometry(dialogUnits(2, 9, 166, 15));
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    bar_ = new ProgressBarFrame(this);
    bar_->setGeometry(dialogUnits(17, 28, 137, 7));
    auto* secondLine = new QLabel(this);
    secondLine->setGeometry(dialogUnits(2, 39, 166, 15));

    // Centred over the main window.
    if (owner) {
        const QRect main = owner->frameGeometry();
        move(main.left() + (main.width() - width()) / 2, main.top() + (main.height() - height()) / 2);
    }

    openDialog = this;
    openSerial = serial_;
    AppState& s = appState;
    if (s.compressing)
        text_->setText(kTextCompressing);
    else if (s.loadingSong)
        text_->setText(kTextLoading);
    if (s.changingPitchTempo)
        text_->setText(kTextChangingPitchTempo);
    else if (s.copying)
        text_->setText(kTextCopying);

    s.progressPosition = 0;
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerPeriod);
    connect(timer_, &QTimer::timeout, this, &ProgressDialog::tick);
    timer_->start();
    showWaitCursor();
}

ProgressDialog::~ProgressDialog()
{
    if (openDialog == this) {
        openDialog = nullptr;
        openSerial = 0;
    }
}

void ProgressDialog::tick()
{
    AppState& s = appState;
    int step = 0;
    if (s.loadingSong)
        step = s.compressing ? 1 : 2;
    else if (s.compressing)
        step = 1;
    else if (s.changingPitchTempo || s.copying)
        step = 2;
    if (step) {
        const int barWidth = bar_->width();
        // The bar creeps on by itself, and runs ahead to how much of its
        // input the job has read, so that it reaches its end with the job.
        const double done = readFraction(jobInput());
        int position = std::max(s.progressPosition + step, done > 0 ? 2 + int(done * (barWidth - 4)) : 0);
        if (position >= barWidth)
            position = s.progressPosition >= barWidth ? s.progressPosition : barWidth - 2;  // a full bar stays full
        if (position != s.progressPosition) {
            bar_->fillBar(position - 2);
            s.progressPosition = position;
        }
    }

    if (programEnds)
        return;  // runJobs cancels what was asked for
    if (s.startPitchTempo.exchange(false))
        startJobThread(workOr(pitchTempoWorker));
    if (s.startCopy.exchange(false))
        startJobThread(workOr(copyWorker));
    if (s.startCompress.exchange(false)) {
        s.compressing = true;
        startJobThread(workOr(compressThread));
    }

    if (!s.compressing && !s.loadingSong && !s.changingPitchTempo && !s.copying) {
        // Every job ends with a whole bar: never a bar that stops half-way.
        bar_->fillBar(bar_->width() - 2);
        endDialog();
    }
}

std::function<std::function<void()>()> ProgressDialog::workOr(std::function<std::function<void()>()> fallback)
{
    if (!order_.work)
        return fallback;
    started_ = true;
    return std::exchange(order_.work, {});
}

void ProgressDialog::cancel()
{
    AppState& s = appState;
    if (order_.stop) {
        // A job that Escape cancels: it stops at its next block and removes
        // what it wrote; the dialog stays until it has ended, so that the
        // caller finds nothing of it running.
        order_.stop->store(true);
        s.startCopy = false;
        s.startCompress = false;
        if (started_ && (s.copying || s.compressing)) {
            text_->setText(kTextCancelling);
            return;
        }
        s.copying = false;
        s.compressing = false;
        endDialog();
        return;
    }
    timer_->stop();
    if (s.loadingSong) {
        // A half-decoded song cannot be used: the load gives none, and the
        // song loaded before it comes back (the program goes on).
        stopGraph(s.decodeGraph);
        emptyGraph(s.decodeGraph);
        stopLoadWork();
        s.jobFailed = true;
    }
    s.compressing = false;
    s.startCompress = false;
    s.loadingSong = false;
    s.copying = false;
    s.startCopy = false;
    // A change is heard already and its render goes on after the dialog
    // (Escape only closes it): one asked for before the first tick starts.
    if (s.startPitchTempo.exchange(false) && !programEnds)
        startJobThread(workOr(pitchTempoWorker));
    s.changingPitchTempo = false;
    endDialog();
}

void ProgressDialog::endDialog()
{
    timer_->stop();
    done(QDialog::Accepted);
}

void ProgressDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    drawDialogFrame(*this);
}

void ProgressDialog::reject()
{
    cancel();
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // Only the program closes this dialog; a close request fills the bar.
    event->ignore();
    bar_->fillBar(bar_->width() - 2);
    sleepFor(kEndStepWait);
}

// --- Entry points ------------------------------------------------------------------

void runJobs(JobOrder order)
{
    AppState& s = appState;
    s.jobFailed = false;
    ProgressDialog dialog(s.mainWindow, std::move(order));
    if (!programEnds)
        dialog.exec();
    // The dialog's loop also ends when the program ends (its window closed,
    // a signal) with a job still under way, and a job asked for on the way
    // out never starts: it is cancelled as Escape cancels it, so that nobody
    // goes on with its half, and counts as failed.
    if (s.loadingSong || s.changingPitchTempo || s.copying || s.compressing || s.startCompress) {
        s.jobFailed = true;
        dialog.cancel();
    }
}

bool runInBackground(JobOrder order)
{
    if (programEnds || !order.work)
        return false;
    startJobThread(std::move(order.work), false);
    return true;
}

void endAllJobs()
{
    programEnds = true;
    stopStretchRuns(true);
    stopEncodings(true);
}

void allowJobs()
{
    programEnds = false;
    stopStretchRuns(false);
    stopEncodings(false);
}


ProgressDialog* currentProgressDialog()
{
    return openDialog;
}

uint64_t currentProgressSerial()
{
    return openSerial.load();
}

void runOnUserInterface(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    if (QThread::currentThread() == application->thread())
        work();
    else
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void fillProgressBar(uint64_t serial)
{
    runOnUserInterface([serial] {
        if (ProgressDialog* dialog = dialogFor(serial))
            dialog->barFrame()->fillBar(dialog->barFrame()->width() - 2);
    });
}

void setProgressText(uint64_t serial, const QString& text)
{
    runOnUserInterface([serial, text] {
        if (ProgressDialog* dialog = dialogFor(serial))
            dialog->jobText()->setText(text);
    });
}

void setProgressTitle(uint64_t serial, const QString& title)
{
    runOnUserInterface([serial, title] {
        if (ProgressDialog* dialog = dialogFor(serial)) {
            dialog->setWindowTitle(title);
            dialog->jobText()->setText(title);  // the dialog has no title bar to show it in
        }
    });
}

void endProgressDialog(uint64_t serial)
{
    runOnUserInterface([serial] {
        if (ProgressDialog* dialog = dialogFor(serial))
            dialog->endDialog();
    });
}

uint64_t jobThreadSerial()
{
    return jobSerial;
}

int runningJobThreads()
{
    return liveJobThreads.load();
}

bool waitForJobThreads(std::chrono::milliseconds timeout, const std::function<bool()>& ended)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ended ? !ended() : liveJobThreads.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Queued calls of the job threads (a message box among them) still
        // run, so that a job waiting for one can end.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sleepFor(std::chrono::milliseconds(5));
    }
    return true;
}

void setWorkerJobsForTesting(std::function<void()> pitchTempo, std::function<void()> copy)
{
    pitchTempoWork = std::move(pitchTempo);
    copyWork = std::move(copy);
}
