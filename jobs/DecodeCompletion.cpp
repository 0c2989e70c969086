#include "jobs/DecodeCompletion.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "jobs/JobRunner.h"
#include "stretch/PitchTempo.h"
#include "stretch/StretchCommand.h"
#include "stretch/TuningMeter.h"
#include "stretch/WaveFile.h"

namespace {

constexpr auto kEndWait = std::chrono::milliseconds(500);

// Graph events on their way to the user-interface thread: each waits here,
// in order, under a lock of the program's own, and a bare event of this type
// posted to the window says that one is waiting. The lock, not the window
// system's event queue, is what hands the event over.
QEvent::Type graphEventType()
{
    static const QEvent::Type registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}
std::mutex waitingEventsMutex;
std::deque<GraphEventMessage> waitingEvents;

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

// What a job thread found measuring a song's track: its tempo and its
// tuning, or why it could not (in the stretch command's words);
// `interrupted` when the decode it read from stopped before the song's end.
struct Measured {
    std::string failure;
    float bpm = 0.0f;
    TuningReading tuning;
    bool interrupted = false;
    bool sound = false;  // a sample other than zero was measured
};

// The load whose tempo is measured while it decodes: whether its decode has
// ended, and what the measuring found once that is done.
struct MeasuringWhileDecoding {
    uint64_t serial = 0;
    bool decodeEnded = false;
    std::optional<Measured> measured;
};
MeasuringWhileDecoding whileDecoding;

// The untouched copy of a finished track: the same file under a second name
// (a hard link), since the track is never written in place once finished:
// every change writes a new file and renames it over the track, which
// leaves the copy as it was. False where the file system has no links.
bool linkUntouchedCopy(const std::string& track, const std::string& copy)
{
    std::remove(copy.c_str());
    return link(track.c_str(), copy.c_str()) == 0;
}

// Job thread: measures the finished track file `track` and makes its
// untouched copy, a link or, without links, a WAV file of its frames.
Measured measureTrackFile(const std::string& track, const std::string& copy, const std::atomic<bool>& stop)
{
    Measured measured;
    try {
        WaveReader reader(track);
        std::optional<WaveWriter> writer;
        if (!linkUntouchedCopy(track, copy))
            writer.emplace(copy, reader.sampleRate(), reader.bitsPerSample(), reader.channelCount());
        TuningMeter tuning(reader.sampleRate(), reader.channelCount());
        const WaveBlockSink eachBlock = [&writer, &tuning](const uint8_t* bytes, size_t count) {
            tuning.put(bytes, count);
            if (writer)
                writer->writeBytes(bytes, count);
        };
        measured.bpm = measureWaveTempo(reader, track, eachBlock, &stop, &measured.sound);
        measured.tuning = tuning.reading();
        if (writer)
            writer->close();
    } catch (const std::exception& error) {
        measured.failure = std::string(error.what()) + "\n";
    }
    return measured;
}

// Job thread: measures the frames of a song as its decode passes them on.
Measured measureDecodedSamples(DecodedSamples& samples, const std::string& track)
{
    Measured measured;
    try {
        std::optional<TempoMeter> meter;
        std::optional<TuningMeter> tuning;
        std::vector<uint8_t> piece;
        SampleFormat format;
        while (samples.next(piece, format)) {
            if (!meter) {
                meter.emplace(track, format.sampleRate, format.bitsPerSample, format.channels);
                tuning.emplace(format.sampleRate, format.channels);
            }
            meter->put(piece.data(), piece.size());
            tuning->put(piece.data(), piece.size());
        }
        measured.interrupted = !samples.complete();
        if (!measured.interrupted) {
            if (!meter)
                meter.emplace(track, format.sampleRate, format.bitsPerSample, format.channels);  // no frame
            measured.bpm = meter->bpm();
            measured.sound = meter->heardSound();
            if (tuning)
                measured.tuning = tuning->reading();
        }
    } catch (const std::exception& error) {
        measured.failure = std::string(error.what()) + "\n";
    }
    samples.stopReading();  // the decode never waits for this thread again
    return measured;
}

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

// Back from the measuring, on the user-interface thread: the tempo, the
// tuning and the untouched copy become the load's, the bar fills, and the
// dialog ends half a second later; a load that has ended meanwhile
// (cancelled) drops the copy.
void finishTempoDetection(uint64_t serial, const std::string& copy, const Measured& measured)
{
    AppState& s = appState;
    if (measuringSerial == serial)
        measuringSerial = 0;
    // No usable track: the load gives no song rather than one that could
    // never be transposed. A file that decoded to nothing but silence (noise
    // named like a song gives a few silent frames) is no song either.
    std::string failure = measured.failure;
    std::string message = std::string(kTitleProcessFailed) + "\n\n" + s.songPath + "\n" + failure;
    if (failure.empty() && !measured.sound) {
        failure = kMsgHoldsNoSound;
        message = std::string(kMsgDecodeFailed) + "\n\n" + s.songPath + "\n" + kMsgHoldsNoSound;
    }
    if (!keepLoadWork(serial, copy, failure, pristineOriginalPath(), message))
        return;
    s.targetBpm = measured.bpm;
    s.songBpm = measured.bpm;
    s.songTuningKnown = measured.tuning.known;
    s.songTuningCents = measured.tuning.cents;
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

namespace {

// The steps the dialog shows once the decode has ended: the text, the bar
// half full, the decode graph stopped and emptied, the bar nearly full.
void showTempoDetection()
{
    AppState& s = appState;
    const int width = barWidth();
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->jobText()->setText(kTextDetectingTempo);
    barTo(width / 2);

    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);

    barTo(width - 30);
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->repaint();
}

// The copy's name: written under a name of its own, it takes its place only
// if the load still goes on when it is done, since a load cancelled
// meanwhile may already have given the song before it back its own copy.
std::string measuringCopyPath(uint64_t serial)
{
    return appState.tempDir + kTempMarker + ".measuring-" + std::to_string(serial);
}

// The stop request of the measuring of the load under way; a cancelled load
// sets it (stopLoadWork). User-interface thread.
std::shared_ptr<std::atomic<bool>> measuringStop;

// Measures the finished track on a job thread.
void measureTrack()
{
    const uint64_t serial = currentProgressSerial();
    measuringSerial = serial;
    const std::string track = appState.originalWave;
    const std::string copy = measuringCopyPath(serial);
    auto stop = measuringStop = std::make_shared<std::atomic<bool>>(false);
    runOnJobThread([track, copy, serial, stop]() -> std::function<void()> {
        Measured measured = measureTrackFile(track, copy, *stop);
        return [copy, serial, measured = std::move(measured)] { finishTempoDetection(serial, copy, measured); };
    });
}

// Both the decode and the measuring that ran beside it are done: the
// finished track gets its untouched copy and the load ends. When the
// measuring lost its stream before the song's end while the load goes on,
// or the copy cannot be a link, the finished track is measured and copied
// on a job thread instead.
void finishMeasuringWhileDecoding()
{
    const MeasuringWhileDecoding done = std::exchange(whileDecoding, {});
    const std::string copy = measuringCopyPath(done.serial);
    const bool loadGoesOn = done.serial == currentProgressSerial() && appState.loadingSong;
    if (loadGoesOn && done.measured->failure.empty() &&
        (done.measured->interrupted || !linkUntouchedCopy(appState.originalWave, copy))) {
        measureTrack();
        return;
    }
    finishTempoDetection(done.serial, copy, *done.measured);
}

// Back from the measuring beside the decode, on the user-interface thread.
void measuredWhileDecoding(uint64_t serial, const std::string& copy, const Measured& measured)
{
    if (whileDecoding.serial != serial) {
        std::remove(copy.c_str());  // a load long gone
        return;
    }
    whileDecoding.measured = measured;
    // A load that has ended without its decode's end (cancelled, failed)
    // drops the copy now.
    if (whileDecoding.decodeEnded || serial != currentProgressSerial() || !appState.loadingSong)
        finishMeasuringWhileDecoding();
}

}  // namespace

void stopLoadWork()
{
    if (measuringStop)
        measuringStop->store(true);
}

void measureTempoWhileDecoding(std::shared_ptr<DecodedSamples> samples)
{
    const uint64_t serial = currentProgressSerial();
    const std::string copy = measuringCopyPath(serial);
    whileDecoding = MeasuringWhileDecoding{serial, false, std::nullopt};
    measuringSerial = serial;
    const std::string track = appState.originalWave;
    runOnJobThread([samples = std::move(samples), track, copy, serial]() -> std::function<void()> {
        Measured measured = measureDecodedSamples(*samples, track);
        return [copy, serial, measured = std::move(measured)] { measuredWhileDecoding(serial, copy, measured); };
    });
}

void detectSongTempo()
{
    const uint64_t serial = currentProgressSerial();
    if (whileDecoding.serial != 0 && whileDecoding.serial == serial) {
        // Measured beside the decode: done once that measuring is.
        if (whileDecoding.decodeEnded)
            return;
        whileDecoding.decodeEnded = true;
        showTempoDetection();
        if (whileDecoding.measured)
            finishMeasuringWhileDecoding();
        return;
    }
    if (measuringSerial == serial)
        return;  // already under way for this load
    showTempoDetection();
    measureTrack();
}

void installGraphEventBridge(QObject* window)
{
    {
        std::lock_guard<std::mutex> lock(waitingEventsMutex);
        waitingEvents.clear();  // for a window that has gone
    }
    if (!window) {
        setGraphEventSink({});
        return;
    }
    // Runs on a GStreamer streaming thread: queuing and posting is all it does.
    setGraphEventSink([window](GraphEventMessage message) {
        {
            std::lock_guard<std::mutex> lock(waitingEventsMutex);
            waitingEvents.push_back(std::move(message));
        }
        QCoreApplication::postEvent(window, new QEvent(graphEventType()));
    });
}

bool deliverGraphEvent(QEvent* event)
{
    if (event->type() != graphEventType())
        return false;
    // Every event waiting now, in order; the bare events posted for the
    // later ones then find none.
    std::deque<GraphEventMessage> arrived;
    {
        std::lock_guard<std::mutex> lock(waitingEventsMutex);
        arrived.swap(waitingEvents);
    }
    for (const GraphEventMessage& message : arrived) {
        if (isCurrentGraphEvent(message))
            onGraphEvent(message.instance);
    }
    return true;
}
