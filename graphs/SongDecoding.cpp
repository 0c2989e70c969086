#include "graphs/SongDecoding.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "core/TempFiles.h"
#include "core/UserFiles.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/WavDestElement.h"
#include "graphs/WavFileCheck.h"
#include "tags/SongTags.h"

namespace {

// --- The WMA source: filesrc + asfdemux as one element ------------------------
// The bin's "src" pad exists from the start so that the decoder can be
// linked at build time, like the MP3 source's pad; it is pointed at
// the demuxer's first audio pad when the demuxer finds it (streaming thread).

void onDemuxPad(GstElement*, GstPad* pad, gpointer ghost)
{
    GstGhostPad* source = GST_GHOST_PAD(ghost);
    GCharPtr name(gst_pad_get_name(pad));
    if (!g_str_has_prefix(name.get(), "audio_"))
        return;
    if (PadRef target{gst_ghost_pad_get_target(source)}; !target)
        gst_ghost_pad_set_target(source, pad);
}

void onDemuxDone(GstElement* demux, gpointer ghost)
{
    if (PadRef target{gst_ghost_pad_get_target(GST_GHOST_PAD(ghost))}; !target)
        GST_ELEMENT_ERROR(demux, STREAM, DEMUX, ("The WMA file holds no audio stream"), (nullptr));
}

ElementRef makeWmaSource(const std::string& path)
{
    ElementRef bin = adoptElement(gst_bin_new(path.c_str()));
    GstElement* file = gst_element_factory_make("filesrc", "songFile");
    GstElement* demux = gst_element_factory_make("asfdemux", "songDemux");
    if (!bin || !file || !demux) {
        if (file)
            gst_object_unref(gst_object_ref_sink(file));
        if (demux)
            gst_object_unref(gst_object_ref_sink(demux));
        return nullptr;
    }
    g_object_set(file, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), file, demux, nullptr);
    if (!gst_element_link(file, demux))
        return nullptr;
    GstPad* ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
    gst_element_add_pad(bin.get(), ghost);  // the bin owns the pad, and so outlives the signals
    g_signal_connect(demux, "pad-added", G_CALLBACK(onDemuxPad), ghost);
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(onDemuxDone), ghost);
    return bin;
}

// --- Which WMA decoder ------------------------------------------------------------
// The libav decoders each take one version of the codec, so the stream's
// format tag decides which is tried first.

constexpr uint16_t kWmaVersion1Tag = 0x0160;
constexpr size_t kAsfHeaderBytes = 30;     // header object: GUID, size, count, 2 reserved
constexpr size_t kAsfObjectBytes = 24;     // GUID, 64-bit size
constexpr size_t kAsfFormatTagOffset = 78; // in a stream properties object: its WAVEFORMATEX
constexpr uint8_t kStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kAudioStreamGuid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

uint64_t readLe(const uint8_t* bytes, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

}  // namespace

uint16_t asfAudioFormatTag(const std::string& path)
{
    std::vector<uint8_t> header(64 * 1024);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return 0;
    header.resize(std::fread(header.data(), 1, header.size(), file.get()));
    if (header.size() < kAsfHeaderBytes)
        return 0;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(readLe(&header[16], 8), header.size()));
    size_t at = kAsfHeaderBytes;
    while (at + kAsfObjectBytes <= end) {
        const uint64_t size = readLe(&header[at + 16], 8);
        if (size < kAsfObjectBytes || size > end - at)
            break;
        if (std::memcmp(&header[at], kStreamPropertiesGuid, 16) == 0 && size >= kAsfFormatTagOffset + 2 &&
            std::memcmp(&header[at + kAsfObjectBytes], kAudioStreamGuid, 16) == 0)
            return static_cast<uint16_t>(readLe(&header[at + kAsfFormatTagOffset], 2));
        at += static_cast<size_t>(size);
    }
    return 0;
}

namespace {

// The song's source element, added to the graph: fails for a file that
// cannot be read.
ElementRef addSource(GstElement* graph, const std::string& path, bool songIsWma)
{
    ElementRef source;
    if (access(path.c_str(), R_OK) == 0) {
        if (songIsWma) {
            source = makeWmaSource(path);
        } else {
            source = adoptElement(gst_element_factory_make("filesrc", path.c_str()));
            if (source)
                g_object_set(source.get(), "location", path.c_str(), nullptr);
        }
    }
    if (!source || !gst_bin_add(GST_BIN(graph), source.get())) {
        showMessage(kMsgNoSource);
        return nullptr;
    }
    return source;
}

const char* splitterLinkMessage(GstPad* sourcePin, GstPadLinkReturn result)
{
    if (!sourcePin)
        return kMsgSplitterPointer;
    switch (result) {
    case GST_PAD_LINK_WAS_LINKED:
        return kMsgSplitterConnected;
    case GST_PAD_LINK_WRONG_HIERARCHY:
        return kMsgSplitterNotInGraph;
    default:
        return kMsgSplitterUnknown;
    }
}

// The MP3 part of the chain: splitter behind the source. On success `feed`
// is the splitter's output and `decoder` the MP3 decoder (or null when it is
// not registered, which the caller reports).
int addSplitter(GstElement* graph, GstPad* sourcePin, PadRef& feed, ElementRef& decoder)
{
    ElementRef splitter = adoptElement(gst_element_factory_make("mpegaudioparse", kSplitterName));
    if (!splitter) {
        showMessage(kMsgSplitterNotFound);
        return kGstElementMissing;
    }
    if (!gst_bin_add(GST_BIN(graph), splitter.get())) {
        showMessage(kMsgCannotAddSplitter);
        return kGraphReported;
    }
    PadRef splitterIn = findPinByDirection(splitter.get(), GST_PAD_SINK);
    if (!splitterIn) {
        showMessage(kMsgNoSplitterInPin);
        return kGraphReported;
    }
    GstPadLinkReturn linked = connectDirect(sourcePin, splitterIn.get());
    if (!sourcePin || linked != GST_PAD_LINK_OK) {
        showMessage(splitterLinkMessage(sourcePin, linked));
        return kGraphReported;
    }
    feed = findPinByDirection(splitter.get(), GST_PAD_SRC);
    findDeviceFilter(kMp3DecoderFriendlyName, DeviceCategory::LegacyFilter, decoder);
    return kGraphOk;
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void showSongRefused(const std::string& songPath, const std::string& reason)
{
    showMessage(kMsgCannotLoadSong + ('"' + songPath + "\": ") + reason, fileNameOf(songPath));
}

// --- WAV songs the stretch engine cannot read as they are ---------------------------
// filesrc (named by the path) -> "myParser" (wavparse) -> "myDecode", a bin
// of audioconvert and a format filter that gives 16-bit PCM with one or two
// channels (more are mixed down), at the song's own rate. The rest of the
// graph is the one an MP3 gets.

ElementRef makeWavConverter()
{
    ElementRef bin = adoptElement(gst_bin_new(kDecoderName));
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    if (!bin || !convert || !format) {
        for (GstElement* made : {convert, format}) {
            if (made)
                gst_object_unref(gst_object_ref_sink(made));
        }
        return nullptr;
    }
    // No dither: the same song always gives the same OriginalTrack.
    g_object_set(convert, "dithering", 0, nullptr);
    CapsRef caps(gst_caps_from_string("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                                      "channels=(int)[1, 2]"));
    g_object_set(format, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), convert, format, nullptr);
    if (!gst_element_link(convert, format))
        return nullptr;
    PadRef convertIn(gst_element_get_static_pad(convert, "sink"));
    PadRef formatOut(gst_element_get_static_pad(format, "src"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", convertIn.get()));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", formatOut.get()));
    return bin;
}

// Builds the chain up to "myDecode"; 0, or kGraphReported after a message.
int buildWavConversionChain(GstElement* graph, const std::string& songPath, const WavLayout& layout)
{
    ElementRef source = adoptElement(gst_element_factory_make("filesrc", songPath.c_str()));
    ElementRef parser = adoptElement(gst_element_factory_make("wavparse", kParserName));
    ElementRef converter = makeWavConverter();
    if (!source || !parser || !converter) {
        showMessage(kMsgDecoderNotFound);
        return kGraphReported;
    }
    g_object_set(source.get(), "location", songPath.c_str(), nullptr);
    if (layout.dataBytes >= kWavParseSizeLimit)
        g_object_set(parser.get(), "ignore-length", TRUE, nullptr);
    if (!gst_bin_add(GST_BIN(graph), source.get()) || !gst_bin_add(GST_BIN(graph), parser.get()) ||
        !gst_bin_add(GST_BIN(graph), converter.get())) {
        showMessage(kMsgCannotAddDecoder);
        return kGraphReported;
    }
    if (!gst_element_link(source.get(), parser.get()) || !gst_element_link(parser.get(), converter.get())) {
        showMessage(kMsgCannotConnectDecoder);
        return kGraphReported;
    }
    return kGraphOk;
}

// Points the file writer at its file: false when the writer has a
// "location" but refuses this one.
bool setFileName(GstElement* writer, const std::string& path)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(writer), "location"))
        return true;  // no file-name interface: go on without one
    g_object_set(writer, "location", path.c_str(), nullptr);
    gchar* raw = nullptr;
    g_object_get(writer, "location", &raw, nullptr);
    GCharPtr location(raw);
    return location && path == location.get();
}

// The second half of a decode build: the writer end of the graph, then run
// it.
int finishAndRun(GstElement* graph)
{
    AppState& s = appState;
    ElementRef decoder = findFilterByName(graph, kDecoderName);
    if (!decoder) {
        showMessage(kMsgNoDecoderFilter);
        return kGstElementNotFound;
    }
    ElementRef wavDest = adoptElement(makeWavDest());
    if (!wavDest) {
        showMessage(kMsgWavDestNotFound);
        return kGstElementMissing;
    }
    const int added = gst_bin_add(GST_BIN(graph), wavDest.get()) ? kGraphOk : kGstAddFailed;
    ElementRef writer;
    if (!findDeviceFilter(kFileWriterFriendlyName, DeviceCategory::LegacyFilter, writer)) {
        showMessage(kMsgFileWriterNotFound);
        return added < 0 ? added : kGraphReported;
    }
    s.originalWave = songTempFilePath(kTempMarker);
    // A new file, never one written over in place: a finished track's
    // untouched copy may be the same file under a second name.
    std::remove(s.originalWave.c_str());
    gst_object_set_name(GST_OBJECT(writer.get()), s.originalWave.c_str());
    gst_bin_add(GST_BIN(graph), writer.get());
    if (!setFileName(writer.get(), s.originalWave)) {
        showMessage(kMsgCannotSetFileName);
        return kGraphReported;
    }
    PadRef decoderOut = findPinByDirection(decoder.get(), GST_PAD_SRC);
    PadRef wavIn(gst_element_get_static_pad(wavDest.get(), "In"));
    if (connectPins(graph, decoderOut.get(), wavIn.get()) != kGraphOk) {
        showMessage(kMsgCannotConnectPins);
        return kGraphReported;
    }
    PadRef wavOut(gst_element_get_static_pad(wavDest.get(), "Out"));
    PadRef writerIn = findPinByDirection(writer.get(), GST_PAD_SINK);
    // A refused link is not reported: the graph runs with what it has. No
    // stop and rewind are needed before the run: the graph is in NULL, and a
    // run from NULL starts at the beginning.
    connectPins(graph, wavOut.get(), writerIn.get());

    BusRef bus(gst_pipeline_get_bus(GST_PIPELINE(graph)));
    if (!bus)
        return kGstNoBus;
    notifyGraphEvents(graph, kDecodeGraphInstance);
    if (gst_element_set_state(graph, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The caller reports the failure; the graph's own error message of
        // this run is dropped with the run, so it is not reported twice.
        emptyGraph(graph);
        return kGstStateChangeFailed;
    }
    s.loadingSong = true;
    return kGraphOk;
}

}  // namespace

int buildDecoderChain(GstElement* graph, const std::string& songPath, bool songIsWma)
{
    if (!graph || !GST_IS_BIN(graph))
        return kGstNoGraph;
    PadRef sourcePin;
    if (ElementRef source = addSource(graph, songPath, songIsWma)) {
        sourcePin = findPinByDirection(source.get(), GST_PAD_SRC);
        if (!sourcePin)
            showMessage(kMsgNoSourcePin);
    }
    PadRef feed;
    ElementRef decoder;
    if (!songIsWma) {
        int result = addSplitter(graph, sourcePin.get(), feed, decoder);
        if (result != kGraphOk)
            return result;
    } else {
        const bool version1 = asfAudioFormatTag(songPath) == kWmaVersion1Tag;
        const char* first = version1 ? kWma1DecoderFriendlyName : kWma2DecoderFriendlyName;
        const char* second = version1 ? kWma2DecoderFriendlyName : kWma1DecoderFriendlyName;
        if (!findDeviceFilter(first, DeviceCategory::AudioDecoder, decoder))
            findDeviceFilter(second, DeviceCategory::AudioDecoder, decoder);
        feed = std::move(sourcePin);
    }
    if (!decoder) {
        // One message that says what is missing and where it comes from.
        showMessage(std::string(kMsgDecoderNotFound) + "\n\n" +
                    (songIsWma ? kMsgWmaDecoderMissing : kMsgMp3DecoderMissing));
        return kGraphReported;
    }
    gst_object_set_name(GST_OBJECT(decoder.get()), kDecoderName);
    if (!gst_bin_add(GST_BIN(graph), decoder.get())) {
        showMessage(kMsgCannotAddDecoder);
        return kGraphReported;
    }
    PadRef decoderIn = findPinByDirection(decoder.get(), GST_PAD_SINK);
    if (!decoderIn || !feed) {
        showMessage(kMsgNoDecoderInPin);
        return kGraphReported;
    }
    if (connectDirect(feed.get(), decoderIn.get()) != GST_PAD_LINK_OK) {
        showMessage(kMsgCannotConnectDecoder);
        return kGraphReported;
    }
    return kGraphOk;
}

namespace {

// The length a WAV song's header declares, in 100-ns units (0: none): a
// parser reads only as far as the file goes, which hides a cut file.
int64_t wavDeclaredLength = 0;

// A WAV song: copied when the stretch engine reads it as it is, else
// converted by the decode graph; refused when it is no usable WAV.
int loadWavSong(const std::string& songPath, bool callerCopiesWav)
{
    AppState& s = appState;
    const WavLayout layout = inspectWav(songPath);
    if (!layout.problem.empty()) {
        showSongRefused(songPath, layout.problem);
        return kGraphReported;
    }
    s.originalWave = songTempFilePath(kTempMarker);
    if (layout.blockAlign > 0 && layout.sampleRate > 0)
        wavDeclaredLength = int64_t(layout.dataBytes / layout.blockAlign * 10'000'000 / layout.sampleRate);
    if (wavReadableAsIs(layout)) {
        if (callerCopiesWav)
            return kSongToCopy;
        if (const std::string failed = copyFileChecked(songPath, s.originalWave); !failed.empty()) {
            showMessage(kMsgCannotCopySong + ('"' + songPath + '"') + kMsgToTempFolder + ": " + failed,
                        fileNameOf(songPath));
            return kGraphReported;
        }
        s.loadingSong = false;
        return kGraphOk;
    }
    GstElement* graph = s.decodeGraph;
    if (!graph)
        return kGstNoGraph;
    emptyGraph(graph);
    if (const int built = buildWavConversionChain(graph, songPath, layout); built != kGraphOk)
        return built;
    return finishAndRun(graph);
}

}  // namespace

int decodeSong(const std::string& songPath, bool callerCopiesWav)
{
    AppState& s = appState;
    wavDeclaredLength = 0;
    bool missing = false;
    if (const std::string problem = inputFileProblem(songPath, &missing); !problem.empty()) {
        showSongRefused(songPath, problem);
        return missing ? kGraphInputMissing : kGraphReported;
    }
    if (pathHasExtension(songPath, "wav"))
        return loadWavSong(songPath, callerCopiesWav);
    if (std::optional<int> stop = checkWmaFormat(songPath)) {
        if (*stop == kGraphOk) {
            showSongRefused(songPath, kReasonWmaTooShort);
            return kGraphReported;
        }
        return *stop;
    }
    if (readSongTags(songPath) != 0) {
        s.lyricsAvailable = true;
    } else {
        s.lyricsAvailable = false;
        s.lyricsText.clear();
        deleteSongInfoFile();
    }
    GstElement* graph = s.decodeGraph;
    if (!graph)
        return kGstNoGraph;
    // Whatever an earlier decode left (a failed build, a run never
    // completed) goes before this one is built.
    emptyGraph(graph);
    // A chain that could not be built has said why: nothing more is tried,
    // so that the user reads one message, not three.
    if (const int built = buildDecoderChain(graph, songPath, s.songIsWma); built != kGraphOk)
        return built;
    return finishAndRun(graph);
}

bool decodeDuration(int64_t& length)
{
    if (wavDeclaredLength > 0) {
        length = wavDeclaredLength;
        return true;
    }
    // Asked of what feeds the decoder (the parser, the demuxer): the track
    // writer at the graph's end answers for the bytes it wrote, not for the
    // song.
    GstElement* graph = appState.decodeGraph;
    ElementRef decoder = graph ? findFilterByName(graph, kDecoderName) : nullptr;
    PadRef decoderIn = decoder ? findPinByDirection(decoder.get(), GST_PAD_SINK) : nullptr;
    gint64 nanoseconds = -1;
    if (!decoderIn || !gst_pad_peer_query_duration(decoderIn.get(), GST_FORMAT_TIME, &nanoseconds) ||
        nanoseconds <= 0)
        return false;
    length = nanoseconds / 100;
    return true;
}
