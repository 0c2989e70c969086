/*
 * Runs the window program inside the test process and drives it from the user-interface thread.
 * SetUp points the shared appState at a temporary folder and starts the program; the helpers then
 * give commands and run Qt's events until the outcome shows in that state. A dialog is answered by
 * a poll armed before the command that opens it. Waits are bounded, so a stuck program fails a
 * test instead of hanging it.
 */
#include "tests/jobs/ProgramTestSupport.h"

#include "graphs/TrackPlayback.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/Commands.h"
#include "app/Startup.h"
#include "core/AppState.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "tests/graphs/GraphTestSupportSound.h"

void ProgramTest::SetUp()
{
    // appState outlives each test, so it is reset first; resetting later would wipe the folders
    // set below.
    resetAppState();
    // The folders end in a slash because file names are appended to them directly.
    appState.tempDir = folder.file("tmp/");
    appState.dataDir = folder.file("data/");
    // The folder that holds the program, its skin and its help file.
    appState.programDir = CANTORELLE_BUILD_DIR "/";
    std::filesystem::create_directories(appState.tempDir);
    std::filesystem::create_directories(appState.dataDir);
    // In place before start-up, so that messages shown while starting are recorded too.
    recorder = std::make_unique<MessageRecorder>();
    ASSERT_TRUE(prepareNullSink()) << "the PulseAudio null sink (scripts/pulse.sh) is needed";
    ASSERT_EQ(startWindowProgram(), "");
}

void ProgramTest::TearDown()
{
    // The recorder goes last, so it still stands while the program ends.
    shutDown();
    recorder.reset();
}

std::string ProgramTest::makeSong(const std::string& name, const PcmAudio& audio)
{
    const std::string path = folder.file(name);
    // The length test keeps the subtraction from wrapping below zero.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".mp3")
        EXPECT_EQ(writeMp3(path, audio, false), "");
    else
        writeWav16(path, audio);
    return path;
}

void ProgramTest::load(const std::string& path)
{
    // The song is heard at once and decodes on; the checks of a loaded song
    // are made on the whole of it.
    loadSong(path);
    (void)QTest::qWaitFor([] { return !appState.loadingSong; }, 60000);
    // The flag is read again because the wait's own result is dropped; a timeout is thus reported
    // with the path.
    EXPECT_FALSE(appState.loadingSong) << "the load of " << path << " did not end";
}

void ProgramTest::giveCommand(int command)
{
    handleCommand(command);
    (void)QTest::qWaitFor([] { return waitingCommands() == 0; }, 20000);
    EXPECT_EQ(waitingCommands(), 0u) << "command " << command << " still waits";
}

void ProgramTest::changePitchTempo(const std::string& semitones, const std::string& tempo,
                                   std::function<void()> atOk)
{
    askPitchTempo(semitones, tempo, std::move(atOk));
    // The render goes on beside the window: the change has ended once it is
    // in place (or failed).
    (void)QTest::qWaitFor([] { return !pitchTempoRenderOutstanding(); }, 180000);
    EXPECT_FALSE(pitchTempoRenderOutstanding()) << "the change's render did not end";
}

void ProgramTest::askPitchTempo(const std::string& semitones, const std::string& tempo, std::function<void()> atOk)
{
    // Armed before the command, because handleCommand returns only after the dialog has been
    // answered. The texts are copied, as the action runs later.
    whenModalShows([semitones, tempo, atOk](QWidget* modal) {
        auto* dialog = dynamic_cast<PitchTempoDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->semitones()->edit()->setText(QString::fromStdString(semitones));
        dialog->tempo()->edit()->setText(QString::fromStdString(tempo));
        if (atOk)
            atOk();
        dialog->okPressed();
        // OK refused the values (and said why): the test fails here instead
        // of waiting for a dialog nobody closes.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the pitch and tempo dialog refused " << semitones << " and " << tempo;
            dialog->reject();
        }
    });
    handleCommand(CMD_PITCH_TEMPO);
}

PcmAudio ProgramTest::listen(double seconds)
{
    NullSinkRecording recording;
    EXPECT_TRUE(recording.started());
    runEventsFor(std::chrono::milliseconds(int(seconds * 1000)));
    return recording.stop();
}

// Returns at once; the action runs later from the event loop, so whatever the two functions
// capture by reference must live until then.
void whenTrue(std::function<bool()> condition, std::function<void()> action)
{
    const auto started = std::chrono::steady_clock::now();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, condition, action, started] {
        if (condition()) {
            // Stopped before the action, which may run events itself and would otherwise be
            // started again by the next tick. deleteLater keeps the timer and this running closure
            // alive until control is back in the event loop.
            poll->stop();
            poll->deleteLater();
            action();
        } else if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "the awaited moment never came";
        }
    });
    poll->start();
}

void whenModalShows(std::function<void(QWidget*)> action)
{
    whenTrue([] { return QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible(); },
             [action] { action(QApplication::activeModalWidget()); });
}

double heardFrequency(const PcmAudio& recording)
{
    size_t first = 0, count = 0;
    // Gives 0 when no sounding part is found.
    return soundingMiddle(recording, first, count) ? estimateFrequency(recording, first, count) : 0;
}

double trackSeconds()
{
    ReferenceTime current = 0, stop = 0;
    originalPositions(current, stop);
    // Converted before dividing, so fractions of a second survive.
    return double(current) / kReferenceTimePerSecond;
}

// Counts track time, not song time: at 50 % tempo, song second 3 lies at 6. Reaching the deadline
// reports no failure, so callers check the place themselves.
void playUntil(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (trackSeconds() < seconds && std::chrono::steady_clock::now() < deadline)
        runEventsFor(std::chrono::milliseconds(5));
}

void runEventsFor(std::chrono::milliseconds time)
{
    // The thread sleeps between events: a loop of processEvents would keep a
    // core busy, which a 2-core machine's sound and stretch threads need.
    QEventLoop loop;
    // Qt's default coarse timer may be 5 % off, 25 ms in a 500 ms wait.
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
