// The job runner: every long operation of the program runs while one small
// modal progress dialog is on screen, but the render of a change, which is
// heard at once and so runs beside the window (runInBackground).
//
// Whoever wants a job done sets its request flag and its running flag in
// appState (startPitchTempo + changingPitchTempo, startCopy + copying,
// startCompress + compressing) and calls runJobs. (A song's load needs no
// dialog: app/SongLoad.h; the dialog only waits while its running flag,
// loadingSong, is set.) The dialog's 200 ms timer starts each requested job
// (the pitch and tempo change and the file copy on a worker thread, the MP3
// compression on the compression thread), moves a home-made bar while any
// running flag is set, and closes the dialog when no running flag is left.
// A job ends by clearing its running flag, or by ending the dialog itself.
// Escape cancels: the dialog closes, but a job thread that is running goes
// on to its end (runningJobThreads).
//
// Threads: runJobs, and everything named "on the user-interface thread",
// run there. The functions marked "any thread" may be called from a job
// thread: they post their work to the user-interface thread, where it
// touches the dialog only if the dialog they were meant for is still open
// (a call for a dialog that has gone does nothing).
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

// The texts of the dialog.
inline constexpr const char* kTextLoading = "Loading the Audio, please wait...";
inline constexpr const char* kTextCompressing = "Compressing Wave to MP3, please wait...";
inline constexpr const char* kTextChangingPitchTempo = "Changing the pitch-tempo, please wait...";
inline constexpr const char* kTextCopying = "Copying the temporary wave, please wait...";
inline constexpr const char* kTextDetectingTempo = "Detecting the tempo...";
inline constexpr const char* kTitleProcessFailed = "Cannot process wave sound!";
inline constexpr const char* kTitleCompressFailed = "Cannot compress wave sound!";

// How long a failure title stays before its dialog closes.
inline constexpr std::chrono::milliseconds kFailureTitleTime{2000};

// A job handed to runJobs with everything it works on, captured by its
// caller when it asks for it (never read later from shared state that a
// newer job may have changed). The dialog's first tick that finds the job's
// request flag (startPitchTempo, startCopy or startCompress) starts `work`
// on a job thread in place of that flag's default work; what `work` returns,
// if anything, then runs on the user-interface thread. `work` clears its
// running flag when it ends.
//
// `stop` is the job's own stop request. Given one, Escape cancels the job:
// it sets `stop`, the dialog says so and stays until the job has ended
// (a job looks at its stop at every block and leaves nothing of its output),
// so that whoever called runJobs finds it over. Without one, Escape only
// closes the dialog and the job runs on to its end.
using StopRequest = std::shared_ptr<std::atomic<bool>>;
struct JobOrder {
    std::function<std::function<void()>()> work;
    StopRequest stop;
};

// The dialog's text while a cancelled job ends.
inline constexpr const char* kTextCancelling = "Cancelling, please wait...";

// Shows the progress dialog modally over the main window and returns when it
// has closed. Clears appState.jobFailed first; a job that fails sets it.
// Once the program ends (endAllJobs) it starts nothing: the requested job
// fails at once. User-interface thread.
void runJobs(JobOrder order = {});

// Starts the order's work on a job thread of its own without a dialog: work
// that goes on beside the window (the render of a change, which is heard
// already), keyboard and mouse staying with the main window. Counted by
// runningJobThreads like any job thread. False, starting nothing, once the
// program ends. User-interface thread.
bool runInBackground(JobOrder order);

// The program ends (its window closed, a signal): from now on no job starts,
// and the work under way stops at its next step instead of running to the
// song's end (a pitch change, a tempo measuring and an MP3 compression give
// up, leaving nothing of their output). allowJobs undoes it, for a program
// started again in the same process. User-interface thread.
void endAllJobs();
void allowJobs();

// The bar frame: a sunken black frame whose inside the bar
// fills in white from the left.
class ProgressBarFrame : public QWidget {
public:
    explicit ProgressBarFrame(QWidget* parent);
    // Fills the rectangle at (1, 1) of `width` x (height - 2) pixels, as the
    // bar; a width of 0 or less draws nothing.
    void fillBar(int width);
    int filledWidth() const { return filled_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int filled_ = 0;
};

// The progress dialog itself: one per runJobs.
class ProgressDialog : public QDialog {
public:
    explicit ProgressDialog(QWidget* owner, JobOrder order = {});
    ~ProgressDialog() override;

    ProgressBarFrame* barFrame() const { return bar_; }
    QLabel* jobText() const { return text_; }  // the line that names the job
    uint64_t serial() const { return serial_; }

    // One tick of the 200 ms timer (public for tests).
    void tick();
    // Escape: the cancel command.
    void cancel();
    // Stops the timer and closes the dialog.
    void endDialog();

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;                      // Escape
    void closeEvent(QCloseEvent* event) override;  // a close request only fills the bar

private:
    ProgressBarFrame* bar_;
    QLabel* text_;
    QTimer* timer_;
    uint64_t serial_;
    JobOrder order_;
    bool started_ = false;  // the order's work was started on its thread

    // The order's work, or `fallback` when the dialog was given none.
    std::function<std::function<void()>()> workOr(std::function<std::function<void()>()> fallback);
};

// The open dialog, or null. User-interface thread.
ProgressDialog* currentProgressDialog();

// The serial number of the open dialog (0 when none). A job thread keeps the
// serial of the dialog it was started under and passes it to the calls below,
// so that a call made after that dialog has gone does nothing. Any thread.
uint64_t currentProgressSerial();

// Fills the whole bar (width W - 2): the end step of a job. Any thread.
void fillProgressBar(uint64_t serial);
// Sets the job text (the line under the bar). Any thread.
void setProgressText(uint64_t serial, const QString& text);
// Sets the dialog's window text (a failure title). Any thread.
void setProgressTitle(uint64_t serial, const QString& title);
// Stops the timer and ends the dialog. Any thread.
void endProgressDialog(uint64_t serial);

// Runs `work` on the user-interface thread: at once when called there, else
// queued (returning at once). Any thread.
void runOnUserInterface(std::function<void()> work);

// The serial of the dialog the calling job thread was started under; 0 on
// other threads.
uint64_t jobThreadSerial();

// Starts `work` on a job thread of its own under the open dialog (counted by
// runningJobThreads); the function it returns, if any, then runs on the
// user-interface thread. For work a job does past its graph (the load's
// tempo detection). User-interface thread.
void runOnJobThread(std::function<std::function<void()>()> work);

// Job threads that are still running (after a Cancel, a job thread runs on
// to its end). Exit waits for them, handling queued calls meanwhile, so that
// no job uses a graph or a file that exit releases; returns whether they all
// ended within `timeout` (or, given `ended`, whether it held by then).
// User-interface thread.
int runningJobThreads();
bool waitForJobThreads(std::chrono::milliseconds timeout, const std::function<bool()>& ended = {});

// Test seam: the work of the copy job and of the pitch and tempo job run on
// the worker thread (the program's own by default).
void setWorkerJobsForTesting(std::function<void()> pitchTempo, std::function<void()> copy);
