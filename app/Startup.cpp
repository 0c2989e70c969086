#include "app/Startup.h"
#include "app/SongLoad.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/Commands.h"
#include "app/LyricsView.h"
#include "app/MediaControls.h"
#include "app/MainWindow.h"
#include "app/Repertoire.h"
#include "app/MessageBox.h"
#include "app/PlaybackClock.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/InputMixer.h"
#include "graphs/Mp3Encoding.h"
#include "graphs/RecordingInput.h"
#include "graphs/SoundPlayer.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoDialog.h"
#include "skin/Cursors.h"
#include "skin/Skin.h"

namespace {

constexpr int kClockPeriodMs = 30;
// Exit waits this long for a job thread left running (a compression after
// its dialog was cancelled, say) before it releases what the job uses.
constexpr auto kJobThreadWait = std::chrono::minutes(10);
// The name the single-instance lock is made from.
constexpr const char* kWindowClassName = "Cantorelle 2";

QTimer* clockTimer = nullptr;

// --- Songs handed over by a second start ---------------------------------------------
// A second start given a song sends its path, one line of UTF-8, over a local
// socket in the private temporary folder (no other user can reach it), and
// ends once the running program has answered "taken" (5 s at most: without
// that answer it says so on stderr and ends with status 1). The running
// program comes to the front and loads it through the load command, once no
// dialog of its own is open. A plain second start sends an empty line: the
// window comes to the front.
constexpr int kHandOffMaxBytes = 64 * 1024;
// How long a second start waits for the running program to say it took the
// song, and what it says.
constexpr auto kHandOffWait = std::chrono::milliseconds(5000);
constexpr const char* kHandOffTaken = "taken";

QString handOffSocketPath()
{
    return QString::fromStdString(appState.tempDir) + kWindowClassName + ".socket";
}

// Hands the song (or the empty line) to the running program and waits for
// its answer: true only once it has said it took it.
bool handSongOver(const std::string& song)
{
    const auto deadline = std::chrono::steady_clock::now() + kHandOffWait;
    auto left = [&deadline] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<long long>(ms.count(), 1));
    };
    QLocalSocket socket;
    socket.connectToServer(handOffSocketPath());
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(QByteArray::fromStdString(song + "\n"));
    socket.flush();
    while (!socket.canReadLine()) {
        if (std::chrono::steady_clock::now() >= deadline || !socket.waitForReadyRead(left()))
            return false;
    }
    return socket.readLine().trimmed() == kHandOffTaken;
}

// A song given from outside (a second start, the command line): the open
// command, through the gate, which runs it once no dialog or job is in its
// way.
void openGivenSong(const std::string& song)
{
    Command open;
    open.number = CMD_OPEN;
    open.song = song;
    handleCommand(open);
}

void acceptHandedSongs(QObject* owner)
{
    QLocalServer::removeServer(handOffSocketPath());  // a socket left by a crashed run
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(handOffSocketPath()))
        return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* client = server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > kHandOffMaxBytes)
                        client->abort();
                    return;
                }
                const std::string song = client->readLine(kHandOffMaxBytes).trimmed().toStdString();
                client->write(QByteArray(kHandOffTaken) + "\n");
                client->disconnectFromServer();  // once the answer is written
                // An empty line: a plain second start, which only asks for
                // the window. A load runs its own event loop: it starts once
                // this handler has returned, as the socket may go meanwhile.
                handleCommand(CMD_RAISE);
                if (!song.empty())
                    QTimer::singleShot(0, qApp, [song] { openGivenSong(song); });
            });
        }
    });
}

// --- Signals: Ctrl+C, the end of a session ------------------------------------------
// The handler only writes a byte into a pipe; the user-interface thread reads
// it and closes the main window the normal way, so that shut-down runs.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
}

void catchEndSignals(QObject* owner)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte = 0;
        [[maybe_unused]] ssize_t got = read(signalPipe[0], &byte, 1);
        if (appState.mainWindow)
            appState.mainWindow->close();
        else
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

// A song named on the command line, as a full path (the running program
// may work in another folder).
std::string absoluteSongPath(const char* argument)
{
    const QFileInfo info(QString::fromLocal8Bit(argument));
    return info.absoluteFilePath().toStdString();
}

std::string soundSystemFailure(int code)
{
    std::string reason = code == kGstInitFailed ? "GStreamer could not be initialised."
                                                 : "GStreamer could not make its pipelines.";
    return "Cantorelle cannot start: the sound system could not be started.\n" + reason +
           "\nCheck that GStreamer and its base plugins are installed.";
}

// The encoder's end steps in the window program: none. The compression job
// puts the finished file in place first and then clears the flag and ends
// its dialog itself (jobs/JobRunner.cpp).
void bindEncodeEndSteps()
{
    setEncodeEndSteps([] {});
}

}  // namespace

std::string startWindowProgram()
{
    AppState& s = appState;
    closeCommandGate(false);
    allowJobs();
    if (s.tempDir.empty())
        s.tempDir = makePrivateTempDir();
    if (s.tempDir.empty())
        return "Cantorelle cannot start: it found no private temporary folder to work in.\n"
               "Set TMPDIR to a folder of your own.";
    if (s.programDir.empty())
        s.programDir = executableFolder();
    if (s.dataDir.empty())
        s.dataDir = userDataFolder();
    openSongMemory();

    recallEngineChoice();
    QWidget* window = createMainWindow();
    if (!window)
        return "Cantorelle cannot start: its window could not be made.";
    window->show();
    window->setFocus();

    removeMarkedTempFiles();
    const int graphs = createStartupGraphs();
    if (graphs < 0)
        return soundSystemFailure(graphs);
    buildFixedFileNames();
    bindEncodeEndSteps();

    openCaptureDevice();
    if (selectInputLine("mic") == 0)
        s.inputLineSwitched = true;
    buildCaptureGraph();

    clockTimer = new QTimer(window);
    clockTimer->setInterval(kClockPeriodMs);
    QObject::connect(clockTimer, &QTimer::timeout, [] { clockTick(); });
    clockTimer->start();
    return {};
}

void shutDown()
{
    AppState& s = appState;
    // The song practised now is remembered, whatever ended the program (the
    // close button, the desktop, a signal).
    keepLoadedSong();
    closeCommandGate(true);  // nothing new starts on the way out
    endAllJobs();          // and the work under way stops at its next step
    giveUpSongLoad();      // a song that decodes stops at once
    if (s.originalGraph)
        stopOriginalGraph();
    s.playing = false;
    if (s.captureGraph)
        stopGraph(s.captureGraph);
    if (clockTimer)
        clockTimer->stop();
    waitForJobThreads(kJobThreadWait);
    // A cancelled pitch change that ended meanwhile has started its track.
    if (s.originalGraph)
        stopOriginalGraph();
    if (s.inputLineSwitched)
        restoreRecordingInput();
    installGraphEventBridge(nullptr);
    stopSounds();
    releaseGraphs();
    deleteTrackFiles();
    removeMarkedTempFiles();
    releaseSkin();
    delete lyricsView();  // closed with the main window, not yet deleted
    delete s.mainWindow;  // its buttons and timer with it
    s.mainWindow = nullptr;
    clockTimer = nullptr;
    delete s.activeCursor;
    delete s.textLineCursor;
    s.activeCursor = s.textLineCursor = nullptr;
    closeSongMemory();
    showArrowCursor();
}

int runWindowProgram(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("cantorelle");
    QApplication::setApplicationDisplayName("Cantorelle");
    // The desktop entry's name, so that the desktop matches the window to it.
    QGuiApplication::setDesktopFileName("org.cantorelle.Cantorelle");
    QApplication::setQuitOnLastWindowClosed(false);
    appState.appInstance = &application;
    installMessageBoxHandler();

    appState.tempDir = makePrivateTempDir();
    if (appState.tempDir.empty()) {
        showMessage(startWindowProgram());
        return 1;
    }
    // One program at a time: a second start ends at once.
    QLockFile instanceLock(QString::fromStdString(appState.tempDir) + kWindowClassName + ".lock");
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0)) {
        // The program runs already: it takes the song, if there is one, and
        // comes to the front.
        const std::string song = argc >= 2 ? absoluteSongPath(argv[1]) : std::string();
        if (!handSongOver(song)) {
            std::fprintf(stderr, "cantorelle: the running Cantorelle did not answer within %d seconds%s\n",
                         int(kHandOffWait.count() / 1000),
                         song.empty() ? "" : ("; " + song + " was not opened").c_str());
            return 1;
        }
        return 0;
    }

    catchEndSignals(&application);
    acceptHandedSongs(&application);
    startMediaControls(&application);
    const std::string failure = startWindowProgram();
    if (!failure.empty()) {
        showMessage(failure);
        shutDown();
        return 1;
    }
    if (argc >= 2) {
        const std::string song = absoluteSongPath(argv[1]);
        QTimer::singleShot(0, &application, [song] { openGivenSong(song); });
    }
    application.exec();
    shutDown();
    return 0;
}
