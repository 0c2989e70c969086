#include "graphs/Mp3Encoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/WavDestElement.h"
#include "graphs/WavFileCheck.h"

namespace {

// The seams, read on the compression thread and set by start-up or tests.
std::mutex seamMutex;
EncodeEndSteps endSteps;
std::string encoderLongName = kMp3EncoderFriendlyName;

bool fileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

void runEndSteps()
{
    EncodeEndSteps steps;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        steps = endSteps;
    }
    if (steps)
        steps();
    else
        appState.compressing = false;
}

// The converter between parser and encoder ("ACMFilter"): converts sample format, layout and rate to
// whatever the encoder takes. A bin named "ACMFilter" with pads "sink" and
// "src". Floating reference, or null.
GstElement* makeAcmFilter()
{
    GstElement* bin = gst_bin_new(kConverterName);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (!bin || !convert || !resample) {
        for (GstElement* made : {bin, convert, resample}) {
            if (made)
                gst_object_unref(gst_object_ref_sink(made));
        }
        return nullptr;
    }
    gst_bin_add_many(GST_BIN(bin), convert, resample, nullptr);
    gst_element_link(convert, resample);
    PadRef convertIn(gst_element_get_static_pad(convert, "sink"));
    PadRef resampleOut(gst_element_get_static_pad(resample, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", convertIn.get()));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", resampleOut.get()));
    return bin;
}

// The filters of one run. Each holds its own reference; the graph holds
// another for those added to it.
struct EncodeFilters {
    ElementRef source, parser, wavDest, encoder, fileWriter, acm;
    // What holds the stream on its way to the file: the wave writer for the
    // RIFF form, the frame index writer for the plain one; its pads' names.
    const char* containerIn = "In";
    const char* containerOut = "Out";
};

// The writer of the frame index at the start of a plain MP3 ("xingmux"), so
// that players know the length of a stream of varying bit rate. Floating
// reference, or null after the message.
GstElement* makeFrameIndexWriter()
{
    GstElement* writer = gst_element_factory_make("xingmux", nullptr);
    if (!writer)
        showMessage(kMsgFrameIndexWriterNotFound);
    return writer;
}

bool addNamed(GstElement* graph, GstElement* element, const char* name)
{
    gst_object_set_name(GST_OBJECT(element), name);
    return gst_bin_add(GST_BIN(graph), element);
}

// The graph, source, parser and their link. Returns 0, or the
// failure's code after its message, with the graph released.
int buildSourceAndParser(GstElement*& graph, const std::string& inputPath, EncodeFilters& filters)
{
    graph = newGraph("encodeGraph");
    if (!graph)
        return kGstPipelineFailed;
    auto fail = [&](const char* message, int code) {
        showMessage(message);
        filters = {};
        releaseGraph(graph);
        graph = nullptr;
        return code;
    };
    filters.source = adoptElement(gst_element_factory_make("filesrc", nullptr));
    if (!filters.source)
        return fail(kMsgCannotAddSource, kGstElementMissing);
    g_object_set(filters.source.get(), "location", inputPath.c_str(), nullptr);
    if (!addNamed(graph, filters.source.get(), inputPath.c_str()))
        return fail(kMsgCannotAddSource, kGstAddFailed);

    filters.parser = adoptElement(gst_element_factory_make("wavparse", nullptr));
    if (!filters.parser)
        return fail(kMsgParserNotFound, kGstElementMissing);
    addNamed(graph, filters.parser.get(), kParserName);
    // A track of 2 GiB or more (about 3.4 hours of CD sound) would otherwise
    // end at once, leaving an empty file.
    if (inspectWav(inputPath).dataBytes >= kWavParseSizeLimit)
        g_object_set(filters.parser.get(), "ignore-length", TRUE, nullptr);

    PadRef sourceOut = findPinByDirection(filters.source.get(), GST_PAD_SRC);
    PadRef parserIn = findPinByDirection(filters.parser.get(), GST_PAD_SINK);
    // A failure reported as 0 would leave the progress dialog open: this one
    // gives a negative code like the other early failures.
    if (!sourceOut || !parserIn)
        return fail(kMsgPinsNotFound, kGstPadNotFound);
    if (connectDirect(sourceOut.get(), parserIn.get()) != GST_PAD_LINK_OK)
        return fail(kMsgPinsCannotConnect, kGstLinkFailed);
    return kGraphOk;
}

// The other filters, each added under its name. False after
// the failure's message; the teardown follows.
bool addOtherFilters(GstElement* graph, const std::string& outputPath, Mp3Form form, EncodeFilters& filters)
{
    if (form == Mp3Form::Plain) {
        filters.wavDest = adoptElement(makeFrameIndexWriter());
        if (!filters.wavDest)
            return false;
        filters.containerIn = "sink";
        filters.containerOut = "src";
        gst_bin_add(GST_BIN(graph), filters.wavDest.get());
    } else {
        filters.wavDest = adoptElement(makeWavDest());
        if (!filters.wavDest) {
            showMessage(kMsgWavDestNotFound);
            return false;
        }
        addNamed(graph, filters.wavDest.get(), kWavDestName);
    }

    std::string longName;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        longName = encoderLongName;
    }
    if (!findDeviceFilter(longName, DeviceCategory::LegacyFilter, filters.encoder)) {
        showMessage(kMsgEncoderNotFound);
        return false;
    }
    if (!addNamed(graph, filters.encoder.get(), kEncoderName)) {
        showMessage(kMsgCannotAddEncoder);
        return false;
    }

    filters.fileWriter = adoptElement(gst_element_factory_make("filesink", nullptr));
    if (!filters.fileWriter) {
        showMessage(kMsgFileWriterNotFound);
        return false;
    }
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(filters.fileWriter.get()), "location")) {
        showMessage(kMsgCannotSetFileName, kCaptionNoFileSink);
        return false;
    }
    g_object_set(filters.fileWriter.get(), "location", outputPath.c_str(), "append", FALSE, nullptr);
    GCharPtr location;
    g_object_get(filters.fileWriter.get(), "location", &location, nullptr);
    if (outputPath.empty() || !location || outputPath != location.get()) {
        showMessage(kMsgCannotSetFileName, kCaptionFileNameRefused);
        return false;
    }
    addNamed(graph, filters.fileWriter.get(), outputPath.c_str());

    filters.acm = adoptElement(makeAcmFilter());
    if (!filters.acm) {
        showMessage(kMsgAcmNotFound);
        return false;
    }
    gst_bin_add(GST_BIN(graph), filters.acm.get());
    return true;
}

// Parser to converter to encoder to wave writer (or frame index writer) to file.
// False after the failure's message; the teardown follows.
bool connectFilters(GstElement* graph, EncodeFilters& filters)
{
    auto fail = [](const char* message, const char* caption = "") {
        showMessage(message, caption);
        return false;
    };
    PadRef acmIn = findPinByDirection(filters.acm.get(), GST_PAD_SINK);
    PadRef parserOut(gst_element_get_static_pad(filters.parser.get(), "src"));
    if (!parserOut)
        return fail(kMsgNoParserPin);
    if (connectPins(graph, parserOut.get(), acmIn.get()) < 0)
        return fail(kMsgCannotConnectPins, kCaptionParserToAcm);

    PadRef acmOut = findPinByDirection(filters.acm.get(), GST_PAD_SRC);
    PadRef encoderIn = findPinByDirection(filters.encoder.get(), GST_PAD_SINK);
    if (!acmOut || !encoderIn)
        return fail(kMsgNoEncodePin);
    if (connectPins(graph, acmOut.get(), encoderIn.get()) < 0)
        return fail(kMsgCannotConnectAcmEncode);

    PadRef wavIn(gst_element_get_static_pad(filters.wavDest.get(), filters.containerIn));
    if (!wavIn)
        return fail(kMsgNoWavInPin);
    PadRef encoderOut = findPinByDirection(filters.encoder.get(), GST_PAD_SRC);
    if (!encoderOut)
        return fail(kMsgNoEncodeOutPin);
    if (connectPins(graph, encoderOut.get(), wavIn.get()) < 0)
        return fail(kMsgCannotConnectPins, kCaptionEncoderToWavDest);

    PadRef wavOut(gst_element_get_static_pad(filters.wavDest.get(), filters.containerOut));
    if (!wavOut)
        return fail(kMsgNoWavOutPin);
    PadRef writerIn = findPinByDirection(filters.fileWriter.get(), GST_PAD_SINK);
    if (!writerIn)
        return fail(kMsgNoWriterInPin);
    if (connectPins(graph, wavOut.get(), writerIn.get()) < 0)
        return fail(kMsgCannotConnectPins, kCaptionWavDestToWriter);
    return true;
}

std::atomic<bool> encodingsStopped{false};

// Runs the graph until end of stream or an error, then
// stops it, which lets the wave writer finish the file. An error is shown:
// the output is then incomplete. False when it was stopped (stopEncodings,
// or its own `stop`) before its end, without a word.
bool runToCompletion(GstElement* graph, const std::string& outputPath, const std::atomic<bool>* stop)
{
    auto stopped = [stop] { return encodingsStopped.load() || (stop && stop->load()); };
    BusRef bus(gst_element_get_bus(graph));
    const auto ends = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    MessageRef end;
    if (gst_element_set_state(graph, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        end.reset(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));  // what refused, if it said
    } else {
        // No time limit but the program's end, looked at ten times a second.
        while (!end && !stopped())
            end.reset(gst_bus_timed_pop_filtered(bus.get(), 100 * GST_MSECOND, ends));
        if (!end) {
            stopGraph(graph);
            return false;
        }
    }
    if (!end || GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_ERROR) {
        const std::string detail = end ? "\n" + describeGraphError(end.get()) : std::string();
        showMessage(kMsgEncodeFailed + detail, outputPath);
    }
    stopGraph(graph);
    return true;
}

// The teardown: releases everything of the run, deletes the input and the save
// file, runs the end steps. Returns the teardown's result.
int tearDown(GstElement*& graph, const std::string& inputPath, EncodeFilters& filters)
{
    filters = {};
    releaseGraph(graph);
    graph = nullptr;
    unlink(inputPath.c_str());
    runEndSteps();
    return kGraphOk;
}

}  // namespace

int encodeMp3(const std::string& inputPath, const std::string& outputPath, Mp3Form form,
              const std::atomic<bool>* stop)
{
    if (!fileExists(inputPath))
        return kGraphReported;
    if (!initGraphLibrary())
        return kGstInitFailed;
    // The graph is this run's own: two saves never share one.
    GstElement* graph = nullptr;
    EncodeFilters filters;
    if (const int built = buildSourceAndParser(graph, inputPath, filters); built != kGraphOk)
        return built;
    bool stopped = false;
    if (addOtherFilters(graph, outputPath, form, filters) && connectFilters(graph, filters))
        stopped = !runToCompletion(graph, outputPath, stop);
    const int result = tearDown(graph, inputPath, filters);
    return stopped ? kGraphReported : result;
}

void stopEncodings(bool stop)
{
    encodingsStopped = stop;
}

EncodeEndSteps setEncodeEndSteps(EncodeEndSteps steps)
{
    std::lock_guard<std::mutex> lock(seamMutex);
    return std::exchange(endSteps, std::move(steps));
}

void setEncoderLongNameForTesting(const std::string& longName)
{
    std::lock_guard<std::mutex> lock(seamMutex);
    encoderLongName = longName.empty() ? kMp3EncoderFriendlyName : longName;
}
