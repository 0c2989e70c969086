// QZWavDest, the WAV writer element, and myNull, the pass-through element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/AppState.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/NullElement.h"
#include "graphs/WavDestElement.h"
#include "stretch/WaveFile.h"
#include "tests/graphs/GraphTestSupport.h"

namespace {

using WavDest = GraphTest;

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string tag(const std::vector<uint8_t>& bytes, size_t at)
{
    return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
}

struct PcmCase {
    const char* name;
    int sampleRate;
    int channels;
    double seconds;
};

class WavDestPcm : public GraphTest, public ::testing::WithParamInterface<PcmCase> {};

// The same samples through WaveWriter and through QZWavDest give the same
// file, byte for byte, header included.
TEST_P(WavDestPcm, OutputIsByteExactWithWaveWriter)
{
    const PcmCase& c = GetParam();
    PcmAudio tone = makeTone(440.0, c.seconds, c.sampleRate, c.channels);
    const std::string reference = folder.file("reference.wav");
    {
        WaveWriter writer(reference, static_cast<uint32_t>(c.sampleRate), 16, c.channels);
        if (!tone.samples.empty())
            writer.writeBytes(tone.samples.data(), tone.samples.size() * sizeof(int16_t));
        writer.close();
    }
    const std::string written = folder.file("written.wav");
    ASSERT_EQ(runPipelineToEos("filesrc location=\"" + reference + "\" ! wavparse ! qzwavdest ! filesink location=\"" +
                               written + "\""),
              "");
    EXPECT_EQ(readFileBytes(written), readFileBytes(reference));
}

INSTANTIATE_TEST_SUITE_P(Formats, WavDestPcm,
                         ::testing::Values(PcmCase{"Stereo44k", 44100, 2, 1.5}, PcmCase{"Mono22k", 22050, 1, 0.7},
                                           PcmCase{"NoSamples", 48000, 2, 0.0}),
                         [](const ::testing::TestParamInfo<PcmCase>& info) { return info.param.name; });

struct FloatCase {
    const char* name;
    int channels;
};

class WavDestFloat : public GraphTest, public ::testing::WithParamInterface<FloatCase> {};

// Interleaved float samples are written as the 16-bit samples GStreamer's
// converter makes of them without dither, byte for byte: the value of every
// step and of the quarter steps between, either side of zero, full scale
// and beyond it, and what is no number. (The WMA decoders' planar samples,
// which that converter takes another way, are checked through the decode:
// SongDecodingTest's SongTrack.)
TEST_P(WavDestFloat, WritesWhatGStreamersConverterWrites)
{
    const FloatCase& c = GetParam();
    std::vector<float> samples;
    for (int step = -32800; step <= 32800; ++step) {
        for (double part : {0.0, 0.25, 0.5, 0.75})
            samples.push_back(float((step + part) / 32768.0));
        samples.push_back(float((step + 0.5) / 32767.0));
    }
    for (float odd : {1.0f, -1.0f, 1.5f, -1.5f, 1e-9f, -1e-9f, -0.0f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN})
        samples.push_back(odd);
    samples.resize(samples.size() / size_t(c.channels) * size_t(c.channels));
    const std::string raw = folder.file("floats.raw");
    writeFileBytes(raw, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(samples.data()),
                                             reinterpret_cast<const uint8_t*>(samples.data() + samples.size())));
    const std::string parse = "filesrc location=\"" + raw +
                              "\" ! rawaudioparse use-sink-caps=false format=pcm pcm-format=f32le "
                              "sample-rate=44100 num-channels=" +
                              std::to_string(c.channels);
    const std::string converted = folder.file("converted.wav"), written = folder.file("written.wav");
    ASSERT_EQ(runPipelineToEos(parse + " ! audioconvert dithering=0 ! audio/x-raw,format=S16LE ! qzwavdest ! "
                                       "filesink location=\"" + converted + "\""),
              "");
    ASSERT_EQ(runPipelineToEos(parse + " ! qzwavdest ! filesink location=\"" + written + "\""), "");
    const std::vector<uint8_t> expected = readFileBytes(converted);
    ASSERT_EQ(expected.size(), 44 + samples.size() * 2);
    EXPECT_EQ(readFileBytes(written), expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WavDestFloat,
                         ::testing::Values(FloatCase{"Stereo", 2}, FloatCase{"Mono", 1}),
                         [](const ::testing::TestParamInfo<FloatCase>& info) { return info.param.name; });

// lamemp3enc output wrapped as format 0x0055: the header describes the
// stream, every size matches the file, and the file plays back (GStreamer's
// own WAV parser and MP3 decoder) for the length of the tone plus LAME's
// 1105-frame delay, within 100 ms. An MPEG stream of an odd number of bytes
// gets a zero byte at its end inside the data chunk: GStreamer's WAV parser
// takes a pad byte after the data for the start of another chunk and gives
// up on the file (MP3 decoders pass over a trailing zero byte).
TEST_F(WavDest, Mp3StreamGetsFormatTag55AndSizes)
{
    bool sawOddStream = false;
    for (double seconds : {3.0, 2.9, 2.8, 2.7, 2.6}) {
        SCOPED_TRACE(seconds);
        const std::string source = folder.file("source.wav");
        writeWav16(source, makeTone(440.0, seconds, 44100, 2));
        const std::string raw = folder.file("raw.mp3");
        const std::string written = folder.file("mp3.wav");
        const std::string encode = "filesrc location=\"" + source + "\" ! wavparse ! audioconvert ! lamemp3enc ! ";
        ASSERT_EQ(runPipelineToEos(encode + "filesink location=\"" + raw + "\""), "");
        ASSERT_EQ(runPipelineToEos(encode + "qzwavdest ! filesink location=\"" + written + "\""), "");
        const size_t streamBytes = readFileBytes(raw).size();
        sawOddStream |= streamBytes % 2 == 1;

        std::vector<uint8_t> bytes = readFileBytes(written);
        ASSERT_GT(bytes.size(), 70u);
        EXPECT_EQ(tag(bytes, 0), "RIFF");
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(tag(bytes, 8), "WAVE");
        EXPECT_EQ(tag(bytes, 12), "fmt ");
        EXPECT_EQ(le32(bytes, 16), 30u);
        EXPECT_EQ(le16(bytes, 20), 0x0055);
        EXPECT_EQ(le16(bytes, 22), 2);
        EXPECT_EQ(le32(bytes, 24), 44100u);
        EXPECT_EQ(le16(bytes, 32), 1);   // block align
        EXPECT_EQ(le16(bytes, 36), 12);  // MPEG Layer III extension bytes
        EXPECT_EQ(le16(bytes, 38), 1);   // MPEGLAYER3_ID_MPEG
        EXPECT_EQ(tag(bytes, 50), "fact");
        // Sample frames: the tone plus LAME's delay, rounded up to whole MPEG
        // frames of 1152 with LAME's end padding (at most two frames more).
        EXPECT_GE(le32(bytes, 58), seconds * 44100 + 1105);
        EXPECT_LE(le32(bytes, 58), seconds * 44100 + 1105 + 2 * 1152);
        EXPECT_EQ(tag(bytes, 62), "data");
        const uint32_t dataBytes = le32(bytes, 66);
        EXPECT_EQ(dataBytes, streamBytes + streamBytes % 2);
        EXPECT_EQ(dataBytes + 70, bytes.size());
        EXPECT_EQ(bytes[70], 0xFF);  // the first MPEG frame starts the data
        // LAME's default is variable bit rate: the average is the data over
        // the stream's duration (fact frames / rate), within rounding.
        const double average = dataBytes * 44100.0 / le32(bytes, 58);
        EXPECT_NEAR(le32(bytes, 28), average, average * 0.01);

        PcmAudio back = decodeWithGStreamer(written);
        EXPECT_EQ(back.channels, 2);
        EXPECT_NEAR(back.seconds(), seconds + 1105.0 / 44100, 0.100);
    }
    EXPECT_TRUE(sawOddStream) << "no tone length gave an MPEG stream of an odd number of bytes";
}

// A graph stopped while it plays (a cancelled load) leaves a file whose
// header counts exactly the samples written before the stop.
TEST_F(WavDest, StopWhilePlayingFinishesTheFile)
{
    GstElement* graph = appState.originalGraph;
    GError* rawError = nullptr;
    const std::string written = folder.file("live.wav");
    GstElement* chain = gst_parse_bin_from_description(
        ("audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! qzwavdest ! "
         "filesink location=\"" + written + "\"").c_str(),
        FALSE, &rawError);
    GErrorPtr error(rawError);
    ASSERT_NE(chain, nullptr) << (error ? error->message : "");
    gst_bin_add(GST_BIN(graph), chain);
    ASSERT_NE(gst_element_set_state(graph, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const auto deadline = std::chrono::steady_clock::now() + kGraphTestTimeout;
    while (std::chrono::steady_clock::now() < deadline &&
           (!std::filesystem::exists(written) || std::filesystem::file_size(written) < 44 + 44100))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(stopGraph(graph), 0);
    std::vector<uint8_t> bytes = readFileBytes(written);
    ASSERT_GT(bytes.size(), 44u + 44100u);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    WaveReader reader(written);
    EXPECT_EQ(reader.channelCount(), 2);
    emptyGraph(graph);
}

TEST(WavHeader, OddDataIsPaddedInTheRiffSize)
{
    WavStreamFormat mp3;
    mp3.kind = WavStreamFormat::Kind::MpegLayer3;
    mp3.channels = 1;
    mp3.sampleRate = 22050;
    std::vector<uint8_t> header = buildWavHeader(mp3, 1001);
    ASSERT_EQ(header.size(), 70u);
    EXPECT_EQ(le32(header, 4), 1002u + 62u);
    EXPECT_EQ(le32(header, 66), 1001u);
}

TEST(WavHeader, SizesSaturateAt32Bits)
{
    WavStreamFormat pcm;
    pcm.channels = 2;
    pcm.sampleRate = 44100;
    std::vector<uint8_t> header = buildWavHeader(pcm, 0x1'0000'0000ull);
    EXPECT_EQ(le32(header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(header, 40), 0xFFFFFFFFu);
}

struct FrameCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    MpegFrameInfo expected;
};

class MpegFrameHeader : public ::testing::TestWithParam<FrameCase> {};

TEST_P(MpegFrameHeader, GivesRateBitRateAndFrameSize)
{
    const FrameCase& c = GetParam();
    MpegFrameInfo info;
    ASSERT_EQ(parseMpegFrameHeader(c.bytes.data(), c.bytes.size(), info), c.valid);
    if (!c.valid)
        return;
    EXPECT_EQ(info.version, c.expected.version);
    EXPECT_EQ(info.bitrateKbps, c.expected.bitrateKbps);
    EXPECT_EQ(info.sampleRate, c.expected.sampleRate);
    EXPECT_EQ(info.channels, c.expected.channels);
    EXPECT_EQ(info.samplesPerFrame, c.expected.samplesPerFrame);
    EXPECT_EQ(info.frameBytes, c.expected.frameBytes);
}

// Frame sizes: 144 * 128000 / 44100 = 417; 72 * 64000 / 22050 = 208.
INSTANTIATE_TEST_SUITE_P(
    Headers, MpegFrameHeader,
    ::testing::Values(
        FrameCase{"Mpeg1JointStereo128k", {0xFF, 0xFB, 0x90, 0x64}, true, {1, 128, 44100, 2, 1152, 417}},
        FrameCase{"Mpeg2Mono64kAfterJunk", {0x00, 0xFF, 0x12, 0xFF, 0xF3, 0x80, 0xC0}, true, {2, 64, 22050, 1, 576, 208}},
        FrameCase{"Layer2IsNotLayer3", {0xFF, 0xFD, 0x90, 0x64}, false, {}},
        FrameCase{"FreeFormatBitRate", {0xFF, 0xFB, 0x00, 0x64}, false, {}},
        FrameCase{"TooShort", {0xFF, 0xFB, 0x90}, false, {}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// --- myNull -----------------------------------------------------------------------------

TEST_F(WavDest, NullElementPassesBytesThroughAndKeepsTheTrackNumber)
{
    const std::string source = folder.file("in.wav");
    writeWav16(source, makeTone(440.0, 0.5, 44100, 2));
    const std::string copy = folder.file("out.bin");
    ASSERT_EQ(runPipelineToEos("filesrc location=\"" + source + "\" ! mynull ! filesink location=\"" + copy + "\""),
              "");
    EXPECT_EQ(readFileBytes(copy), readFileBytes(source));

    ElementRef null = adoptElement(makeNullElement());
    ASSERT_NE(null, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(null.get()), "myNull");
    EXPECT_TRUE(setTrackNumber(null.get(), 1));
    gint track = 0;
    g_object_get(null.get(), "track-number", &track, nullptr);
    EXPECT_EQ(track, 1);
    ElementRef other = adoptElement(gst_element_factory_make("identity", nullptr));
    EXPECT_FALSE(setTrackNumber(other.get(), 1));
}

}  // namespace
