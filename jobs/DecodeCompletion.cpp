#include "jobs/DecodeCompletion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "jobs/JobRunner.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr auto kEndWait = std::chrono::milliseconds(500);

// The posted form of a graph event.
class GraphQEvent : public QEvent {
public:
    static QEvent::Type type()
    {
        static const QEvent::Type registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit GraphQEvent(GraphEventMessage message) : QEvent(type()), message_(std::move(message)) {}
    const GraphEventMessage& message() const { return message_; }

private:
    GraphEventMessage message_;
};

// Bar steps of the tempo detection: a fill to n pixels of the bar frame's
// width W.
void barTo(int width)
{
    if (ProgressDialog* dialog = currentProgressDialog()) {
        dialog->barFrame()->fillBar(width - 2);
        appState.progressPosition = width;  // the dialog's timer creeps on from here
    }
}

int barWidth()
{
    ProgressDialog* dialog = currentProgressDialog();
    return dialog ? dialog->barFrame()->width() : 0;
}

// The serial of the load's dialog while its tempo is measured; 0 else.
uint64_t measuringSerial = 0;

void endLoadDialog()
{
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->endDialog();
    appState.loadingSong = false;
}

// Back from a load's work on a job thread, on the user-interface thread:
// the file it wrote under a name of its own takes the place `target` names
// when the load (of dialog `serial`) still goes on and the work succeeded.
// A load cancelled meanwhile drops the file; a failed work also ends the
// load, telling `message`. True when the load goes on.
bool keepLoadWork(uint64_t serial, const std::string& file, const std::string& failure, const std::string& target,
                  const std::string& message)
{
    AppState& s = appState;
    if (serial != currentProgressSerial() || !s.loadingSong) {
        std::remove(file.c_str());
        return false;
    }
    if (!failure.empty()) {
        std::remove(file.c_str());
        s.jobFailed = true;
        endLoadDialog();
        showMessage(message, s.songName);
        return false;
    }
    std::rename(file.c_str(), target.c_str());
    return true;
}

// Back from the measuring, on the user-interface thread: the tempo and
// the untouched copy become the load's, the bar fills, and the dialog ends
// half a second later; a load that has ended meanwhile (cancelled) drops
// the copy.
void finishTempoDetection(uint64_t serial, const std::string& copy, const std::string& failure, float bpm)
{
    AppState& s = appState;
    measuringSerial = 0;
    // No usable track: the load gives no song rather than one that could
    // never be transposed.
    if (!keepLoadWork(serial, copy, failure, pristineOriginalPath(),
                      std::string(kTitleProcessFailed) + "\n\n" + s.songPath + "\n" + failure))
        return;
    s.targetBpm = bpm;
    s.songBpm = bpm;
    barTo(barWidth());
    // The full bar stays in sight a moment; the window goes on meanwhile.
    if (ProgressDialog* dialog = currentProgressDialog()) {
        QTimer::singleShot(kEndWait, dialog, [serial] {
            if (serial == currentProgressSerial())
                endLoadDialog();
        });
    } else {
        endLoadDialog();
    }
}

// A decode that ended in an error: the song cannot be used.
void failDecodedLoad(const std::string& reason)
{
    AppState& s = appState;
    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);
    s.jobFailed = true;
    endLoadDialog();
    showMessage(std::string(kMsgDecodeFailed) + "\n\n" + s.songPath + "\n" + reason, s.songName);
}

}  // namespace

std::string pristineOriginalPath()
{
    return appState.tempDir + "trans1_qztemp.wav";
}

void onGraphEvent(long instance)
{
    GstElement* graph = graphForInstance(instance);
    GraphEvents events;
    if (graph)
        events = drainGraphEvents(graph);
    const bool forced = instance == kForcedCompletionInstance;
    if (!forced && !events.complete && !events.userAbort && !events.error)
        return;
    if (!appState.loadingSong)
        return;
    if (events.error && !forced) {
        failDecodedLoad(events.errorText);
        return;
    }
    detectSongTempo();
}

void copyWavSong()
{
    AppState& s = appState;
    // Copied under a name of its own, put in place only if the load still
    // goes on when it is done (keepLoadWork).
    const uint64_t serial = currentProgressSerial();
    const std::string song = s.songPath;
    const std::string copy = s.tempDir + kTempMarker + ".copying-" + std::to_string(serial);
    runOnJobThread([song, copy, serial]() -> std::function<void()> {
        std::string failure = copyFileChecked(song, copy);
        return [song, copy, serial, failure = std::move(failure)] {
            if (keepLoadWork(serial, copy, failure, appState.originalWave,
                             kMsgCannotCopySong + ('"' + song + '"') + kMsgToTempFolder + ": " + failure))
                detectSongTempo();
        };
    });
}

void detectSongTempo()
{
    AppState& s = appState;
    if (measuringSerial != 0)
        return;  // already under way for this load
    const int width = barWidth();
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->jobText()->setText(kTextDetectingTempo);
    barTo(width / 2);

    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);

    barTo(width - 30);
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->repaint();
    // The copy is written under a name of its own and takes its place only
    // if the load still goes on when it is done: a load cancelled meanwhile
    // may already have given the song before it back its own copy.
    const uint64_t serial = currentProgressSerial();
    measuringSerial = serial;
    const std::string track = s.originalWave;
    const std::string copy = s.tempDir + kTempMarker + ".measuring-" + std::to_string(serial);
    runOnJobThread([track, copy, serial]() -> std::function<void()> {
        const char* arguments[] = {"soundstretch", track.c_str(), copy.c_str(), "-bpm"};
        runStretchCommand(4, arguments, 1, 0.0f);
        std::string failure(stretchFailureText());
        const float bpm = sourceBpm;
        return [copy, serial, failure = std::move(failure), bpm] { finishTempoDetection(serial, copy, failure, bpm); };
    });
}

void installGraphEventBridge(QObject* window)
{
    if (!window) {
        setGraphEventSink({});
        return;
    }
    // Runs on a GStreamer streaming thread: posting is all it does.
    setGraphEventSink([window](GraphEventMessage message) {
        QCoreApplication::postEvent(window, new GraphQEvent(std::move(message)));
    });
}

bool deliverGraphEvent(QEvent* event)
{
    if (event->type() != GraphQEvent::type())
        return false;
    const GraphEventMessage& message = static_cast<GraphQEvent*>(event)->message();
    if (isCurrentGraphEvent(message))
        onGraphEvent(message.instance);
    return true;
}
