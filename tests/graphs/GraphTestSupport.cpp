/*
 * Builds audio for the graph tests, decodes files for comparison, and puts the program's state in
 * order around each test. MP3 encoding and decoding both pass through a scratch WAV file and
 * runPipelineToEos, where an empty string means success. The WAV builder and the size-field offset
 * take the format chunk's length from the same helper, so they agree on the layout. A test's SetUp
 * fills appState and creates the graphs that decodeAndWait then works on.
 */
#include "tests/graphs/GraphTestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/SongDecoding.h"
#include "graphs/TrackPlayback.h"

std::string runPipelineToEos(const std::string& description, std::chrono::seconds timeout)
{
    if (!initGraphLibrary())
        return "GStreamer cannot be initialised";
    GError* rawError = nullptr;
    // gst_parse_launch can set an error and still return a pipeline, so success is judged by the
    // pipeline and the error only supplies the text.
    ElementRef pipeline = adoptElement(gst_parse_launch(description.c_str(), &rawError));
    GErrorPtr error(rawError);
    if (!pipeline)
        return error ? error->message : "pipeline not made";
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // GStreamer requires an element to be back in the NULL state before its last reference
        // goes, even after a failed start.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return "pipeline refused to play";
    }
    BusRef bus(gst_element_get_bus(pipeline.get()));
    // Blocks until the first end-of-stream or error message and discards other kinds; a null
    // result means the timeout ran out.
    MessageRef message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(std::chrono::nanoseconds(timeout).count()),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    std::string outcome;
    if (!message) {
        outcome = "timeout";
    } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message.get(), &raw, nullptr);
        GErrorPtr streamError(raw);
        outcome = streamError ? streamError->message : "error";
    }
    // End of stream, error and timeout all come through here. Going to NULL also closes the files,
    // so the caller can read or delete them afterwards.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return outcome;
}

std::string writeMp3(const std::string& mp3Path, const PcmAudio& audio, bool vbr, int kbps)
{
    const std::string wavPath = mp3Path + ".source.wav";
    writeWav16(wavPath, audio);
    // kbps has no effect when vbr is set.
    const std::string settings =
        vbr ? "target=quality quality=4" : "target=bitrate cbr=true bitrate=" + std::to_string(kbps);
    std::string outcome = runPipelineToEos("filesrc location=\"" + wavPath + "\" ! wavparse ! audioconvert ! lamemp3enc " +
                                           settings + " ! filesink location=\"" + mp3Path + "\"");
    // Runs after a failed encode too, so the scratch WAV does not outlive the call.
    std::filesystem::remove(wavPath);
    return outcome;
}

PcmAudio decodeWithGStreamer(const std::string& path)
{
    const std::string wavPath = path + ".check.wav";
    std::string outcome = runPipelineToEos("filesrc location=\"" + path +
                                           "\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! "
                                           "filesink location=\"" + wavPath + "\"");
    // A failed decode marks the test as failed but does not stop it; the caller then receives an
    // empty PcmAudio.
    EXPECT_EQ(outcome, "") << "decoding " << path;
    PcmAudio audio = outcome.empty() ? readWav16(wavPath) : PcmAudio{};
    std::filesystem::remove(wavPath);
    return audio;
}

namespace {

size_t formatChunkBytes(const WavFixture& fixture)
{
    return fixture.extensible ? 40 : 16;
}

}  // namespace

size_t wavDataSizeOffset(const WavFixture& fixture)
{
    // Skips the 12-byte RIFF/WAVE header, the 8-byte format chunk header, the format body and the
    // "data" label: 12 + 8 + 16 + 4 = 40 for a plain header, 64 for an extensible one.
    return 12 + 8 + formatChunkBytes(fixture) + 4;
}

std::vector<uint8_t> makeWavBytes(const WavFixture& fixture)
{
    // Rounds up to whole bytes, so 24 bits take 3.
    const int bytesPerSample = (fixture.bits + 7) / 8;
    const uint32_t blockAlign = static_cast<uint32_t>(fixture.channels * bytesPerSample);
    const uint32_t dataBytes = static_cast<uint32_t>(fixture.frames * blockAlign);
    const uint32_t formatBytes = static_cast<uint32_t>(formatChunkBytes(fixture));
    std::vector<uint8_t> out;
    out.reserve(12 + 8 + formatBytes + 8 + dataBytes);
    auto text = [&](const char* label) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(label[i]));
    };
    text("RIFF");
    // The RIFF size counts what follows this field. The default fixture has 44100 * 2 = 88200 data
    // bytes, giving 4 + 8 + 16 + 8 + 88200 = 88236.
    putU32(out, 4 + 8 + formatBytes + 8 + dataBytes);
    text("WAVE");
    text("fmt ");
    putU32(out, formatBytes);
    putU16(out, fixture.extensible ? 0xFFFE : fixture.formatTag);
    putU16(out, static_cast<uint16_t>(fixture.channels));
    putU32(out, static_cast<uint32_t>(fixture.rate));
    putU32(out, static_cast<uint32_t>(fixture.rate) * blockAlign);
    putU16(out, static_cast<uint16_t>(blockAlign));
    putU16(out, static_cast<uint16_t>(fixture.bits));
    if (fixture.extensible) {
        // Size of the extension after this field: 2 bytes of valid bits, 4 of speaker mask and 16
        // of sub-format, which with this field takes the chunk from 16 to 40 bytes.
        putU16(out, 22);
        putU16(out, static_cast<uint16_t>(fixture.bits));
        putU32(out, 0);  // no speaker positions
        const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        putU16(out, fixture.formatTag);
        for (uint8_t byte : guidTail)
            out.push_back(byte);
    }
    text("data");
    putU32(out, dataBytes);
    for (size_t frame = 0; frame < fixture.frames; ++frame) {
        const double value = 0.5 * std::sin(2.0 * M_PI * fixture.frequency * static_cast<double>(frame) / fixture.rate);
        for (int channel = 0; channel < fixture.channels; ++channel) {
            uint64_t bits = 0;
            // Float samples keep their bit pattern through memcpy; a numeric cast to an integer
            // would lose the fraction.
            if (fixture.formatTag == 3 && fixture.bits == 32) {
                const float sample = static_cast<float>(value);
                uint32_t raw;
                std::memcpy(&raw, &sample, 4);
                bits = raw;
            } else if (fixture.formatTag == 3) {
                std::memcpy(&bits, &value, 8);
            } else if (fixture.bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128: a value of 0.5 gives 63.5,
                // rounded to 64 and stored as 192.
                bits = static_cast<uint8_t>(128 + std::lround(value * 127));
            } else {
                // Largest positive sample for the width: 32767 for 16 bits, so a value of 0.5
                // becomes 16384.
                const double scale = std::ldexp(1.0, fixture.bits - 1) - 1;
                // Going through int64_t keeps the two's complement form of negative samples, so
                // the low bytes written below are right for each width.
                bits = static_cast<uint64_t>(static_cast<int64_t>(std::llround(value * scale)));
            }
            for (int byte = 0; byte < bytesPerSample; ++byte)
                out.push_back(static_cast<uint8_t>(bits >> (8 * byte)));
        }
    }
    return out;
}

int64_t playingPlace()
{
    ReferenceTime current = -1, stop = -1;
    return originalPositions(current, stop) ? current : -1;
}

MessageRecorder::MessageRecorder() : messages_(std::make_shared<std::vector<std::pair<std::string, std::string>>>())
{
    // The handler holds its own reference to the list instead of the recorder, so a copy of the
    // handler that outlives the recorder still writes to valid memory.
    auto messages = messages_;
    previous_ = setMessageHandler([messages](const std::string& text, const std::string& caption) {
        messages->emplace_back(text, caption);
    });
}

MessageRecorder::~MessageRecorder()
{
    // Puts back the handler found at construction, so nested recorders must end in reverse order
    // of their creation.
    setMessageHandler(previous_);
}

std::vector<std::string> MessageRecorder::texts() const
{
    std::vector<std::string> texts;
    for (const auto& message : *messages_)
        texts.push_back(message.first);
    return texts;
}

void GraphTest::SetUp()
{
    resetAppState();
    appState.tempDir = folder.path();
    appState.dataDir = folder.file("data/");
    std::filesystem::create_directories(appState.dataDir);
    appState.songName = "song";
    // Installed before the graphs are created, so messages shown during their creation are
    // recorded as well.
    recorder = std::make_unique<MessageRecorder>();
    ASSERT_EQ(createStartupGraphs(), 0);
}

void GraphTest::TearDown()
{
    // The graphs go first, while the recorder still receives whatever their release may show.
    releaseGraphs();
    recorder.reset();
}

DecodeRun GraphTest::decodeAndWait(const std::string& songPath)
{
    DecodeRun run;
    GraphEventWaiter waiter;
    appState.loadingSong = false;
    run.result = decodeSong(songPath);
    run.started = appState.loadingSong;
    const auto deadline = std::chrono::steady_clock::now() + kGraphTestTimeout;
    // A decode that did not start skips the wait. Each wait lasts at most 200 ms, so the deadline
    // is checked even when no event arrives.
    while (run.started && std::chrono::steady_clock::now() < deadline) {
        std::optional<GraphEventMessage> event = waiter.wait(std::chrono::milliseconds(200));
        // Events that are no longer current, or that belong to another graph, must not end the
        // wait for this decode.
        if (!event || !isCurrentGraphEvent(*event) || event->instance != kDecodeGraphInstance)
            continue;
        run.eventSeen = true;
        GraphEvents events = drainGraphEvents(appState.decodeGraph);
        // One decode may need several drains: counts add up, flags stay set once seen, and only
        // the first error's text is kept.
        run.events.count += events.count;
        run.events.complete |= events.complete;
        run.events.userAbort |= events.userAbort;
        if (events.error && !run.events.error) {
            run.events.error = true;
            run.events.errorText = events.errorText;
        }
        if (run.events.complete || run.events.userAbort || run.events.error)
            break;
    }
    // Also reached after a timeout or a refused start, so the next decode in the same test finds
    // the graph stopped and emptied.
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    return run;
}
