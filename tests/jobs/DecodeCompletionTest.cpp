// The song's meters read its track file while the decode writes it: what
// they find is what they find in the finished file, however the file grows,
// and a load given up stops them at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "jobs/GrowingTrackMeasure.h"
#include "stretch/PitchTempo.h"
#include "stretch/TuningMeter.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr size_t kHeaderBytes = 44;

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a track as the decode does, on a thread of its own: `late` after
// it starts the file is made, its header with sizes 0 comes first, then the
// frames in pieces of `piece` bytes (cutting frames) with `pause` between
// them, and the header with its sizes last. Stops early when `stop` is set.
class TrackWriter {
public:
    TrackWriter(const std::string& path, const std::vector<uint8_t>& finished, size_t piece,
                std::chrono::milliseconds pause, std::chrono::milliseconds late)
        : thread_([=, this] {
              std::this_thread::sleep_for(late);
              std::ofstream out(path, std::ios::binary);
              std::vector<uint8_t> bytes = finished;
              for (size_t at = 0; at < 4 && bytes.size() >= kHeaderBytes; ++at)
                  bytes[4 + at] = bytes[40 + at] = 0;  // the sizes, unknown until the end
              for (size_t at = 0; at < bytes.size() && !stop_; at += piece) {
                  out.write(reinterpret_cast<const char*>(bytes.data() + at),
                            std::streamsize(std::min(piece, bytes.size() - at)));
                  out.flush();
                  std::this_thread::sleep_for(pause);
              }
              out.seekp(0);
              out.write(reinterpret_cast<const char*>(finished.data()), std::streamsize(kHeaderBytes));
          })
    {
    }
    ~TrackWriter() { end(); }
    void end()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void waitUntilWritten()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Growth {
    const char* name;
    size_t piece;
    std::chrono::milliseconds pause;
    std::chrono::milliseconds late;
    bool overBeforeReading;  // a reader far behind the decode
};

TEST(MeasuredWhileDecoding, ATrackReadAsItGrowsMeasuresAsTheFinishedFile)
{
    TempFolder folder;
    const PcmAudio song = makeTunedSong(2, 20.0, 12.0, kRate, 2, 110.0);
    const std::string whole = folder.file("whole.wav");
    writeWav16(whole, song);
    const std::vector<uint8_t> finished = fileBytes(whole);
    const float wholeBpm = measureWaveTempo(whole);
    TuningMeter wholeTuning(kRate, 2);
    wholeTuning.put(finished.data() + kHeaderBytes, finished.size() - kHeaderBytes);
    const TuningReading wholeReading = wholeTuning.reading();
    ASSERT_GT(wholeBpm, 0.0f);
    ASSERT_TRUE(wholeReading.known);

    const Growth growths[] = {
        {"all written and over before the reader starts", finished.size(), 0ms, 0ms, true},
        {"in pieces that cut frames", 4099, 1ms, 0ms, false},
        {"made late, its header in two pieces", 30, 0ms, 50ms, false},
    };
    for (const Growth& growth : growths) {
        const std::string track = folder.file(std::string(growth.name) + ".wav");
        TrackGrowth news;
        TrackWriter writer(track, finished, growth.piece, growth.pause, growth.late);
        if (growth.overBeforeReading) {
            writer.waitUntilWritten();
            news.decodeOver(song.frames());
        }
        auto reading = std::async(std::launch::async, [&] { return measureGrowingTrack(track, news); });
        writer.waitUntilWritten();
        news.decodeOver(song.frames());
        const TrackMeasures measured = reading.get();
        EXPECT_EQ(measured.failure, "") << growth.name;
        EXPECT_FALSE(measured.interrupted) << growth.name;
        EXPECT_TRUE(measured.sound) << growth.name;
        EXPECT_NEAR(measured.bpm, wholeBpm, 0.05) << growth.name;
        EXPECT_EQ(measured.tuning.known, wholeReading.known) << growth.name;
        EXPECT_NEAR(measured.tuning.cents, wholeReading.cents, 0.5) << growth.name;
    }
}

// A load given up while the track still grows: the reader stops at its next
// block (at once but for a busy machine's scheduling), without a reading and
// without a file of its own.
TEST(MeasuredWhileDecoding, ALoadGivenUpStopsTheReaderAtOnce)
{
    TempFolder folder;
    const std::string whole = folder.file("whole.wav");
    writeWav16(whole, makeTone(440.0, 30.0, kRate, 2));
    const std::string track = folder.file("track.wav");
    TrackGrowth news;
    TrackWriter writer(track, fileBytes(whole), 4096, 2ms, 0ms);
    auto reading = std::async(std::launch::async, [&] { return measureGrowingTrack(track, news); });
    std::this_thread::sleep_for(200ms);
    fs::remove(whole);
    news.giveUp();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reading.get().interrupted);
    writer.end();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"track.wav"});
}

// A decode that wrote no track at all: no failure, no sound (the load then
// says the file holds none).
TEST(MeasuredWhileDecoding, ADecodeThatWroteNothingHoldsNoSound)
{
    TempFolder folder;
    TrackGrowth news;
    auto reading =
        std::async(std::launch::async, [&] { return measureGrowingTrack(folder.file("never.wav"), news); });
    std::this_thread::sleep_for(20ms);
    news.decodeOver(0);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    const TrackMeasures measured = reading.get();
    EXPECT_EQ(measured.failure, "");
    EXPECT_FALSE(measured.sound);
    EXPECT_FALSE(measured.interrupted);
}

}  // namespace
