#include "jobs/DecodeCompletion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <chrono>
#include <thread>

#include "core/AppState.h"
#include "core/Messages.h"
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
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->barFrame()->fillBar(width - 2);
}

int barWidth()
{
    ProgressDialog* dialog = currentProgressDialog();
    return dialog ? dialog->barFrame()->width() : 0;
}

void endLoadDialog()
{
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->endDialog();
    appState.loadingSong = false;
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

void detectSongTempo()
{
    AppState& s = appState;
    const int width = barWidth();
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->jobText()->setText(kTextDetectingTempo);
    barTo(width / 2);

    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);

    const std::string pristine = pristineOriginalPath();
    const char* arguments[] = {"soundstretch", s.originalWave.c_str(), pristine.c_str(), "-bpm"};
    barTo(width - 30);
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->repaint();
    runStretchCommand(4, arguments, 1, s.songBpm);
    const std::string_view failure = stretchFailureText();
    if (!failure.empty()) {
        // No usable track: the load gives no song rather than one that
        // could never be transposed.
        s.jobFailed = true;
        endLoadDialog();
        showMessage(std::string(kTitleProcessFailed) + "\n\n" + s.songPath + "\n" + std::string(failure),
                    s.songName);
        return;
    }
    s.targetBpm = sourceBpm;
    s.songBpm = sourceBpm;

    barTo(width);
    std::this_thread::sleep_for(kEndWait);
    endLoadDialog();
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
