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
#include "graphs/SongDecoding.h"
#include "graphs/TrackPlayback.h"
#include "jobs/GrowingTrackMeasure.h"
#include "jobs/JobRunner.h"
#include "stretch/PitchTempo.h"
#include "stretch/StretchCommand.h"
#include "stretch/TuningMeter.h"
#include "stretch/WaveFile.h"

namespace {

constexpr size_t kTrackHeaderBytes = 44;  // the track's canonical PCM header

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

// The serial of the load under way (0: none), and of the load whose tempo
// is measured now.
uint64_t loadSerial = 0;
uint64_t lastLoadSerial = 0;
uint64_t measuringSerial = 0;

// Job threads that work for a load: the next load stops them, so that they
// keep neither it nor the song's playback waiting.
int loadThreads = 0;

// What ends a load, given by the window: whether it gave a song.
std::function<void(bool)> loadEndedHook;

// The length the song file declares, taken before the decode graph goes;
// how long the decoded track is, and where the song ends early (-1: it does
// not).
ReferenceTime declaredLength = 0;
int32_t endsEarlySeconds = -1;

// A load's work on a job thread, counted as the load's.
void runLoadWork(std::function<std::function<void()>()> work)
{
    ++loadThreads;
    runOnJobThread([work = std::move(work)]() -> std::function<void()> {
        std::function<void()> completion = work();
        return [completion = std::move(completion)] {
            --loadThreads;
            if (completion)
                completion();
        };
    });
}

// The load whose tempo is measured while it decodes: what its measuring
// learns of the decode, whether the decode has ended, and what the
// measuring found once that is done.
struct MeasuringWhileDecoding {
    uint64_t serial = 0;
    std::shared_ptr<TrackGrowth> growth;
    bool decodeEnded = false;
    std::optional<TrackMeasures> measured;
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
TrackMeasures measureTrackFile(const std::string& track, const std::string& copy, const std::atomic<bool>& stop)
{
    TrackMeasures measured;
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

void endLoad(bool gaveSong)
{
    if (ProgressDialog* dialog = currentProgressDialog())
        dialog->endDialog();
    appState.loadingSong = false;
    loadSerial = 0;
    stopLoadWork();  // a measuring still under way has nothing left to measure for
    if (!gaveSong)
        appState.jobFailed = true;
    if (loadEndedHook)
        loadEndedHook(gaveSong);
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
    if (serial != loadSerial || !s.loadingSong) {
        std::remove(file.c_str());
        return false;
    }
    if (!failure.empty()) {
        std::remove(file.c_str());
        const std::string caption = s.songName;
        endLoad(false);
        showMessage(message, caption);
        return false;
    }
    std::rename(file.c_str(), target.c_str());
    return true;
}

// Back from the measuring, on the user-interface thread: the tempo, the
// tuning and the untouched copy become the load's, the bar fills, and the
// dialog ends half a second later; a load that has ended meanwhile
// (cancelled) drops the copy.
void finishTempoDetection(uint64_t serial, const std::string& copy, const TrackMeasures& measured)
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
    endLoad(true);
}

// A decode that ended in an error: the song cannot be used.
void failDecodedLoad(const std::string& reason)
{
    AppState& s = appState;
    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);
    const std::string caption = s.songName;
    const std::string message = std::string(kMsgDecodeFailed) + "\n\n" + s.songPath + "\n" + reason;
    endLoad(false);
    showMessage(message, caption);
}

}  // namespace

std::string pristineOriginalPath()
{
    return appState.tempDir + "trans1_qztemp.wav";
}

void copyWavSong()
{
    AppState& s = appState;
    // Copied under a name of its own, put in place only if the load still
    // goes on when it is done (keepLoadWork).
    const uint64_t serial = loadSerial;
    const std::string song = s.songPath;
    const std::string copy = s.tempDir + kTempMarker + ".copying-" + std::to_string(serial);
    runLoadWork([song, copy, serial]() -> std::function<void()> {
        std::string failure = copyFileChecked(song, copy);
        return [song, copy, serial, failure = std::move(failure)] {
            if (keepLoadWork(serial, copy, failure, appState.originalWave,
                             kMsgCannotCopySong + ('"' + song + '"') + kMsgToTempFolder + ": " + failure))
                detectSongTempo();
        };
    });
}

namespace {

// What the track file at `path` holds past its header: whole frames, bytes
// per frame and frames per second (all 0 when the header is not there).
struct TrackFileSize {
    uint64_t frames = 0, frameBytes = 0;
    uint32_t rate = 0;
};
TrackFileSize trackFileSize(const std::string& path)
{
    TrackFileSize size;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    uint8_t header[kTrackHeaderBytes];
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return size;
    size.frameBytes = uint64_t(header[22] | header[23] << 8) * 2;
    size.rate = uint32_t(header[24] | header[25] << 8 | header[26] << 16 | uint32_t(header[27]) << 24);
    if (size.frameBytes == 0 || std::fseek(file.get(), 0, SEEK_END) != 0)
        return size;
    const long bytes = std::ftell(file.get());
    if (bytes > long(kTrackHeaderBytes))
        size.frames = (uint64_t(bytes) - kTrackHeaderBytes) / size.frameBytes;
    return size;
}

// A track whose decode broke off has a header without its sizes: they are
// written now, for the frames that are there.
void closeBrokenTrack(const std::string& path, uint64_t frames, uint64_t frameBytes)
{
    const uint64_t dataBytes = std::min<uint64_t>(frames * frameBytes, 0xFFFFFFFFull - 36);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r+b"), std::fclose);
    if (!file)
        return;
    const uint32_t riff = uint32_t(dataBytes + 36), data = uint32_t(dataBytes);
    const uint8_t riffBytes[4] = {uint8_t(riff), uint8_t(riff >> 8), uint8_t(riff >> 16), uint8_t(riff >> 24)};
    const uint8_t dataSizeBytes[4] = {uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16), uint8_t(data >> 24)};
    if (std::fseek(file.get(), 4, SEEK_SET) == 0)
        std::fwrite(riffBytes, 1, 4, file.get());
    if (std::fseek(file.get(), 40, SEEK_SET) == 0)
        std::fwrite(dataSizeBytes, 1, 4, file.get());
}

// The decode has ended (`broken`: in an error): its graph stops and goes,
// after the length the song file declared was taken from it. A track that
// came out shorter than that, or broke off, ends early: where, is kept for
// the window to say. Returns the frames decoded.
uint64_t endDecodeGraph(bool broken = false)
{
    AppState& s = appState;
    if (ReferenceTime length = 0; decodeDuration(length))
        declaredLength = length;
    stopGraph(s.decodeGraph);
    emptyGraph(s.decodeGraph);
    const TrackFileSize size = trackFileSize(s.originalWave);
    if (size.frames == 0 || size.rate == 0)
        return 0;
    if (broken)
        closeBrokenTrack(s.originalWave, size.frames, size.frameBytes);
    const ReferenceTime decoded = ReferenceTime(size.frames * uint64_t(kReferenceTimePerSecond) / size.rate);
    const ReferenceTime missing = declaredLength - decoded;
    if (broken || (missing > kReferenceTimePerSecond && missing * 50 > declaredLength))
        endsEarlySeconds = int32_t(decoded / kReferenceTimePerSecond);
    return size.frames;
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
    const uint64_t serial = loadSerial;
    measuringSerial = serial;
    const std::string track = appState.originalWave;
    const std::string copy = measuringCopyPath(serial);
    auto stop = measuringStop = std::make_shared<std::atomic<bool>>(false);
    runLoadWork([track, copy, serial, stop]() -> std::function<void()> {
        TrackMeasures measured = measureTrackFile(track, copy, *stop);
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
    const bool loadGoesOn = done.serial == loadSerial && appState.loadingSong;
    if (loadGoesOn && done.measured->failure.empty() &&
        (done.measured->interrupted || !linkUntouchedCopy(appState.originalWave, copy))) {
        measureTrack();
        return;
    }
    finishTempoDetection(done.serial, copy, *done.measured);
}

// Back from the measuring beside the decode, on the user-interface thread.
void measuredWhileDecoding(uint64_t serial, const std::string& copy, const TrackMeasures& measured)
{
    if (whileDecoding.serial != serial) {
        std::remove(copy.c_str());  // a load long gone
        return;
    }
    whileDecoding.measured = measured;
    // A load that has ended without its decode's end (cancelled, failed)
    // drops the copy now.
    if (whileDecoding.decodeEnded || serial != loadSerial || !appState.loadingSong)
        finishMeasuringWhileDecoding();
}

}  // namespace

void stopLoadWork()
{
    if (measuringStop)
        measuringStop->store(true);
    if (whileDecoding.growth)
        whileDecoding.growth->giveUp();
}

void measureTempoWhileDecoding()
{
    const uint64_t serial = loadSerial;
    const std::string copy = measuringCopyPath(serial);
    if (whileDecoding.growth)
        whileDecoding.growth->giveUp();  // a load before this one keeps nothing measuring
    auto growth = std::make_shared<TrackGrowth>();
    whileDecoding = MeasuringWhileDecoding{serial, growth, false, std::nullopt};
    measuringSerial = serial;
    const std::string track = appState.originalWave;
    runLoadWork([growth, track, copy, serial]() -> std::function<void()> {
        TrackMeasures measured = measureGrowingTrack(track, *growth);
        return [copy, serial, measured = std::move(measured)] { measuredWhileDecoding(serial, copy, measured); };
    });
}

void detectSongTempo()
{
    const uint64_t serial = loadSerial;
    if (whileDecoding.serial != 0 && whileDecoding.serial == serial) {
        // Measured beside the decode: done once that measuring is.
        if (whileDecoding.decodeEnded)
            return;
        whileDecoding.decodeEnded = true;
        whileDecoding.growth->decodeOver(endDecodeGraph());
        if (whileDecoding.measured)
            finishMeasuringWhileDecoding();
        return;
    }
    if (measuringSerial == serial)
        return;  // already under way for this load
    endDecodeGraph();
    measureTrack();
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
        // A file that breaks off after some of it was decoded keeps that
        // part as the song; one that gave nothing is no song.
        const bool measuring = loadSerial != 0 && whileDecoding.serial == loadSerial && !whileDecoding.decodeEnded;
        const uint64_t frames = measuring ? endDecodeGraph(true) : 0;
        if (frames == 0) {
            failDecodedLoad(events.errorText);  // its measuring is given up with the load
            return;
        }
        whileDecoding.decodeEnded = true;
        whileDecoding.growth->decodeOver(frames);
        if (whileDecoding.measured)
            finishMeasuringWhileDecoding();
        return;
    }
    detectSongTempo();
}

uint64_t beginSongLoad()
{
    loadSerial = ++lastLoadSerial;
    declaredLength = 0;
    endsEarlySeconds = -1;
    appState.loadingSong = true;
    return loadSerial;
}

void abandonSongLoad()
{
    AppState& s = appState;
    if (s.decodeGraph) {
        stopGraph(s.decodeGraph);
        emptyGraph(s.decodeGraph);
    }
    stopLoadWork();
    s.loadingSong = false;
    loadSerial = 0;
}

void setLoadEndedHook(std::function<void(bool gaveSong)> hook)
{
    loadEndedHook = std::move(hook);
}

int loadThreadsRunning()
{
    return loadThreads;
}

int32_t songEndedEarlyAt()
{
    return endsEarlySeconds;
}

std::string songEndsEarlyText(int32_t seconds)
{
    char text[128];
    std::snprintf(text, sizeof text, "The song ends early, at %d:%02d: the rest of the file cannot be read.",
                  int(seconds / 60), int(seconds % 60));
    return text;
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
