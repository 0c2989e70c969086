// Song decoding: MP3, WMA and WAV songs become a 16-bit PCM OriginalTrack;
// songs that cannot be used are refused with one message before any graph
// is built; failures while streaming reach the completion step as errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/AppState.h"
#include "core/TempFiles.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"
#include "stretch/WaveFile.h"
#include "tags/SongTags.h"
#include "tests/graphs/GraphTestSupport.h"

namespace {

enum class SongKind { Mp3Cbr, Mp3Vbr, Wma, Wma1, Wav };

struct SongCase {
    const char* name;
    SongKind kind;
    int sampleRate;
    int channels;
    int kbps;  // constant bit rate MP3 only
};

// The committed WMA fixture: a 440 Hz tone, mono, 44.1 kHz, 44032 frames,
// made with avenc_wmav2 (32 kbit/s) and asfmux.
constexpr double kWmaSeconds = 44032.0 / 44100.0;

// Reads the OriginalTrack through the stretch engine's reader, as every later
// step does.
PcmAudio readWithWaveReader(const std::string& path)
{
    WaveReader reader(path);
    PcmAudio audio;
    audio.sampleRate = static_cast<int>(reader.sampleRate());
    audio.channels = reader.channelCount();
    audio.bitsPerSample = reader.bitsPerSample();
    std::vector<int16_t> block(4096);
    while (size_t got = reader.readBytes(block.data(), block.size() * sizeof(int16_t)))
        audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + got / sizeof(int16_t));
    return audio;
}

class SongDecodingFormats : public GraphTest, public ::testing::WithParamInterface<SongCase> {};

// LAME puts 1105 frames of silence before the audio (576 + 529) and pads
// the last MPEG frame; lamemp3enc writes no LAME tag that would let the
// decoder trim them, so an MP3 song is longer than its tone by that delay
// plus less than one frame (26 ms at both rates).
constexpr double kLameDelayFrames = 1105.0;

// Each song is a 2-second 440 Hz tone (the WMA fixture: 1 second). The
// OriginalTrack must carry the song's own rate and channels as 16-bit PCM,
// the tone within 1 %, and the song's length (for MP3 with LAME's delay)
// within 60 ms; the WMA codec adds about 23 ms.
TEST_P(SongDecodingFormats, DecodesToPcmWithSourceRateChannelsToneAndLength)
{
    const SongCase& song = GetParam();
    PcmAudio tone = makeTone(440.0, 2.0, song.sampleRate, song.channels);
    double sourceSeconds = tone.seconds();
    std::string path;
    switch (song.kind) {
    case SongKind::Mp3Cbr:
    case SongKind::Mp3Vbr:
        path = folder.file("tone.mp3");
        ASSERT_EQ(writeMp3(path, tone, song.kind == SongKind::Mp3Vbr, song.kbps), "");
        sourceSeconds += kLameDelayFrames / song.sampleRate;
        break;
    case SongKind::Wma:
        path = folder.file("tone.wma");
        std::filesystem::copy_file(sourceDir() + "tests/fixtures/tone-440-44100-1.wma", path);
        sourceSeconds = kWmaSeconds;
        break;
    case SongKind::Wma1:
        // Made like the committed fixture, with the version 1 encoder.
        path = folder.file("tone1.wma");
        ASSERT_EQ(runPipelineToEos("audiotestsrc num-buffers=43 freq=440 volume=0.5 ! "
                                   "audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_wmav1 bitrate=32000 ! "
                                   "asfmux ! filesink location=\"" + path + "\""),
                  "");
        sourceSeconds = kWmaSeconds;
        break;
    case SongKind::Wav:
        path = folder.file("tone.wav");
        writeWav16(path, tone);
        break;
    }

    DecodeRun run = decodeAndWait(path);
    ASSERT_EQ(run.result, 0);
    if (song.kind != SongKind::Wav) {
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.eventSeen);
        EXPECT_TRUE(run.events.complete);
        EXPECT_FALSE(run.events.error) << run.events.errorText;
    }
    EXPECT_TRUE(recorder->messages().empty());
    EXPECT_EQ(appState.originalWave, folder.file(std::string(kSongTempPrefix) + "song_qztemp.wav"));

    PcmAudio decoded = readWithWaveReader(appState.originalWave);
    EXPECT_EQ(decoded.sampleRate, song.sampleRate);
    EXPECT_EQ(decoded.channels, song.channels);
    EXPECT_EQ(decoded.bitsPerSample, 16);
    EXPECT_NEAR(decoded.seconds(), sourceSeconds, 0.060);
    // The middle of the track, away from the codec's start and end.
    const size_t quarter = decoded.frames() / 4;
    EXPECT_NEAR(estimateFrequency(decoded, quarter, 2 * quarter), 440.0, 4.4);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongDecodingFormats,
                         ::testing::Values(SongCase{"Mp3Mono22kCbr", SongKind::Mp3Cbr, 22050, 1, 64},
                                           SongCase{"Mp3Mono22kVbr", SongKind::Mp3Vbr, 22050, 1, 0},
                                           SongCase{"Mp3Stereo44kCbr", SongKind::Mp3Cbr, 44100, 2, 128},
                                           SongCase{"Mp3Stereo44kVbr", SongKind::Mp3Vbr, 44100, 2, 0},
                                           SongCase{"WmaMono44k", SongKind::Wma, 44100, 1, 0},
                                           SongCase{"WmaVersion1Mono44k", SongKind::Wma1, 44100, 1, 0},
                                           SongCase{"WavStereo44k", SongKind::Wav, 44100, 2, 0}),
                         [](const ::testing::TestParamInfo<SongCase>& info) { return info.param.name; });

using SongDecoding = GraphTest;

std::vector<std::string> elementNames(GstElement* graph)
{
    std::vector<std::string> names;
    GstIterator* iterator = gst_bin_iterate_elements(GST_BIN(graph));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        names.push_back(GST_OBJECT_NAME(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return names;
}

bool hasElement(GstElement* graph, const std::string& name)
{
    std::vector<std::string> names = elementNames(graph);
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(SongDecoding, Mp3GraphHoldsTheNamedFilters)
{
    const std::string path = folder.file("named.mp3");
    ASSERT_EQ(writeMp3(path, makeTone(440.0, 1.0, 44100, 2), false), "");
    GraphEventWaiter waiter;
    ASSERT_EQ(decodeSong(path), 0);
    for (const std::string& name : {path, std::string(kSplitterName), std::string(kDecoderName),
                                    std::string(kWavDestName), appState.originalWave})
        EXPECT_TRUE(hasElement(appState.decodeGraph, name)) << name;
    EXPECT_TRUE(appState.loadingSong);
    EXPECT_FALSE(appState.songIsWma);
}

TEST_F(SongDecoding, WmaGraphHasNoSplitter)
{
    const std::string path = folder.file("named.WMA");
    std::filesystem::copy_file(sourceDir() + "tests/fixtures/tone-440-44100-1.wma", path);
    GraphEventWaiter waiter;
    ASSERT_EQ(decodeSong(path), 0);
    EXPECT_TRUE(appState.songIsWma);
    EXPECT_TRUE(hasElement(appState.decodeGraph, path));
    EXPECT_TRUE(hasElement(appState.decodeGraph, kDecoderName));
    EXPECT_FALSE(hasElement(appState.decodeGraph, kSplitterName));
}

TEST_F(SongDecoding, AsfFormatTagNamesTheWmaVersion)
{
    const std::string fixture = sourceDir() + "tests/fixtures/tone-440-44100-1.wma";
    EXPECT_EQ(asfAudioFormatTag(fixture), 0x0161);
    std::vector<uint8_t> bytes = readFileBytes(fixture);
    bytes.resize(100);  // cut inside the stream properties object
    writeFileBytes(folder.file("cut.wma"), bytes);
    EXPECT_EQ(asfAudioFormatTag(folder.file("cut.wma")), 0);
    writeFileBytes(folder.file("text.wma"), std::vector<uint8_t>(200, 'x'));
    EXPECT_EQ(asfAudioFormatTag(folder.file("text.wma")), 0);
    EXPECT_EQ(asfAudioFormatTag(folder.file("missing.wma")), 0);
}

struct TrackCase {
    const char* name;
    const char* file;     // the song's file name
    const char* encoder;  // what makes the song from raw audio
    const char* decoder;  // GStreamer's own decode of it, to 16-bit samples
    int channels;
};

class SongTrack : public GraphTest, public ::testing::WithParamInterface<TrackCase> {};

// A song decodes to the same track, sample for sample, as it did when
// GStreamer's own elements made the 16-bit samples: for MP3, the decoder
// itself; for WMA, its converter (without dither) from the decoder's float
// samples. The song memory knows a song by its decoded first seconds. The
// song is loud noise, so that the decoders give samples beyond full scale
// too.
TEST_P(SongTrack, IsWhatGStreamerMadeOfTheSong)
{
    const TrackCase& c = GetParam();
    const std::string path = folder.file(c.file);
    ASSERT_EQ(runPipelineToEos("audiotestsrc num-buffers=40 wave=white-noise volume=1.0 ! audio/x-raw,rate=44100,channels=" +
                               std::to_string(c.channels) + " ! audioconvert ! " + c.encoder + " ! filesink location=\"" +
                               path + "\""),
              "");
    const std::string reference = folder.file("reference.raw");
    ASSERT_EQ(runPipelineToEos("filesrc location=\"" + path + "\" ! " + c.decoder +
                               " ! audio/x-raw,format=S16LE,layout=interleaved ! filesink location=\"" + reference +
                               "\""),
              "");
    DecodeRun run = decodeAndWait(path);
    ASSERT_EQ(run.result, 0);
    ASSERT_TRUE(run.events.complete);
    const PcmAudio decoded = readWithWaveReader(appState.originalWave);
    EXPECT_EQ(decoded.channels, c.channels);
    const std::vector<uint8_t> expected = readFileBytes(reference);
    ASSERT_GT(expected.size(), 10000u);
    const std::vector<uint8_t> track(reinterpret_cast<const uint8_t*>(decoded.samples.data()),
                                     reinterpret_cast<const uint8_t*>(decoded.samples.data() + decoded.samples.size()));
    EXPECT_EQ(track, expected);
}

constexpr const char* kWma2Decode = "asfdemux ! avdec_wmav2 ! audioconvert dithering=0";
constexpr const char* kWma1Decode = "asfdemux ! avdec_wmav1 ! audioconvert dithering=0";
INSTANTIATE_TEST_SUITE_P(
    Songs, SongTrack,
    ::testing::Values(
        TrackCase{"Wma2Stereo", "noise.wma", "avenc_wmav2 bitrate=64000 ! asfmux", kWma2Decode, 2},
        TrackCase{"Wma2Mono", "noise.wma", "avenc_wmav2 bitrate=64000 ! asfmux", kWma2Decode, 1},
        TrackCase{"Wma1Stereo", "noise.wma", "avenc_wmav1 bitrate=64000 ! asfmux", kWma1Decode, 2},
        TrackCase{"Wma1Mono", "noise.wma", "avenc_wmav1 bitrate=64000 ! asfmux", kWma1Decode, 1},
        TrackCase{"Mp3Stereo", "noise.mp3", "lamemp3enc", "mpegaudioparse ! mpg123audiodec", 2}),
    [](const ::testing::TestParamInfo<TrackCase>& info) { return info.param.name; });

// A file that is no MP3 at all (fixed pseudo-random bytes): the parser finds
// no frame and raises an error instead of an end of stream.
TEST_F(SongDecoding, CorruptMp3ReachesCompletionAsError)
{
    std::mt19937 random(1);
    std::vector<uint8_t> bytes(64 * 1024);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    const std::string path = folder.file("corrupt.mp3");
    writeFileBytes(path, bytes);

    DecodeRun run = decodeAndWait(path);
    ASSERT_EQ(run.result, 0);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.eventSeen);
    EXPECT_TRUE(run.events.error);
    EXPECT_FALSE(run.events.complete);
    EXPECT_FALSE(run.events.errorText.empty());
}

// The WMA fixture cut inside its header object.
TEST_F(SongDecoding, TruncatedWmaReachesCompletionAsError)
{
    std::vector<uint8_t> bytes = readFileBytes(sourceDir() + "tests/fixtures/tone-440-44100-1.wma");
    ASSERT_GT(bytes.size(), 300u);
    bytes.resize(300);
    const std::string path = folder.file("truncated.wma");
    writeFileBytes(path, bytes);

    DecodeRun run = decodeAndWait(path);
    ASSERT_EQ(run.result, 0);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.eventSeen);
    EXPECT_TRUE(run.events.error);
    EXPECT_FALSE(run.events.complete);
}

// A song that vanished after the load's own check: the chain cannot add a
// source, so the splitter connection fails with its own message.
TEST_F(SongDecoding, ChainWithoutSourceReportsTheChainAndThenNoDecoder)
{
    const int result = buildDecoderChain(appState.decodeGraph, folder.file("missing.mp3"), false);
    EXPECT_EQ(result, kGraphReported);
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{kMsgNoSource, kMsgSplitterPointer}));
}

TEST_F(SongDecoding, FailedDecodeLeavesNothingForTheNext)
{
    appState.loadingSong = false;
    buildDecoderChain(appState.decodeGraph, folder.file("missing.mp3"), false);
    ASSERT_TRUE(hasElement(appState.decodeGraph, kSplitterName));  // left by the failed build

    const std::string path = folder.file("good.mp3");
    ASSERT_EQ(writeMp3(path, makeTone(440.0, 1.0, 44100, 2), false), "");
    GraphEventWaiter waiter;
    ASSERT_EQ(decodeSong(path), 0);
    std::vector<std::string> names = elementNames(appState.decodeGraph);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(kSplitterName)), 1);
    EXPECT_FALSE(hasElement(appState.decodeGraph, folder.file("missing.mp3")));
}

TEST_F(SongDecoding, WavSongInAnyCaseIsCopiedWithoutGraphOrTags)
{
    const std::string info = songInfoFilePath();
    writeFileBytes(info, {'o', 'l', 'd'});
    const std::string path = folder.file("tone.WaV");
    writeWav16(path, makeTone(440.0, 0.5, 44100, 2));
    appState.loadingSong = true;

    EXPECT_EQ(decodeSong(path), 0);
    EXPECT_FALSE(appState.loadingSong);
    EXPECT_EQ(readFileBytes(appState.originalWave), readFileBytes(path));
    EXPECT_EQ(readFileBytes(info), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(elementNames(appState.decodeGraph).empty());
}

TEST_F(SongDecoding, SongWithoutLyricsDeletesTheSongInfoFile)
{
    const std::string info = songInfoFilePath();
    writeFileBytes(info, {'o', 'l', 'd'});
    appState.lyricsAvailable = true;
    appState.lyricsText = "old lyrics";
    const std::string path = folder.file("plain.mp3");
    ASSERT_EQ(writeMp3(path, makeTone(440.0, 0.5, 44100, 1), false), "");

    DecodeRun run = decodeAndWait(path);
    EXPECT_TRUE(run.events.complete);
    EXPECT_FALSE(appState.lyricsAvailable);
    EXPECT_TRUE(appState.lyricsText.empty());
    EXPECT_FALSE(std::filesystem::exists(info));
}

TEST_F(SongDecoding, RefusedWmaFormatBuildsNothing)
{
    std::vector<uint8_t> bytes(64, 0);
    bytes[24] = 11;
    const std::string path = folder.file("old.wma");
    writeFileBytes(path, bytes);
    DecodeRun run = decodeAndWait(path);
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(run.started);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_EQ(recorder->messages()[0], std::make_pair(std::string(kMsgWmaFormat), std::string(kCaptionSorry)));
}

// Stopping the decode graph while it runs (the job runner's Cancel) still
// leaves a WAV file whose header counts what was written.
TEST_F(SongDecoding, StoppedDecodeLeavesACompleteWavFile)
{
    const std::string path = folder.file("long.mp3");
    ASSERT_EQ(writeMp3(path, makeTone(440.0, 120.0, 44100, 2), false), "");
    GraphEventWaiter waiter;
    appState.loadingSong = false;
    ASSERT_EQ(decodeSong(path), 0);
    ASSERT_TRUE(appState.loadingSong);
    stopGraph(appState.decodeGraph);
    emptyGraph(appState.decodeGraph);

    WaveReader reader(appState.originalWave);
    const uint64_t fileBytes = std::filesystem::file_size(appState.originalWave);
    EXPECT_EQ(reader.header().dataSize, fileBytes - 44);
    EXPECT_EQ(reader.header().riffSize, fileBytes - 8);
}

// --- Songs a load refuses before any graph is built --------------------------------

struct RefusedSong {
    const char* what;
    const char* name;
    void (*make)(const std::string& path);
    int result;
    const char* reason;
};

void writeBytesOf(const std::string& path, std::vector<uint8_t> bytes)
{
    writeFileBytes(path, bytes);
}

const RefusedSong kRefusedSongs[] = {
    {"missing file", "missing.mp3", [](const std::string&) {}, kGraphInputMissing, "No such file or directory"},
    {"dangling link", "dangling.mp3",
     [](const std::string& path) { std::filesystem::create_symlink(path + ".nowhere", path); }, kGraphInputMissing,
     "No such file or directory"},
    {"link loop", "loop.wma", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
     kGraphReported, "Too many levels of symbolic links"},
    {"FIFO named .mp3", "fifo.mp3", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     kGraphReported, "not a regular file"},
    {"FIFO named .wav", "fifo.wav", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     kGraphReported, "not a regular file"},
    {"folder named .wav", "folder.wav", [](const std::string& path) { std::filesystem::create_directory(path); },
     kGraphReported, "not a regular file"},
    {"WMA of 24 bytes", "short.wma", [](const std::string& path) { writeBytesOf(path, std::vector<uint8_t>(24, 0x30)); },
     kGraphReported, "too short"},
    {"random bytes named .wav", "noise.wav",
     [](const std::string& path) {
         std::mt19937 random(3);
         std::vector<uint8_t> bytes(4096);
         for (uint8_t& byte : bytes)
             byte = static_cast<uint8_t>(random());
         writeBytesOf(path, bytes);
     },
     kGraphReported, "not a RIFF WAVE file"},
    {"WAV without format chunk", "nofmt.wav",
     [](const std::string& path) {
         std::vector<uint8_t> bytes = makeWavBytes({});
         std::memcpy(&bytes[12], "junk", 4);  // the format chunk becomes one to skip
         writeBytesOf(path, bytes);
     },
     kGraphReported, "no format chunk"},
    {"WAV header cut short", "cut.wav",
     [](const std::string& path) {
         std::vector<uint8_t> bytes = makeWavBytes({});
         bytes.resize(30);
         writeBytesOf(path, bytes);
     },
     kGraphReported, "cut short"},
    {"WAV holding only its header", "header.wav",
     [](const std::string& path) { writeBytesOf(path, makeWavBytes({.frames = 0})); }, kGraphReported,
     "holds no sound"},
    {"WAV at 1 Hz", "slow.wav", [](const std::string& path) { writeBytesOf(path, makeWavBytes({.rate = 1})); },
     kGraphReported, "sample rate of 1 Hz"},
    {"A-law WAV", "alaw.wav",
     [](const std::string& path) { writeBytesOf(path, makeWavBytes({.formatTag = 6, .bits = 8})); },
     kGraphReported, "encoding other than PCM"},
};

// One message naming the file and the reason, with the song's file name as
// caption; nothing built, no track file, loadingSong as it was. A FIFO is
// refused without waiting for a writer (a blocking open would hang here).
TEST_F(SongDecoding, SongsThatCannotBeUsedAreRefusedWithOneMessage)
{
    for (const RefusedSong& song : kRefusedSongs) {
        SCOPED_TRACE(song.what);
        TempFolder songs;
        const std::string path = songs.file(song.name);
        song.make(path);
        recorder.reset();  // the old recorder puts its handler back first
        recorder = std::make_unique<MessageRecorder>();
        appState.loadingSong = true;

        EXPECT_EQ(decodeSong(path), song.result);
        EXPECT_TRUE(appState.loadingSong);
        ASSERT_EQ(recorder->messages().size(), 1u);
        const auto& [text, caption] = recorder->messages()[0];
        EXPECT_NE(text.find('"' + path + '"'), std::string::npos) << text;
        EXPECT_NE(text.find(song.reason), std::string::npos) << text;
        EXPECT_EQ(caption, song.name);
        EXPECT_TRUE(elementNames(appState.decodeGraph).empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "data")) << "tags were read";
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(kTempMarker), std::string::npos) << entry.path();
    }
}

// --- WAV songs the stretch engine cannot read as they are -----------------------------

struct ConvertedWav {
    const char* what;
    WavFixture fixture;
    bool lyingSize;  // the data chunk claims ten times what the file holds
};

const ConvertedWav kConvertedWavs[] = {
    {"24-bit stereo", {.channels = 2, .bits = 24, .frames = 22050}, false},
    {"32-bit PCM mono", {.bits = 32, .frames = 22050}, false},
    {"8-bit mono", {.bits = 8, .rate = 22050, .frames = 22050}, false},
    {"32-bit float mono", {.formatTag = 3, .bits = 32, .frames = 22050}, false},
    {"64-bit float stereo", {.formatTag = 3, .channels = 2, .bits = 64, .frames = 22050}, false},
    {"extensible 16-bit stereo", {.channels = 2, .frames = 22050, .extensible = true}, false},
    {"six channels", {.channels = 6, .rate = 48000, .frames = 24000}, false},
    {"16-bit with a lying data size", {.channels = 2, .frames = 22050}, true},
};

// The decode graph turns each into 16-bit PCM at the song's own rate with
// one or two channels, completing like an MP3 decode: the whole tone, same
// length (to the frame), same pitch (1 %, as the format tests).
TEST_F(SongDecoding, WavSongsTheEngineCannotReadAreConvertedToPcm16)
{
    for (const ConvertedWav& song : kConvertedWavs) {
        SCOPED_TRACE(song.what);
        const std::string path = folder.file("convert.wav");
        std::vector<uint8_t> bytes = makeWavBytes(song.fixture);
        if (song.lyingSize) {
            const size_t at = wavDataSizeOffset(song.fixture);
            const uint32_t claimed = u32At(bytes, at) * 10;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(claimed >> (8 * i));
        }
        writeFileBytes(path, bytes);

        DecodeRun run = decodeAndWait(path);
        ASSERT_EQ(run.result, 0);
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.eventSeen);
        EXPECT_TRUE(run.events.complete);
        EXPECT_TRUE(recorder->messages().empty());
        const PcmAudio track = readWithWaveReader(appState.originalWave);
        EXPECT_EQ(track.bitsPerSample, 16);
        EXPECT_EQ(track.channels, std::min(song.fixture.channels, 2));
        EXPECT_EQ(track.sampleRate, song.fixture.rate);
        EXPECT_EQ(track.frames(), song.fixture.frames);
        EXPECT_NEAR(estimateFrequency(track), 440.0, 4.4);
        std::filesystem::remove(appState.originalWave);
    }
}

// --- Temporary disk full --------------------------------------------------------------

// A WAV copy into a full temporary folder ends the load with the system's
// words and leaves no cut track; so does a converted WAV, through the graph.
TEST_F(SongDecoding, FullTemporaryDiskEndsTheLoadWithTheSystemsWords)
{
    SmallDisk disk(folder.file("small"));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    appState.tempDir = folder.file("small/");
    const std::string copied = folder.file("big.wav");
    writeWav16(copied, makeTone(440.0, 2.0, 44100, 2));  // 352 KB
    appState.loadingSong = true;
    EXPECT_EQ(decodeSong(copied), kGraphReported);
    ASSERT_EQ(recorder->messages().size(), 1u);
    EXPECT_NE(recorder->messages()[0].first.find("No space left on device"), std::string::npos)
        << recorder->messages()[0].first;
    EXPECT_EQ(recorder->messages()[0].second, "big.wav");
    EXPECT_TRUE(std::filesystem::is_empty(appState.tempDir));

    const std::string converted = folder.file("wide.wav");
    writeFileBytes(converted, makeWavBytes({.channels = 2, .bits = 24, .frames = 88200}));
    DecodeRun run = decodeAndWait(converted);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.events.error);
    EXPECT_NE(run.events.errorText.find("No space left on device"), std::string::npos) << run.events.errorText;
}

// --- Long song names --------------------------------------------------------------------

// A song file name of 255 bytes (the most a file name holds) whose cut for
// the temporary name falls inside a two-byte character: the track's name
// fits, keeps its marker and stays valid UTF-8; both a copied WAV and a
// decoded MP3 load.
TEST_F(SongDecoding, LongSongNamesGiveTemporaryNamesThatFit)
{
    std::string stem(3, 'a');
    while (stem.size() < 250)
        stem += "\xC3\xA9";  // é
    stem.resize(251);  // ends inside no character: 3 + 124 * 2 = 251
    for (const char* extension : {".wav", ".mp3"}) {
        SCOPED_TRACE(extension);
        const std::string path = folder.file(stem + extension);
        ASSERT_EQ(std::string(stem + extension).size(), 255u);
        if (std::string(extension) == ".wav")
            writeWav16(path, makeTone(440.0, 0.5, 44100, 1));
        else {
            // The helper's own temporary name would not fit beside this one.
            ASSERT_EQ(writeMp3(folder.file("short.mp3"), makeTone(440.0, 0.5, 44100, 1), false), "");
            std::filesystem::rename(folder.file("short.mp3"), path);
        }
        appState.songName = stem;

        DecodeRun run = decodeAndWait(path);
        ASSERT_EQ(run.result, 0);
        EXPECT_TRUE(recorder->messages().empty());
        const std::string name = std::filesystem::path(appState.originalWave).filename().string();
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_EQ(name.substr(name.size() - 11), kTempMarker);
        ASSERT_EQ(name.rfind(kSongTempPrefix, 0), 0u);
        const std::string kept = name.substr(5, name.size() - 16);
        EXPECT_EQ(stem.compare(0, kept.size(), kept), 0);
        EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3) << "cut inside a character";
        EXPECT_GT(readWithWaveReader(appState.originalWave).frames(), 20000u);
        std::filesystem::remove(appState.originalWave);
    }
}

}  // namespace
