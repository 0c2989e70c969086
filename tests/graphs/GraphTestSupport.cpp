#include "tests/graphs/GraphTestSupport.h"

#include <filesystem>

#include "app/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/SongDecoding.h"

std::string runPipelineToEos(const std::string& description, std::chrono::seconds timeout)
{
    if (!initGraphLibrary())
        return "GStreamer cannot be initialised";
    GError* rawError = nullptr;
    ElementRef pipeline = adoptElement(gst_parse_launch(description.c_str(), &rawError));
    GErrorPtr error(rawError);
    if (!pipeline)
        return error ? error->message : "pipeline not made";
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return "pipeline refused to play";
    }
    BusRef bus(gst_element_get_bus(pipeline.get()));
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
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return outcome;
}

std::string writeMp3(const std::string& mp3Path, const PcmAudio& audio, bool vbr, int kbps)
{
    const std::string wavPath = mp3Path + ".source.wav";
    writeWav16(wavPath, audio);
    const std::string settings =
        vbr ? "target=quality quality=4" : "target=bitrate cbr=true bitrate=" + std::to_string(kbps);
    std::string outcome = runPipelineToEos("filesrc location=\"" + wavPath + "\" ! wavparse ! audioconvert ! lamemp3enc " +
                                           settings + " ! filesink location=\"" + mp3Path + "\"");
    std::filesystem::remove(wavPath);
    return outcome;
}

PcmAudio decodeWithGStreamer(const std::string& path)
{
    const std::string wavPath = path + ".check.wav";
    std::string outcome = runPipelineToEos("filesrc location=\"" + path +
                                           "\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! "
                                           "filesink location=\"" + wavPath + "\"");
    EXPECT_EQ(outcome, "") << "decoding " << path;
    PcmAudio audio = outcome.empty() ? readWav16(wavPath) : PcmAudio{};
    std::filesystem::remove(wavPath);
    return audio;
}

MessageRecorder::MessageRecorder() : messages_(std::make_shared<std::vector<std::pair<std::string, std::string>>>())
{
    auto messages = messages_;
    previous_ = setMessageHandler([messages](const std::string& text, const std::string& caption) {
        messages->emplace_back(text, caption);
    });
}

MessageRecorder::~MessageRecorder()
{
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
    recorder = std::make_unique<MessageRecorder>();
    ASSERT_EQ(createStartupGraphs(), 0);
}

void GraphTest::TearDown()
{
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
    while (run.started && std::chrono::steady_clock::now() < deadline) {
        std::optional<GraphEventMessage> event = waiter.wait(std::chrono::milliseconds(200));
        if (!event || !isCurrentGraphEvent(*event) || event->instance != kDecodeGraphInstance)
            continue;
        run.eventSeen = true;
        GraphEvents events = drainGraphEvents(appState.decodeGraph);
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
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);
    appState.loadingSong = false;
    return run;
}
