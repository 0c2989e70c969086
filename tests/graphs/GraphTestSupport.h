// Helpers for the media graph tests: fixtures made with GStreamer, bounded
// pipeline runs, a recorder for showMessage, and a test base that gives each
// test the program's start-up graphs in a private temporary folder.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphEventWaiter.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

// Every wait of the graph tests is bounded by this.
inline constexpr std::chrono::seconds kGraphTestTimeout{60};

// Runs a gst-launch style pipeline description to its end of stream, at most
// `timeout`. Returns "" on end of stream, else what went wrong (the error
// message, or "timeout").
std::string runPipelineToEos(const std::string& description, std::chrono::seconds timeout = kGraphTestTimeout);

// Encodes 16-bit PCM to an MP3 file with lamemp3enc: constant bit rate at
// `kbps`, or variable bit rate (quality 4) when vbr is set. Returns "" or what
// went wrong.
std::string writeMp3(const std::string& mp3Path, const PcmAudio& audio, bool vbr, int kbps = 128);

// Decodes any audio file with a plain GStreamer pipeline (decodebin) to 16-bit
// PCM, for checking what the program wrote.
PcmAudio decodeWithGStreamer(const std::string& path);

// A WAV file laid out byte by byte: a sine tone at half scale on every
// channel, in any raw encoding the program meets. formatTag 1 is PCM (8 bits
// unsigned, 16, 24 or 32 bits signed), 3 is float (32 or 64 bits);
// `extensible` wraps the format in the 0xFFFE header with that sub-format.
struct WavFixture {
    uint16_t formatTag = 1;
    int channels = 1;
    int bits = 16;
    int rate = 44100;
    size_t frames = 44100;
    bool extensible = false;
    double frequency = 440.0;
};
std::vector<uint8_t> makeWavBytes(const WavFixture& fixture);

// Where makeWavBytes puts the data chunk's size field (to make it lie).
size_t wavDataSizeOffset(const WavFixture& fixture);

// Where the playback graph's track stands now (100-ns units), -1 when it
// cannot tell.
int64_t playingPlace();

// Records every showMessage call (text, caption) while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<std::pair<std::string, std::string>>& messages() const { return *messages_; }
    std::vector<std::string> texts() const;

private:
    std::shared_ptr<std::vector<std::pair<std::string, std::string>>> messages_;
    MessageHandler previous_;
};

// What a decode and its wait gave.
struct DecodeRun {
    int result = 0;
    bool started = false;     // loadingSong set by decodeSong
    bool eventSeen = false;   // a current GraphEventMessage 1235 arrived
    GraphEvents events;       // what draining the graph gave then
};

// The base of the graph tests: a fresh appState with tempDir and dataDir in a
// private folder, songName "song", the start-up graphs, and a message
// recorder. TearDown releases the graphs.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // decodeSong(songPath) as a load does it (loadingSong cleared first so
    // that "started" can be told), then waits for the decode graph's event,
    // drains the graph, stops and empties it.
    DecodeRun decodeAndWait(const std::string& songPath);

    TempFolder folder;
    std::unique_ptr<MessageRecorder> recorder;
};
