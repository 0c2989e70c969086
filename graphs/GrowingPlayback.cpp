/*
 * Plays a WAV file that may still be growing, by feeding its frames to the playback graph in small
 * timestamped buffers. buildGrowingPlayback hands buildFedPlayback two callbacks that share one
 * TrackRead: one pulls the next buffer, the other moves the read position on a seek. How far a
 * read may go comes from the file's size while the decode runs, and from the track's final length
 * afterwards. The track's format must have been read before the build, because frame size and rate
 * come from it. A weak pointer remembers the track last built, so that later length changes reach
 * the graph only while it still plays that track.
 */
#include "graphs/GrowingPlayback.h"

#include <gst/app/gstappsrc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/StreamProperties.h"

namespace {

// Frames handed over at a time: about 23 ms at 44.1 kHz, as the live stage.
constexpr size_t kChunkFrames = 1024;
constexpr const char* kSourceName = "growing track";

// Builds the value from the last byte down, so the lowest address ends up least significant: 44 AC
// 00 00 (hex) gives 0xAC44, 44100. Width may be at most 4.
uint32_t readLe(const uint8_t* bytes, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The scaling uses a wide intermediate product, so a large frame number times a billion does not
// overflow. It rounds down: frame 1024 at 44100 Hz is 23219954 ns. The rate must not be zero.
GstClockTime timeOfFrame(uint64_t frame, uint32_t rate)
{
    return gst_util_uint64_scale(frame, GST_SECOND, rate);
}

// What the graph's source reads from: the track and where the next read
// starts. Used under the fed source's lock only.
struct TrackRead {
    std::shared_ptr<GrowingTrack> track;
    std::FILE* file = nullptr;
    uint64_t nextFrame = 0;

    explicit TrackRead(std::shared_ptr<GrowingTrack> grown) : track(std::move(grown)) {}
    // Not copyable, since two copies would both close the same file.
    TrackRead(const TrackRead&) = delete;
    TrackRead& operator=(const TrackRead&) = delete;
    ~TrackRead()
    {
        if (file)
            std::fclose(file);
    }

    // The next frames when they are written; the end once the whole track
    // has been handed over.
    GstBuffer* next(bool& ended)
    {
        // Read before the frame count: finish() stores the length first and the flag second, so a
        // true flag guarantees the final length. Asked the other way round, an old count could be
        // paired with a new flag and cut off the song's last frames.
        const bool over = track->finished();
        const uint64_t written = over ? track->lengthFrames() : track->writtenFrames();
        // Also true when a seek went past the written part; the subtraction below therefore cannot
        // wrap.
        if (nextFrame >= written) {
            ended = over;
            return nullptr;  // else the decode has not come so far yet
        }
        if (!file && !(file = std::fopen(track->path().c_str(), "rb")))
            return nullptr;
        const uint64_t frameBytes = track->frameBytes();
        const size_t frames = size_t(std::min<uint64_t>(kChunkFrames, written - nextFrame));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * frameBytes, nullptr);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (buffer)
                gst_buffer_unref(buffer);
            return nullptr;
        }
        size_t got = 0;
        // Positions the file anew on each call because a seek may have changed nextFrame. Stereo
        // frame 1000 starts at byte 44 + 4000 = 4044. The division drops a half-written frame:
        // 4094 bytes count as 1023 frames.
        if (std::fseek(file, long(kGrowingTrackHeaderBytes + nextFrame * frameBytes), SEEK_SET) == 0)
            got = std::fread(map.data, 1, frames * frameBytes, file) / frameBytes;
        gst_buffer_unmap(buffer, &map);
        if (got == 0) {
            gst_buffer_unref(buffer);
            std::clearerr(file);
            return nullptr;
        }
        gst_buffer_set_size(buffer, gssize(got * frameBytes));
        GST_BUFFER_PTS(buffer) = timeOfFrame(nextFrame, track->sampleRate());
        // The difference of two rounded times, not a rounded length, so each buffer ends exactly
        // where the following one starts and rounding never adds up.
        GST_BUFFER_DURATION(buffer) = timeOfFrame(nextFrame + got, track->sampleRate()) - GST_BUFFER_PTS(buffer);
        nextFrame += got;
        return buffer;
    }
};

// Reference time counts units of 100 ns: 44100 frames at 44100 Hz give 10000000. A rate of zero,
// before the format is known, gives 0.
ReferenceTime referenceTimeOf(uint64_t frames, uint32_t rate)
{
    return rate ? ReferenceTime(timeOfFrame(frames, rate) / 100) : 0;
}

// The track the graph was last built for, and the track still decoding;
// the user-interface thread's.
std::weak_ptr<GrowingTrack> trackPlayed;
std::shared_ptr<GrowingTrack> stillDecoding;

// The name lookup tells whether the graph still holds this kind of source; a graph rebuilt with a
// differently named one gives null even if the track is alive.
ElementRef growingSource()
{
    if (!appState.originalGraph || trackPlayed.expired())
        return nullptr;
    return ElementRef(gst_bin_get_by_name(GST_BIN(appState.originalGraph), kSourceName));
}

}  // namespace

bool GrowingTrack::readFormat()
{
    if (sampleRate_.load() != 0)
        return true;
    uint8_t header[kGrowingTrackHeaderBytes];
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "rb"), std::fclose);
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0)
        return false;
    const uint32_t format = readLe(header + 20, 2), channels = readLe(header + 22, 2);
    const uint32_t rate = readLe(header + 24, 4), bits = readLe(header + 34, 2);
    if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0)
        return false;
    // The rate is stored last because a nonzero rate marks the format as read: a thread that sees
    // it also sees the channel count.
    channels_.store(int(channels));
    sampleRate_.store(rate);
    return true;
}

uint64_t GrowingTrack::writtenFrames() const
{
    struct stat status;
    // Before the format is read frameBytes() is 0, so this check also prevents a division by zero;
    // the size check keeps the subtraction from wrapping.
    if (frameBytes() == 0 || stat(path_.c_str(), &status) != 0 || uint64_t(status.st_size) < kGrowingTrackHeaderBytes)
        return 0;
    return (uint64_t(status.st_size) - kGrowingTrackHeaderBytes) / frameBytes();
}

int buildGrowingPlayback(std::shared_ptr<GrowingTrack> track, ReferenceTime start)
{
    GstElement* graph = appState.originalGraph;
    if (!graph)
        return kGstNoGraph;
    // Forgotten first and set again only after success, so a failed build leaves no track that
    // counts as played.
    trackPlayed.reset();
    const uint32_t rate = track->sampleRate();
    const ReferenceTime length = referenceTimeOf(track->lengthFrames(), rate);
    auto read = std::make_shared<TrackRead>(track);
    FedSource fed;
    fed.next = [read](bool& ended) { return read->next(ended); };
    fed.seek = [read](uint64_t positionNs) {
        // Only moves the read position, rounding down: 500 ms at 44100 Hz is frame 22050. Whether
        // that frame is written yet is decided by the next read.
        read->nextFrame = gst_util_uint64_scale(positionNs, read->track->sampleRate(), GST_SECOND);
        return true;
    };
    if (const int built = buildFedPlayback(graph, kSourceName, rate, track->channels(), uint64_t(length) * 100,
                                           std::move(fed));
        built != kGraphOk)
        return built;
    trackPlayed = track;
    keepOriginalPlace(start, length);
    appState.songSeconds = songSecondsOf(length);
    return kGraphOk;
}

void setGrowingPlaybackLength(uint64_t frames)
{
    const std::shared_ptr<GrowingTrack> track = trackPlayed.lock();
    ElementRef source = growingSource();
    if (!track || !source)
        return;
    const ReferenceTime length = referenceTimeOf(frames, track->sampleRate());
    setFedPlaybackLength(appState.originalGraph, kSourceName, uint64_t(length) * 100);
    keepOriginalLength(length);
    appState.songSeconds = songSecondsOf(length);
}

bool playsGrowingTrack()
{
    return growingSource() != nullptr;
}

std::shared_ptr<GrowingTrack> trackStillDecoding()
{
    return stillDecoding;
}

void setTrackStillDecoding(std::shared_ptr<GrowingTrack> track)
{
    stillDecoding = std::move(track);
}
