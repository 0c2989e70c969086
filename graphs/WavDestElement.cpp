#include "graphs/WavDestElement.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"

// --- Header bytes --------------------------------------------------------------

namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatMpegLayer3 = 0x0055;
constexpr uint16_t kMpegLayer3IdMpeg = 1;        // MPEGLAYER3_ID_MPEG
constexpr uint32_t kMpegLayer3PaddingIso = 0;    // MPEGLAYER3_FLAG_PADDING_ISO
constexpr uint16_t kMpegLayer3ExtraBytes = 12;   // the extension after WAVEFORMATEX
constexpr size_t kPcmHeaderBytes = 44;
constexpr size_t kMpegHeaderBytes = 70;
// Header, data and pad byte together must leave the RIFF size (file size
// less 8) within 32 bits.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull + 8 - 1;

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

uint32_t saturate32(uint64_t value)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

std::vector<uint8_t> buildWavHeader(const WavStreamFormat& format, uint64_t dataBytes)
{
    const bool mpeg = format.kind == WavStreamFormat::Kind::MpegLayer3;
    const size_t headerBytes = mpeg ? kMpegHeaderBytes : kPcmHeaderBytes;
    const uint64_t paddedData = dataBytes + (dataBytes & 1);
    std::vector<uint8_t> out;
    out.reserve(headerBytes);
    putTag(out, "RIFF");
    put32(out, saturate32(paddedData + headerBytes - 8));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    const auto channels = static_cast<uint16_t>(format.channels);
    const auto rate = static_cast<uint32_t>(format.sampleRate);
    if (!mpeg) {
        const auto blockAlign = static_cast<uint16_t>((format.bitsPerSample * format.channels) >> 3);
        put32(out, 16);
        put16(out, kFormatPcm);
        put16(out, channels);
        put32(out, rate);
        put32(out, rate * blockAlign);
        put16(out, blockAlign);
        put16(out, static_cast<uint16_t>(format.bitsPerSample));
    } else {
        put32(out, 18 + kMpegLayer3ExtraBytes);
        put16(out, kFormatMpegLayer3);
        put16(out, channels);
        put32(out, rate);
        put32(out, format.bytesPerSecond);
        put16(out, 1);  // block align: MPEG frames are byte streams
        put16(out, 0);  // bits per sample: not meaningful for MPEG
        put16(out, kMpegLayer3ExtraBytes);
        put16(out, kMpegLayer3IdMpeg);
        put32(out, kMpegLayer3PaddingIso);
        put16(out, format.blockSize);
        put16(out, format.framesPerBlock);
        put16(out, 0);  // codec delay: not known for this stream
        putTag(out, "fact");
        put32(out, 4);
        put32(out, format.sampleFrames);
    }
    putTag(out, "data");
    put32(out, saturate32(dataBytes));
    return out;
}

namespace {

// floatToPcm16's helpers, without branches, so that the compiler turns
// the loops over them into vector code (this file is built for that): a
// 4-minute song's float samples take a few milliseconds.
inline int32_t scaledTo32Bits(float sample)
{
    constexpr float kLowest = -2147483648.0f;
    constexpr float kHighest = 2147483520.0f;  // the largest float below 2^31
    float scaled = sample * 2147483648.0f;
    scaled = scaled < kHighest ? scaled : kHighest;  // not a number too
    scaled = scaled > kLowest ? scaled : kLowest;
    return static_cast<int32_t>(scaled);
}

inline int16_t pcm16Rounded(float sample)
{
    const int32_t wide = scaledTo32Bits(sample);
    const int32_t rounded = (wide >> 16) + ((wide >> 15) & 1);
    return static_cast<int16_t>(rounded < 32767 ? rounded : 32767);
}

inline int16_t pcm16RoundedDown(float sample)
{
    return static_cast<int16_t>(scaledTo32Bits(sample) >> 16);
}

}  // namespace

void floatToPcm16(const float* const* planes, int planeCount, int channels, size_t frames, int16_t* out)
{
    if (planeCount == 1) {
        const float* in = planes[0];
        for (size_t i = 0, count = frames * size_t(channels); i < count; ++i)
            out[i] = pcm16Rounded(in[i]);
        return;
    }
    const float* left = planes[0];
    const float* right = planes[1];
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = pcm16Rounded(left[i]);
        out[2 * i + 1] = pcm16RoundedDown(right[i]);
    }
}

bool parseMpegFrameHeader(const uint8_t* data, size_t size, MpegFrameInfo& info)
{
    static const int kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRatesV1[3] = {44100, 48000, 32000};
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0xFF || (data[i + 1] & 0xE0) != 0xE0)
            continue;
        const int versionBits = (data[i + 1] >> 3) & 3;
        const int layerBits = (data[i + 1] >> 1) & 3;
        const int bitrateIndex = data[i + 2] >> 4;
        const int rateIndex = (data[i + 2] >> 2) & 3;
        if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            continue;
        info.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
        const int rateDivisor = info.version == 1 ? 1 : info.version == 2 ? 2 : 4;
        info.sampleRate = kRatesV1[rateIndex] / rateDivisor;
        info.bitrateKbps = info.version == 1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
        info.channels = ((data[i + 3] >> 6) & 3) == 3 ? 1 : 2;
        info.samplesPerFrame = info.version == 1 ? 1152 : 576;
        info.frameBytes = (info.samplesPerFrame / 8) * info.bitrateKbps * 1000 / info.sampleRate;
        return true;
    }
    return false;
}

// --- The element -------------------------------------------------------------------

G_BEGIN_DECLS

#define CANTORELLE_TYPE_WAV_DEST (cantorelle_wav_dest_get_type())
G_DECLARE_FINAL_TYPE(CantorelleWavDest, cantorelle_wav_dest, CANTORELLE, WAV_DEST, GstElement)

// Stream fields are touched only under the sink pad's stream lock (chain and
// serialized events); `finished` is also read by other threads.
struct _CantorelleWavDest {
    GstElement parent;
    GstPad* sinkPad;
    GstPad* srcPad;
    WavStreamFormat format;
    gboolean haveFormat;
    gboolean floatInput;    // float samples come in: written as 16-bit
    GstAudioInfo floatInfo;  // their layout, when they do
    gboolean headerSent;
    gboolean frameParsed;
    guint64 dataBytes;
    GstClockTime mpegDuration;  // sum of the MPEG buffers' durations, ns
    gint finished;              // atomic
};

G_END_DECLS

G_DEFINE_TYPE(CantorelleWavDest, cantorelle_wav_dest, GST_TYPE_ELEMENT)

namespace {

GstStaticPadTemplate inTemplate = GST_STATIC_PAD_TEMPLATE(
    "In", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                    "rate=(int)[1, MAX], channels=(int)[1, 8]; "
                    "audio/x-raw, format=(string)F32LE, layout=(string){interleaved, non-interleaved}, "
                    "rate=(int)[1, MAX], channels=(int)[1, 2]; "
                    "audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)[1, MAX], channels=(int)[1, 2]"));
GstStaticPadTemplate outTemplate =
    GST_STATIC_PAD_TEMPLATE("Out", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-wav"));

void resetStream(CantorelleWavDest* self)
{
    self->format = WavStreamFormat{};
    self->haveFormat = FALSE;
    self->floatInput = FALSE;
    self->headerSent = FALSE;
    self->frameParsed = FALSE;
    self->dataBytes = 0;
    self->mpegDuration = 0;
    g_atomic_int_set(&self->finished, 0);
}

// The header's format of a stream of `caps`; `floatInfo` is set to the
// float samples' layout when they are float, else cleared.
bool formatFromCaps(GstCaps* caps, WavStreamFormat& format, std::optional<GstAudioInfo>& floatInfo)
{
    floatInfo.reset();
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (!s || !gst_structure_get_int(s, "rate", &format.sampleRate) ||
        !gst_structure_get_int(s, "channels", &format.channels))
        return false;
    if (gst_structure_has_name(s, "audio/mpeg")) {
        format.kind = WavStreamFormat::Kind::MpegLayer3;
        format.bitsPerSample = 0;
    } else {
        format.kind = WavStreamFormat::Kind::Pcm;
        format.bitsPerSample = 16;
        if (const gchar* sampleFormat = gst_structure_get_string(s, "format");
            sampleFormat && std::strcmp(sampleFormat, "F32LE") == 0) {
            GstAudioInfo info;
            if (!gst_audio_info_from_caps(&info, caps))
                return false;
            floatInfo = info;
        }
    }
    return format.sampleRate > 0 && format.channels > 0;
}

GstFlowReturn pushBytes(CantorelleWavDest* self, const std::vector<uint8_t>& bytes)
{
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
    return gst_pad_push(self->srcPad, buffer);
}

void pushByteSegment(CantorelleWavDest* self)
{
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    gst_pad_push_event(self->srcPad, gst_event_new_segment(&segment));
}

// Completes the MPEG fields that only the whole stream knows.
void settleMpegFormat(CantorelleWavDest* self)
{
    WavStreamFormat& f = self->format;
    if (f.kind != WavStreamFormat::Kind::MpegLayer3 || self->mpegDuration == 0)
        return;
    f.bytesPerSecond = static_cast<uint32_t>(gst_util_uint64_scale(self->dataBytes, GST_SECOND, self->mpegDuration));
    f.sampleFrames = saturate32(gst_util_uint64_scale_round(self->mpegDuration, f.sampleRate, GST_SECOND));
}

// The first header: stream start (when upstream sent none), our caps, a byte
// segment at 0 and the header with sizes 0.
GstFlowReturn sendFirstHeader(CantorelleWavDest* self)
{
    if (EventRef sticky{gst_pad_get_sticky_event(self->srcPad, GST_EVENT_STREAM_START, 0)}; !sticky) {
        GCharPtr id(gst_pad_create_stream_id(self->srcPad, GST_ELEMENT(self), nullptr));
        gst_pad_push_event(self->srcPad, gst_event_new_stream_start(id.get()));
    }
    CapsRef caps(gst_caps_new_empty_simple("audio/x-wav"));
    gst_pad_push_event(self->srcPad, gst_event_new_caps(caps.get()));
    pushByteSegment(self);
    self->headerSent = TRUE;
    return pushBytes(self, buildWavHeader(self->format, 0));
}

// End of the data: pad an odd chunk, go back to byte 0, write the sizes. An
// MPEG stream takes its zero byte inside the data chunk: GStreamer's own WAV
// parser reads a pad byte after the data as the start of another chunk and
// refuses the file, while MP3 decoders pass over a trailing zero byte.
void finishFile(CantorelleWavDest* self)
{
    if (g_atomic_int_get(&self->finished))
        return;
    if (self->haveFormat) {
        if (!self->headerSent)
            sendFirstHeader(self);
        if (self->dataBytes & 1) {
            pushBytes(self, std::vector<uint8_t>(1, 0));
            if (self->format.kind == WavStreamFormat::Kind::MpegLayer3)
                ++self->dataBytes;
        }
        settleMpegFormat(self);
        pushByteSegment(self);
        pushBytes(self, buildWavHeader(self->format, self->dataBytes));
    }
    g_atomic_int_set(&self->finished, 1);
}

void noteFirstMpegFrame(CantorelleWavDest* self, GstBuffer* buffer)
{
    self->frameParsed = TRUE;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    MpegFrameInfo info;
    if (parseMpegFrameHeader(map.data, map.size, info)) {
        self->format.bytesPerSecond = static_cast<uint32_t>(info.bitrateKbps) * 125;
        self->format.blockSize = static_cast<uint16_t>(info.frameBytes);
        self->format.framesPerBlock = 1;
    }
    gst_buffer_unmap(buffer, &map);
}

// A buffer of float samples as one of interleaved 16-bit samples; null
// when the buffer cannot be read as the caps describe it.
BufferRef pcm16Buffer(CantorelleWavDest* self, GstBuffer* floats)
{
    GstAudioBuffer in;
    if (!gst_audio_buffer_map(&in, &self->floatInfo, floats, GST_MAP_READ))
        return nullptr;
    const int channels = GST_AUDIO_INFO_CHANNELS(&self->floatInfo);
    const size_t frames = in.n_samples;
    BufferRef out(gst_buffer_new_allocate(nullptr, frames * size_t(channels) * sizeof(int16_t), nullptr));
    GstMapInfo map;
    if (out && gst_buffer_map(out.get(), &map, GST_MAP_WRITE)) {
        floatToPcm16(reinterpret_cast<const float* const*>(in.planes), in.n_planes, channels, frames,
                     reinterpret_cast<int16_t*>(map.data));
        gst_buffer_unmap(out.get(), &map);
        // Flags and times, not the metas: the float layout's no longer holds.
        gst_buffer_copy_into(out.get(), floats, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                             0, -1);
    } else {
        out.reset();
    }
    gst_audio_buffer_unmap(&in);
    return out;
}

GstFlowReturn chainData(GstPad*, GstObject* parent, GstBuffer* rawBuffer)
{
    BufferRef buffer(rawBuffer);
    CantorelleWavDest* self = CANTORELLE_WAV_DEST(parent);
    if (!self->haveFormat)
        return GST_FLOW_NOT_NEGOTIATED;
    if (self->floatInput) {
        buffer = pcm16Buffer(self, buffer.get());
        if (!buffer) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The float samples could not be read"), (nullptr));
            return GST_FLOW_ERROR;
        }
    }
    if (g_atomic_int_get(&self->finished))
        return GST_FLOW_EOS;
    const bool mpeg = self->format.kind == WavStreamFormat::Kind::MpegLayer3;
    if (mpeg && !self->frameParsed)
        noteFirstMpegFrame(self, buffer.get());
    if (!self->headerSent) {
        GstFlowReturn flow = sendFirstHeader(self);
        if (flow != GST_FLOW_OK)
            return flow;
    }
    const uint64_t headerBytes = mpeg ? kMpegHeaderBytes : kPcmHeaderBytes;
    if (self->dataBytes + gst_buffer_get_size(buffer.get()) + headerBytes > kMaxRiffBytes) {
        // A longer stream cannot be described by the header: stop with an
        // error rather than leave a file whose header hides the rest.
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("The WAV file cannot hold more than 4 GiB"), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (mpeg && GST_BUFFER_DURATION_IS_VALID(buffer.get()))
        self->mpegDuration += GST_BUFFER_DURATION(buffer.get());
    self->dataBytes += gst_buffer_get_size(buffer.get());
    return gst_pad_push(self->srcPad, buffer.release());
}

gboolean acceptCaps(CantorelleWavDest* self, GstCaps* caps)
{
    WavStreamFormat format;
    std::optional<GstAudioInfo> floatInfo;
    if (!formatFromCaps(caps, format, floatInfo))
        return FALSE;
    if (self->headerSent) {
        // The header already describes the stream: only the same format may follow.
        const WavStreamFormat& now = self->format;
        if (format.kind != now.kind || format.channels != now.channels || format.sampleRate != now.sampleRate) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The audio format changed while writing the WAV file"),
                              (nullptr));
            return FALSE;
        }
    } else {
        self->format = format;
        self->haveFormat = TRUE;
    }
    // Float or 16-bit, the file holds 16-bit samples: either may follow.
    self->floatInput = floatInfo.has_value();
    if (floatInfo)
        self->floatInfo = *floatInfo;
    return TRUE;
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    CantorelleWavDest* self = CANTORELLE_WAV_DEST(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        gboolean accepted = acceptCaps(self, caps);
        gst_event_unref(event);
        return accepted;
    }
    case GST_EVENT_SEGMENT:
        // The output is a byte stream with segments of its own.
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        finishFile(self);
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        resetStream(CANTORELLE_WAV_DEST(element));
    return GST_ELEMENT_CLASS(cantorelle_wav_dest_parent_class)->change_state(element, transition);
}

}  // namespace

static void cantorelle_wav_dest_class_init(CantorelleWavDestClass* klass)
{
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &inTemplate);
    gst_element_class_add_static_pad_template(elementClass, &outTemplate);
    gst_element_class_set_static_metadata(elementClass, "Cantorelle WAV writer", "Codec/Muxer/Audio",
                                          "Wraps 16-bit PCM or MPEG Layer III in a RIFF WAVE file",
                                          "Cantorelle");
    elementClass->change_state = changeState;
}

static void cantorelle_wav_dest_init(CantorelleWavDest* self)
{
    self->sinkPad = gst_pad_new_from_static_template(&inTemplate, "In");
    gst_pad_set_chain_function(self->sinkPad, chainData);
    gst_pad_set_event_function(self->sinkPad, sinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
    self->srcPad = gst_pad_new_from_static_template(&outTemplate, "Out");
    gst_pad_use_fixed_caps(self->srcPad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcPad);
    resetStream(self);
}

bool registerWavDestElement()
{
    return gst_element_register(nullptr, "qzwavdest", GST_RANK_NONE, CANTORELLE_TYPE_WAV_DEST);
}

GstElement* makeWavDest()
{
    return gst_element_factory_make("qzwavdest", kWavDestName);
}

bool isWavDest(GstElement* element)
{
    return element && G_TYPE_CHECK_INSTANCE_TYPE(element, CANTORELLE_TYPE_WAV_DEST);
}

void wavDestFinish(GstElement* wavDest)
{
    if (!isWavDest(wavDest) || wavDestFinished(wavDest))
        return;
    // Goes through the sink pad like an upstream end of stream: it waits for
    // the chain function to leave (stream lock), finishes the file and marks
    // the pad as ended, so later buffers get GST_FLOW_EOS.
    gst_pad_send_event(CANTORELLE_WAV_DEST(wavDest)->sinkPad, gst_event_new_eos());
}

bool wavDestFinished(GstElement* wavDest)
{
    return isWavDest(wavDest) && g_atomic_int_get(&CANTORELLE_WAV_DEST(wavDest)->finished);
}
