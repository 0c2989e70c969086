// The job runner's dialog: its bar, its texts, Escape, and job threads that
// outlive their dialog.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/AppState.h"
#include "jobs/JobRunner.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

// Drives the progress dialog in two ways, both through flags in the shared appState. Some tests
// set a job's flag, build a ProgressDialog and call tick() or close() on it directly. Others hand
// their own worker functions to setWorkerJobsForTesting and call runJobs(), which opens the dialog
// and starts the job thread. The flag has to be set before the dialog is built or the jobs are
// run.
class JobRunner : public ::testing::Test {
protected:
    void SetUp() override { resetAppState(); }
    void TearDown() override
    {
        setWorkerJobsForTesting({}, {});
        // The wait comes before the reset, so a job thread that ends within ten seconds is done
        // before the state is put back.
        waitForJobThreads(std::chrono::seconds(10));
        resetAppState();
    }
};

struct BarCase {
    const char* job;
    std::atomic<bool> AppState::*flag;
    bool alsoCompressing;
    int step;
};

TEST_F(JobRunner, TheBarStepsPerJobAndNeverFillsByItself)
{
    const BarCase cases[] = {
        {"load", &AppState::loadingSong, false, 2},
        {"load while compressing", &AppState::loadingSong, true, 1},
        {"compress", &AppState::compressing, false, 1},
        {"pitch and tempo", &AppState::changingPitchTempo, false, 2},
        {"copy", &AppState::copying, false, 2},
    };
    for (const BarCase& c : cases) {
        resetAppState();
        appState.*c.flag = true;
        // The OR keeps the "compress" row's flag, which a plain assignment of its false
        // alsoCompressing would clear.
        appState.compressing = appState.compressing || c.alsoCompressing;
        ProgressDialog dialog(nullptr);
        const int width = dialog.barFrame()->width();
        dialog.tick();
        EXPECT_EQ(appState.progressPosition, c.step) << c.job;
        dialog.tick();
        EXPECT_EQ(appState.progressPosition, 2 * c.step) << c.job;
        // The fill trails the position by two pixels: at step 2 two ticks give position 4 and fill
        // 2, at step 1 position 2 and fill 0.
        EXPECT_EQ(dialog.barFrame()->filledWidth(), 2 * c.step - 2) << c.job;
        // Enough ticks even at step 1: from position 2 it takes width - 4 more to reach the stop,
        // and the rest must change nothing.
        for (int i = 0; i < width; ++i)
            dialog.tick();
        // It stops two pixels short of the frame, drawn W - 4 wide: only a
        // job's end fills it whole.
        EXPECT_EQ(appState.progressPosition, width - 2) << c.job;
        EXPECT_EQ(dialog.barFrame()->filledWidth(), width - 4) << c.job;
        fillProgressBar(dialog.serial());
        EXPECT_EQ(dialog.barFrame()->filledWidth(), width - 2) << c.job;
    }
}

TEST_F(JobRunner, TheTextNamesTheJob)
{
    struct {
        std::atomic<bool> AppState::*flag;
        const char* text;
    } const cases[] = {
        {&AppState::loadingSong, kTextLoading},
        {&AppState::compressing, kTextCompressing},
        {&AppState::changingPitchTempo, kTextChangingPitchTempo},
        {&AppState::copying, kTextCopying},
    };
    for (const auto& c : cases) {
        resetAppState();
        appState.*c.flag = true;
        ProgressDialog dialog(nullptr);
        EXPECT_EQ(dialog.jobText()->text().toStdString(), c.text);
    }
}

TEST_F(JobRunner, EscapeDuringAPitchChangeLeavesTheWorkerToFinish)
{
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    setWorkerJobsForTesting(
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The dialog it ran under has gone: these do nothing.
            const uint64_t serial = jobThreadSerial();
            fillProgressBar(serial);
            setProgressText(serial, "late");
            setProgressTitle(serial, "late");
            endProgressDialog(serial);
            finished = true;
        },
        {});
    appState.changingPitchTempo = true;
    appState.startPitchTempo = true;
    whenModalShows([](QWidget* modal) {
        // runJobs() blocks while the dialog is up, so the dismissal is set up beforehand. The
        // worker still waits for release then, so only reject() can end the dialog.
        QTimer::singleShot(400, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
    });
    runJobs();
    EXPECT_EQ(currentProgressDialog(), nullptr);
    EXPECT_FALSE(appState.changingPitchTempo);
    EXPECT_EQ(runningJobThreads(), 1) << "the worker goes on";

    // A new dialog opens before the old worker speaks: the old worker's calls
    // must not reach it.
    appState.loadingSong = true;
    ProgressDialog next(nullptr);
    release = true;
    // The worker holds references to release and finished, so it has to end before this test's
    // locals go.
    ASSERT_TRUE(waitForJobThreads(std::chrono::seconds(10)));
    // Delivers whatever the worker queued for this thread, so that a stray call would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(next.barFrame()->filledWidth(), 0);
    EXPECT_EQ(next.jobText()->text().toStdString(), kTextLoading);
    EXPECT_TRUE(next.windowTitle().isEmpty());
}

TEST_F(JobRunner, AJobThatEndsClosesTheDialog)
{
    std::atomic<int> copies{0};
    setWorkerJobsForTesting({}, [&] { ++copies; });
    appState.copying = true;
    appState.startCopy = true;
    // Nothing here dismisses the dialog, so it is the copy job's end that must close it.
    runJobs();
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(appState.copying);
    EXPECT_EQ(currentProgressDialog(), nullptr);
}

TEST_F(JobRunner, ACloseRequestOnlyFillsTheBar)
{
    appState.copying = true;
    ProgressDialog dialog(nullptr);
    dialog.show();
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.barFrame()->filledWidth(), dialog.barFrame()->width() - 2);
}

}  // namespace
