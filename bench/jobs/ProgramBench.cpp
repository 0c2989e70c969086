// What the window program's two long roads cost, from the user's action to
// the first sound reaching the audio output, next to the bare work they do.
//
// The song: 4 minutes of stereo pink noise at 44.1 kHz, 192 kbit/s MP3
// (bench/graphs/BenchSupport.h). The program runs in this process on Qt's
// offscreen platform with its real graphs; its audio output is the default
// sink (the PulseAudio null sink under scripts/pulse.sh) with a probe on its
// input that notes when the first buffer of a new track arrives.
//
// LoadToSound/MINUTES: loadSong until the first buffer of a song of 4 and of
//   60 minutes reaches the sink.
//   Parts (each timed on its own, after the whole run): the decode as a load
//   does it without the tempo measured beside it, the tempo detection on the
//   finished track (stretch command with -bpm), the playback build to its
//   first buffer. The load measures the tempo while the song decodes, so
//   "ratio" is (total - the fixed waits: the job runner's first 200 ms tick
//   and the 500 ms pause at the end of the tempo detection) / a plain
//   GStreamer decode of the same file (decodebin into a fake sink).
//   "longest_tick_gap_ms": the longest time between two ticks of a 30 ms
//   timer on the user-interface thread during the load (as the window's
//   clock runs): what the window froze for at most.
// PitchChangeToSound: OK of the pitch and tempo dialog (+2 semitones, 110 %)
//   until the first buffer of the new track reaches the sink, less the first
//   200 ms tick, over the same change done by SoundTouch on the song held in
//   memory ("ratio").
#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/Commands.h"
#include "app/Startup.h"
#include "bench/graphs/BenchSupport.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"
#include "graphs/TrackPlayback.h"
#include "jobs/JobRunner.h"
#include "jobs/PitchTempoDialog.h"
#include "stretch/SampleConversion.h"
#include "stretch/StretchCommand.h"
#include "stretch/WaveFile.h"

namespace {

using bench::BenchFolder;
using bench::Clock;
using bench::secondsSince;

constexpr double kFirstTickSeconds = 0.2;
constexpr double kTempoEndPauseSeconds = 0.5;

// When the first buffer of the track built last reached the sink.
std::atomic<int64_t> firstBufferAt{0};

int64_t now()
{
    return Clock::now().time_since_epoch().count();
}

double secondsBetween(int64_t from, int64_t to)
{
    return std::chrono::duration<double>(Clock::duration(to - from)).count();
}

GstPadProbeReturn noteFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer)
{
    int64_t none = 0;
    firstBufferAt.compare_exchange_strong(none, now());
    return GST_PAD_PROBE_REMOVE;
}

// The program's own output (autoaudiosink) with the probe on its input.
void probeTheAudioOutput()
{
    setPlaybackSinkFactory([] {
        GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteFirstBuffer, nullptr, nullptr);
            gst_object_unref(pad);
        }
        firstBufferAt = 0;
        return sink;
    });
}

double waitForFirstBuffer(int64_t since)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (firstBufferAt == 0 && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (firstBufferAt == 0)
        throw std::runtime_error("no sound reached the output");
    return secondsBetween(since, firstBufferAt);
}

// A plain GStreamer decode of the song, its samples dropped as they come.
void decodePlainly(const std::string& path)
{
    GError* rawError = nullptr;
    const std::string description = "filesrc location=\"" + path +
                                    "\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! fakesink sync=false";
    ElementRef pipeline = adoptElement(gst_parse_launch(description.c_str(), &rawError));
    GErrorPtr error(rawError);
    if (!pipeline)
        throw std::runtime_error("no plain pipeline");
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    BusRef bus(gst_element_get_bus(pipeline.get()));
    MessageRef end(gst_bus_timed_pop_filtered(bus.get(), GST_CLOCK_TIME_NONE,
                                              static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!end || GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS)
        throw std::runtime_error("the plain decode failed");
}

// The program in this process, with the song loaded once the setup is done.
struct Program {
    explicit Program(const BenchFolder& folder)
    {
        resetAppState();
        appState.tempDir = folder.path + "tmp/";
        appState.dataDir = folder.path + "data/";
        appState.programDir = CANTORELLE_BUILD_DIR "/";  // the skin beside the program
        std::filesystem::create_directories(appState.tempDir);
        std::filesystem::create_directories(appState.dataDir);
        previous = setMessageHandler([](const std::string& text, const std::string&) {
            throw std::runtime_error("the program said: " + text);
        });
        if (!startWindowProgram().empty())
            throw std::runtime_error("the program did not start");
        probeTheAudioOutput();
    }
    ~Program()
    {
        shutDown();
        setPlaybackSinkFactory({});
        setMessageHandler(previous);
    }
    MessageHandler previous;
};

void LoadToSound(benchmark::State& state)
{
    BenchFolder folder("load", "song.mp3", "lamemp3enc target=bitrate cbr=true bitrate=192",
                       static_cast<int>(state.range(0)));
    Program program(folder);
    double total = 0, decode = 0, tempo = 0, playback = 0, plain = 0, longestGap = 0;
    for (auto _ : state) {
        // The whole road, as the user waits for it, with a clock beside it.
        QTimer clock;
        clock.setInterval(30);
        auto lastTick = Clock::now();
        QObject::connect(&clock, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, secondsSince(lastTick) * 1000);
            lastTick = Clock::now();
        });
        clock.start();
        const int64_t start = now();
        loadSong(folder.song);
        clock.stop();
        if (!appState.songLoaded)
            throw std::runtime_error("the song did not load");
        total += waitForFirstBuffer(start);

        // Its parts, one by one.
        state.PauseTiming();
        handleCommand(CMD_PLAY);  // stop
        auto at = Clock::now();
        appState.loadingSong = false;
        if (decodeSong(folder.song) != 0)
            throw std::runtime_error("decode did not start");
        for (const auto deadline = Clock::now() + std::chrono::minutes(10); Clock::now() < deadline;) {
            const GraphEvents events = drainGraphEvents(appState.decodeGraph);
            if (events.complete || events.error)
                break;
            g_usleep(1000);
        }
        stopGraph(appState.decodeGraph);
        emptyGraph(appState.decodeGraph);
        decode += secondsSince(at);
        at = Clock::now();
        const std::string copy = appState.tempDir + "bench_copy_qztemp.wav";
        const char* arguments[] = {"soundstretch", appState.originalWave.c_str(), copy.c_str(), "-bpm"};
        runStretchCommand(4, arguments, 1, 0);
        tempo += secondsSince(at);
        const int64_t built = now();
        buildOriginalPlayback(appState.originalWave);
        runOriginalGraph();
        playback += waitForFirstBuffer(built);
        handleCommand(CMD_PLAY);
        appState.playing = false;

        at = Clock::now();
        decodePlainly(folder.song);
        plain += secondsSince(at);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["total_s"] = total / runs;
    state.counters["decode_s"] = decode / runs;
    state.counters["tempo_s"] = tempo / runs;
    state.counters["playback_s"] = playback / runs;
    state.counters["plain_s"] = plain / runs;
    state.counters["ratio"] = (total - runs * (kFirstTickSeconds + kTempoEndPauseSeconds)) / plain;
    state.counters["longest_tick_gap_ms"] = longestGap;
}

void PitchChangeToSound(benchmark::State& state)
{
    BenchFolder folder("pitch", "song.mp3", "lamemp3enc target=bitrate cbr=true bitrate=192");
    Program program(folder);
    loadSong(folder.song);
    if (!appState.songLoaded)
        throw std::runtime_error("the song did not load");
    // The song as the change reads it, held in memory as float frames.
    WaveReader reader(appState.tempDir + "trans1_qztemp.wav");
    const int channels = reader.channelCount();
    const int rate = static_cast<int>(reader.sampleRate());
    std::vector<float> song;
    std::vector<int16_t> block(4096 * channels);
    std::vector<float> converted(block.size());
    while (!reader.atEnd()) {
        const size_t got = reader.readBytes(block.data(), block.size() * sizeof(int16_t)) / sizeof(int16_t);
        samplesToFloat(block.data(), converted.data(), got);
        song.insert(song.end(), converted.begin(), converted.begin() + got);
    }

    double program_s = 0, memory_s = 0;
    for (auto _ : state) {
        // OK in the dialog with +2 semitones and 110 %, as okPressed and
        // showPitchTempoDialog do it.
        const int64_t start = now();
        if (appState.playing)
            handleCommand(CMD_PLAY);
        storePitchTempoInput("2", "110");
        appState.changingPitchTempo = true;
        appState.startPitchTempo = true;
        runJobs();
        handleCommand(CMD_PLAY);
        if (appState.jobFailed)
            throw std::runtime_error("the change failed");
        program_s += waitForFirstBuffer(start) - kFirstTickSeconds;

        state.PauseTiming();
        const auto at = Clock::now();
        soundtouch::SoundTouch touch;
        touch.setSampleRate(rate);
        touch.setChannels(channels);
        touch.setPitchSemiTones(2);
        touch.setTempoChange(10);
        std::vector<float> out(block.size());
        const size_t frames = song.size() / channels;
        for (size_t at = 0; at < frames; at += 4096) {
            const size_t n = std::min<size_t>(4096, frames - at);
            touch.putSamples(song.data() + at * channels, static_cast<unsigned>(n));
            while (touch.receiveSamples(out.data(), 4096) > 0) {
            }
        }
        touch.flush();
        while (touch.receiveSamples(out.data(), 4096) > 0) {
        }
        memory_s += secondsSince(at);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["program_s"] = program_s / runs;
    state.counters["memory_s"] = memory_s / runs;
    state.counters["ratio"] = program_s / memory_s;
}

BENCHMARK(LoadToSound)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LoadToSound)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PitchChangeToSound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
