#include "jobs/GrowingTrackMeasure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <vector>

#include "graphs/GrowingPlayback.h"
#include "stretch/StretchCommand.h"

namespace {

constexpr uint64_t kHeaderBytes = kGrowingTrackHeaderBytes;
constexpr uint64_t kBlockFrames = 16384;
// How long the reader waits at the written end before it looks again: short
// beside how fast the decode writes, long beside a look at the file's size.
constexpr std::chrono::milliseconds kWaitAtTheEnd{5};

// While the decode goes on, the meters' thread yields to it: on a busy
// machine the decode keeps its speed, and the meters, which are slower,
// catch up once it is over. The thread takes its priority back then where
// the system lets it (without privilege Linux lets no thread raise its
// priority again: it then measures the rest at the low one).
class YieldToTheDecode {
public:
    YieldToTheDecode()
    {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, id_);
        if (errno == 0 && now < kLowest) {
            before_ = now;
            lowered_ = setpriority(PRIO_PROCESS, id_, kLowest) == 0;
        }
    }
    ~YieldToTheDecode() { end(); }
    YieldToTheDecode(const YieldToTheDecode&) = delete;
    YieldToTheDecode& operator=(const YieldToTheDecode&) = delete;

    void end()
    {
        if (lowered_)
            setpriority(PRIO_PROCESS, id_, before_);
        lowered_ = false;
    }

private:
    static constexpr int kLowest = 19;
    const id_t id_ = id_t(gettid());  // this thread alone, not the whole program
    int before_ = 0;
    bool lowered_ = false;
};

// The track file, open for reading as long as the reader lives.
class TrackFile {
public:
    explicit TrackFile(const std::string& path) : path_(path) {}
    ~TrackFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    // Whether the file is open: the decode graph may not have made it yet.
    bool open()
    {
        if (fd_ < 0)
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        return fd_ >= 0;
    }

    uint64_t size() const
    {
        struct stat status;
        return fstat(fd_, &status) == 0 && status.st_size > 0 ? uint64_t(status.st_size) : 0;
    }

    // Up to `count` bytes from `offset`; how many were read.
    size_t read(uint64_t offset, uint8_t* bytes, size_t count) const
    {
        const ssize_t got = pread(fd_, bytes, count, off_t(offset));
        return got > 0 ? size_t(got) : 0;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The meters of a track whose header is all there.
struct Meters {
    std::optional<TempoMeter> tempo;
    std::optional<TuningMeter> tuning;
    uint64_t frameBytes = 0;  // 0 until the header has been read
};

// Sets the meters up for the track's frames once its header is all written
// (the header the decode writes, as the playback of the growing track reads
// it).
void startMeters(GrowingTrack& track, Meters& meters)
{
    if (!track.readFormat())
        return;
    meters.tempo.emplace(track.path(), track.sampleRate(), 16, track.channels());
    meters.tuning.emplace(track.sampleRate(), track.channels());
    meters.frameBytes = track.frameBytes();
}

}  // namespace

void TrackGrowth::decodeOver(uint64_t frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    news_.over = true;
    news_.frames = frames;
    changed_.notify_all();
}

void TrackGrowth::giveUp()
{
    std::lock_guard<std::mutex> lock(mutex_);
    news_.givenUp = true;
    changed_.notify_all();
}

TrackGrowth::News TrackGrowth::now()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return news_;
}

TrackGrowth::News TrackGrowth::waitFor(std::chrono::microseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return news_.over || news_.givenUp; });
    return news_;
}

TrackMeasures measureGrowingTrack(const std::string& track, TrackGrowth& growth)
{
    TrackMeasures measured;
    try {
        YieldToTheDecode yielding;
        TrackFile file(track);
        GrowingTrack format(track);
        Meters meters;
        std::vector<uint8_t> block;
        uint64_t framesRead = 0;
        TrackGrowth::News news = growth.now();
        for (;;) {
            if (news.givenUp) {
                measured.interrupted = true;
                return measured;
            }
            if (news.over)
                yielding.end();
            if (meters.frameBytes == 0 && file.open())
                startMeters(format, meters);
            bool readSome = false;
            if (meters.frameBytes > 0) {
                // As far as it is written, in whole frames; once the decode
                // is over, to the track's last frame.
                uint64_t written = (std::max(file.size(), kHeaderBytes) - kHeaderBytes) / meters.frameBytes;
                if (news.over)
                    written = std::min(written, news.frames);
                block.resize(kBlockFrames * meters.frameBytes);
                while (framesRead < written) {
                    const uint64_t want = std::min(kBlockFrames, written - framesRead) * meters.frameBytes;
                    const uint64_t got =
                        file.read(kHeaderBytes + framesRead * meters.frameBytes, block.data(), size_t(want));
                    const uint64_t whole = got / meters.frameBytes * meters.frameBytes;
                    if (whole == 0)
                        break;
                    const auto began = std::chrono::steady_clock::now();
                    meters.tempo->put(block.data(), size_t(whole));
                    meters.tuning->put(block.data(), size_t(whole));
                    framesRead += whole / meters.frameBytes;
                    readSome = true;
                    // While the decode goes on, a rest as long as the work.
                    const TrackGrowth::News later =
                        news.over ? growth.now()
                                  : growth.waitFor(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - began));
                    if (later.givenUp) {
                        measured.interrupted = true;
                        return measured;
                    }
                }
            }
            if (news.over)
                break;  // the last round read what the finished track holds
            news = readSome ? growth.now() : growth.waitFor(kWaitAtTheEnd);
        }
        if (meters.tempo) {
            measured.bpm = meters.tempo->bpm();
            measured.sound = meters.tempo->heardSound();
            measured.tuning = meters.tuning->reading();
        }
    } catch (const std::exception& error) {
        measured.failure = std::string(error.what()) + "\n";
    }
    return measured;
}
