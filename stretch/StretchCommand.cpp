#include "stretch/StretchCommand.h"

#include <BPMDetect.h>

#include "stretch/BeatSteadiness.h"
#include <SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <locale.h>
#include <memory>
#include <new>
#include <system_error>
#include <stdlib.h>

#include "stretch/SampleConversion.h"
#include "stretch/StretchEngine.h"
#include "stretch/StretchTexts.h"

float sourceBpm = 0.0f;
std::string stretchMessages;

namespace {

std::atomic<bool> runsStopped{false};
// The stop request of the runs on this thread (StretchStopScope), or none.
thread_local const std::atomic<bool>* runStopRequest = nullptr;

void stopWhenAsked()
{
    if (runsStopped.load(std::memory_order_relaxed))
        throw StretchError("stopped: the program ends");
    if (runStopRequest && runStopRequest->load(std::memory_order_relaxed))
        throw StretchError("stopped: a newer change replaces this one");
}

// Audio passes through these two blocks, owned by the run: the file's bytes
// as they stand (read and written as raw bytes; 16-bit little-endian samples),
// and the same samples as the library's floats.
constexpr size_t kBlockBytes = 4096;
constexpr size_t kBlockSamples = kBlockBytes / 2;

struct Blocks {
    int16_t pcm[kBlockSamples];    // kBlockBytes of the file
    float samples[kBlockSamples];
};

// --- stretchMessages ---------------------------------------------------

void appendToMessages(std::string_view text)
{
    stretchMessages.append(text);
    if (stretchMessages.size() > kStretchMessagesCapacity) {
        stretchMessages.resize(kStretchMessagesCapacity - 4);
        stretchMessages.append("...\n");
    }
}

void startMessages()
{
    stretchMessages.clear();
    appendToMessages("version string=");
    appendToMessages(soundtouch::SoundTouch::getVersionString());
    appendToMessages("\n");
}

// --- Parsing -------------------------------------------------------------

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads the longest valid decimal start of text as strtod does, but always
// with '.' as the decimal point whatever the user's locale; no valid start
// gives 0. "nan" also gives 0: no change can be made of it.
float readNumber(const char* text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const double value = cLocale ? strtod_l(text, nullptr, cLocale) : strtod(text, nullptr);
    if (std::isnan(value))
        return 0.0f;
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

// The value of a switch: the text after its first '='.
float switchValue(const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw StretchError(stretchtext::illegalParameter(text));
    return readNumber(text.c_str() + equals + 1);
}

// "-engine=finest" or "-engine=quick": 1 for the finest engine.
int engineValue(const std::string& text)
{
    const size_t equals = text.find('=');
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    if (value == "finest")
        return 1;
    if (value == "quick")
        return 0;
    throw StretchError(stretchtext::illegalParameter(text));
}

void parseSwitch(const std::string& text, StretchParams& params)
{
    if (text.empty() || text[0] != '-')
        throw StretchError(stretchtext::illegalParameter(text));
    // Only the letter after the '-' counts: "-t=20" is "-tempo=20".
    switch (lowerAscii(text.size() > 1 ? text[1] : '\0')) {
    case 't':
        params.tempoChange = switchValue(text);
        break;
    case 'p':
        params.pitchChange = switchValue(text);
        break;
    case 'r':
        params.rateChange = switchValue(text);
        break;
    case 'b':
        params.bpmRequested = 1;
        params.wantedBpm = text.find('=') == std::string::npos ? 0.0f : switchValue(text);
        break;
    case 'd':
        params.bpmRequested = 1;
        params.wantedBpm = 0.0f;
        break;
    case 'c':
        params.centsChange = switchValue(text);
        break;
    case 'e':
        params.finestEngine = engineValue(text);
        break;
    case 'f':
        params.keepFormants = 1;
        break;
    case 'q':
        params.quickSeek = 1;
        break;
    case 'n':
        params.skipAntiAlias = 1;
        break;
    case 'l':
        throw StretchError(std::string(stretchtext::licence));
    default:
        throw StretchError(stretchtext::illegalParameter(text));
    }
}

float clampTo(float value, float lowest, float highest)
{
    return value < lowest ? lowest : (value > highest ? highest : value);
}

// --- The steps of a run -------------------------------------------------


void checkInputFormat(const WaveReader& reader, const std::string& path)
{
    checkFrames(path, reader.bitsPerSample(), reader.channelCount(), reader.sampleRate());
}

// Creating the output truncates it; when it is the input file itself (or a
// link to it) the song would be destroyed before it was read.
void checkOutputIsNotInput(const std::string& inputPath, const std::string& outputPath)
{
    std::error_code error;
    if (std::filesystem::equivalent(inputPath, outputPath, error))
        throw StretchError(stretchtext::outputIsInput(outputPath));
}

void runBpmStep(WaveReader& reader, StretchParams& params, uint8_t measureBpm, float knownBpm, Blocks& blocks)
{
    if (measureBpm) {
        TempoMeter meter(params.inputPath, reader.sampleRate(), reader.bitsPerSample(), reader.channelCount());
        while (!reader.atEnd()) {
            stopWhenAsked();
            const size_t count = reader.readBytes(blocks.pcm, kBlockBytes);
            if (count == 0)
                break;
            meter.put(blocks.pcm, count);
        }
        sourceBpm = meter.bpm();
    } else {
        sourceBpm = knownBpm;
    }
    reader.rewind();
    applyWantedBpm(params, sourceBpm);
}

// Moves every frame the engine has ready into the output, at most one
// block at a time.
void drain(StretchEngine& engine, WaveWriter& writer, Blocks& blocks, int channels)
{
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    const size_t blockFrames = kBlockBytes / frameBytes;
    size_t frames;
    do {
        frames = engine.receive(blocks.samples, blockFrames);
        if (frames > 0) {
            floatToSamples(blocks.samples, blocks.pcm, frames * static_cast<size_t>(channels));
            writer.writeBytes(blocks.pcm, frames * frameBytes);
        }
    } while (frames > 0);
}

void processFile(StretchEngine& engine, WaveReader& reader, WaveWriter& writer, Blocks& blocks)
{
    const int channels = reader.channelCount();
    const size_t frameBytes = static_cast<size_t>(reader.frameBytes());
    const size_t readBytes = std::min(kBlockBytes, engine.largestPut() * frameBytes);
    while (!reader.atEnd()) {
        stopWhenAsked();
        const size_t count = reader.readBytes(blocks.pcm, readBytes);
        if (count == 0)
            break;
        samplesToFloat(blocks.pcm, blocks.samples, count / 2);
        engine.put(blocks.samples, count / frameBytes);
        drain(engine, writer, blocks, channels);
    }
    engine.flush();
    drain(engine, writer, blocks, channels);
}

}  // namespace

struct TempoMeter::Detector {
    Detector(uint32_t sampleRate, int channels)
        : channels(channels), frameBytes(static_cast<size_t>(channels) * 2),
          detector(channels, static_cast<int>(sampleRate)), steadiness(sampleRate)
    {
    }
    int channels;
    size_t frameBytes;
    soundtouch::BPMDetect detector;
    BeatSteadiness steadiness;  // whether the detector's tempo is a steady beat
    bool sound = false;         // a sample other than zero came
    Blocks blocks;
    size_t pending = 0;  // bytes in blocks.pcm not yet measured (less than a block)

    // Measures the whole frames of the block's first `bytes`; returns how
    // many bytes they took.
    size_t measure(size_t bytes)
    {
        const size_t frames = bytes / frameBytes;
        const size_t samples = frames * static_cast<size_t>(channels);
        if (!sound)
            sound = std::any_of(blocks.pcm, blocks.pcm + samples, [](int16_t sample) { return sample != 0; });
        samplesToFloat(blocks.pcm, blocks.samples, frames * static_cast<size_t>(channels));
        // Before the detector, which may use the samples as its workspace.
        steadiness.put(blocks.samples, frames, channels);
        detector.inputSamples(blocks.samples, static_cast<int>(frames));
        return frames * frameBytes;
    }
};

TempoMeter::TempoMeter(const std::string& path, uint32_t sampleRate, int bitsPerSample, int channels)
{
    checkFrames(path, bitsPerSample, channels, sampleRate);
    checkChannelCount(channels);
    detector_ = std::make_unique<Detector>(sampleRate, channels);
}

TempoMeter::~TempoMeter() = default;

void TempoMeter::put(const void* bytes, size_t count)
{
    // Measured a block at a time, as a run reads its file; what is left over
    // waits in the block for the next piece.
    Detector& d = *detector_;
    const auto* from = static_cast<const uint8_t*>(bytes);
    auto* block = reinterpret_cast<uint8_t*>(d.blocks.pcm);
    while (count > 0) {
        const size_t taken = std::min(count, kBlockBytes - d.pending);
        std::copy(from, from + taken, block + d.pending);
        d.pending += taken;
        from += taken;
        count -= taken;
        if (d.pending == kBlockBytes) {
            d.measure(kBlockBytes);
            d.pending = 0;
        }
    }
}

float TempoMeter::bpm()
{
    Detector& d = *detector_;
    if (const size_t measured = d.measure(d.pending); measured > 0) {
        // A cut frame's bytes stay for the next piece.
        auto* block = reinterpret_cast<uint8_t*>(d.blocks.pcm);
        std::copy(block + measured, block + d.pending, block);
        d.pending -= measured;
    }
    const float bpm = d.detector.getBpm();
    // The detector names a tempo for a sweep or a held chord too: only a
    // steady beat's is the song's.
    return beatMatches(d.steadiness.reading(), bpm) ? bpm : 0.0f;
}

BeatSteadinessReading TempoMeter::steadiness() const
{
    return detector_->steadiness.reading();
}

bool TempoMeter::heardSound() const
{
    return detector_->sound;
}

StretchParams parseStretchParams(int argumentCount, const char* const* arguments)
{
    if (argumentCount < 3) {
        if (argumentCount > 1 && arguments[1][0] == '-' && lowerAscii(arguments[1][1]) == 'l')
            throw StretchError(std::string(stretchtext::licence));
        throw StretchError(std::string(stretchtext::introduction) + std::string(stretchtext::usage));
    }
    StretchParams params;
    params.inputPath = arguments[1];
    int firstSwitch = 3;
    if (arguments[2][0] == '-')
        firstSwitch = 2;
    else
        params.outputPath = arguments[2];
    for (int i = firstSwitch; i < argumentCount; ++i)
        parseSwitch(arguments[i], params);

    params.tempoChange = clampTo(params.tempoChange, -95.0f, 5000.0f);
    params.pitchChange = clampTo(params.pitchChange, -60.0f, 60.0f);
    params.rateChange = clampTo(params.rateChange, -95.0f, 5000.0f);
    params.centsChange = clampTo(params.centsChange, -float(kMostCents), float(kMostCents));
    return params;
}

void applyWantedBpm(StretchParams& params, float bpm)
{
    if (bpm > 0.0f && params.wantedBpm > 0.0f)
        params.tempoChange = clampTo((params.wantedBpm / bpm - 1.0f) * 100.0f, -99.0f, 5000.0f);
}

int runStretchCommand(int argumentCount, const char* const* arguments, uint8_t measureBpm, float knownBpm)
{
    startMessages();
    // Declared outside the guarded block so that a failed run can close the
    // output without finishing its header.
    std::optional<WaveReader> reader;
    std::optional<WaveWriter> writer;
    try {
        auto blocks = std::make_unique<Blocks>();
        StretchParams params = parseStretchParams(argumentCount, arguments);
        reader.emplace(params.inputPath);
        checkInputFormat(*reader, params.inputPath);
        if (params.outputPath) {
            checkOutputIsNotInput(params.inputPath, *params.outputPath);
            writer.emplace(*params.outputPath, reader->sampleRate(), reader->bitsPerSample(),
                           reader->channelCount());
        }
        if (params.bpmRequested)
            runBpmStep(*reader, params, measureBpm, knownBpm, *blocks);
        const auto engine = makeStretchEngine(params, reader->sampleRate(), reader->channelCount());
        if (writer)
            processFile(*engine, *reader, *writer, *blocks);
        reader.reset();
        if (writer)
            writer->close();
    } catch (const std::bad_alloc&) {
        appendToMessages(stretchtext::outOfMemory);
        appendToMessages("\n");
    } catch (const std::exception& error) {
        appendToMessages(error.what());
        appendToMessages("\n");
    }
    if (writer)
        writer->abandon();
    return -1;
}

// Refuses input the command is not made for before anything is processed or
// written: the blocks, the library and the detector assume 16-bit frames of
// a few bytes at a sensible rate.
void checkFrames(const std::string& path, int bitsPerSample, int channels, uint32_t sampleRate)
{
    if (bitsPerSample != 16)
        throw StretchError(stretchtext::unsupportedSampleWidth(path, bitsPerSample));
    if (channels <= 0)
        throw StretchError(stretchtext::noChannels(path, channels));
    if (sampleRate < kLowestSampleRate || sampleRate > kHighestSampleRate)
        throw StretchError(stretchtext::unsupportedSampleRate(path, sampleRate, kLowestSampleRate, kHighestSampleRate));
}

void setUpStretchProcessor(soundtouch::SoundTouch& processor, uint32_t sampleRate, int channels,
                           const StretchParams& params)
{
    processor.setSampleRate(sampleRate);
    checkChannelCount(channels);
    processor.setChannels(static_cast<unsigned>(channels));
    processor.setTempoChange(params.tempoChange);
    processor.setPitchSemiTones(transposition(params));
    processor.setRateChange(params.rateChange);
    processor.setSetting(SETTING_USE_QUICKSEEK, params.quickSeek);
    processor.setSetting(SETTING_USE_AA_FILTER, params.skipAntiAlias == 0 ? 1 : 0);
}

void checkChannelCount(int channels)
{
    if (channels != 1 && channels != 2)
        throw StretchError(std::string(stretchtext::illegalChannelCount));
}

double transposition(const StretchParams& params)
{
    return double(params.pitchChange) + 0.01 * double(params.centsChange);
}

double stretchTempoFactor(const StretchParams& params)
{
    // The library's own tempo and rate, each 1 + change / 100: both shorten
    // the output.
    return (1.0 + 0.01 * double(params.tempoChange)) * (1.0 + 0.01 * double(params.rateChange));
}

void stopStretchRuns(bool stop)
{
    runsStopped = stop;
}

StretchStopScope::StretchStopScope(const std::atomic<bool>* request) : previous_(runStopRequest)
{
    runStopRequest = request;
}

StretchStopScope::~StretchStopScope()
{
    runStopRequest = previous_;
}

bool stretchRunsStopped()
{
    return runsStopped.load();
}

std::string_view stretchFailureText()
{
    const size_t versionLineEnd = stretchMessages.find('\n');
    if (versionLineEnd == std::string::npos)
        return {};
    return std::string_view(stretchMessages).substr(versionLineEnd + 1);
}
