// What the window program's two long roads cost, from the user's action to
// the first sound reaching the audio output, next to the bare work they do.
//
// The song: 4 minutes of stereo pink noise at 44.1 kHz, 192 kbit/s MP3
// (bench/graphs/BenchSupport.h). The program runs in this process on Qt's
// offscreen platform with its real graphs; its audio output is the default
// sink (the PulseAudio null sink under scripts/pulse.sh) with a probe on its
// input that notes when the first buffer of a new track arrives.
//
// SongHeardAtOnce: a 4-minute and a 60-minute MP3 (192 kbit/s) and a
//   4-minute WMA, in one run, each tried five times by each player in turn,
//   round by round (the figures are the medians; the tick gap the longest). For each
//   (suffix _mp3_4min, _mp3_60min, _wma_4min): "first_sound_ms" (loadSong until its first sound is heard
//   from the null sink's monitor; targets 300 ms and at most 1.5 x the
//   plain player), "plain_first_sound_ms" (a plain GStreamer player, playbin
//   into the same kind of output, set playing the same way, until its first
//   sound is heard), "first_ratio" (the first try is of a song the memory
//   does not know yet, the others of one it knows by its unchanged file);
//   "first_sound_ms_<song>_by_sound" and "first_ratio_<song>_by_sound" (the
//   same song chosen five times more under other names, each new: the
//   memory knows it by its sound only, once its first 10 s are decoded, and
//   the singer's key comes first); "decode_end_s" (the choice until the
//   decode has written the whole track), "plain_decode_s" (the fastest
//   plain GStreamer decode of the same file into a WAV file in the same
//   folder: mpegaudioparse ! mpg123audiodec for MP3, asfdemux ! avdec_wmav2
//   for WMA), "decode_ratio" (target at most 1.2); "tempo_s" (the choice
//   until the tempo is known and the load ends); "longest_tick_gap_ms" (the
//   longest wait of a 30 ms clock on the user-interface thread while the
//   decode runs; target at most 100 ms). For all: "ratio_60_to_4" (first
//   sound of the 60-minute MP3 over the 4-minute one; target at most 1.1).
// ChangeHeardAtOnce/finest:0 and /finest:1: with the quick engine, and with
//   the finest keeping the voice (its live stage in its real-time mode),
//   OK of the pitch and tempo dialog until the change is heard, for a 4-minute and a 60-minute song in one run (five changes
//   each, WAV songs that tell their place by their pitch: a sweep starting
//   again every 20 s, a beat beside it), recorded from the null sink's
//   monitor. Per length, the median of five changes: "first_sound_<M>min_ms"
//   (OK to the first sound in the new key heard), "first_buffer_<M>min_ms"
//   (OK to the live stage's first buffer at the audio output, as the
//   program sees it), "render_<M>min_s" (OK to the rendered track in place).
//   For all: "ratio_60_to_4" and "buffer_ratio_60_to_4" (60-minute song over
//   4-minute song),
//   "server_floor_ms" (the sound server's own output latency: a new stream
//   from its start to its first sound heard, the floor any player has),
//   "resume_error_ms" (largest, song time heard first after the change less
//   song time heard last before it), "switch_jump_ms" (the largest jump of
//   place heard after the change, across the move onto the rendered track),
//   "longest_gap_ms" (the longest silence heard after the change began).
// SwitchWithoutADip: a 60-second 220 Hz tone, transposed with + while it
//   plays, heard from the null sink from 0.2 s after the press to 1.5 s
//   after its render took over; five runs. "deepest_dip_db" (the level over
//   four periods of the tone at its lowest, under the recording's median:
//   where the live stage fades into the rendered track; target 1 dB),
//   "break_windows" (windows 40 dB down or more: breaks of a busy machine's
//   output, which ChangeHeardAtOnce counts as gaps).
// LoopGoesRound: the practice loop set with [ and ] (2.0 to 3.5 s) while a
//   20-second song that tells its place by its pitch plays (the sweep song),
//   heard from the null sink while it goes round for 8 s; three runs. For
//   all returns heard: "loop_gap_ms" (the longest break where the song goes
//   back; target 30 ms), "loop_end_error_ms" and "loop_start_error_ms" (the
//   largest distance of the song second heard just before and just after a
//   return from the loop's end and start; target 10 ms), "loop_length_error_ms"
//   (the loop's length heard against its own; target 5 ms), "mark_error_ms"
//   (the largest distance of the loop's start from the song second heard when
//   [ was pressed; target 30 ms), "returns" (the fewest returns heard in a run).
// LoopSpeedsUp: a loop from 2.0 to 3.0 s of an 8-second click track (a loud
//   click where the loop starts) that speeds up from 70 % to 100 % by 10 % a
//   pass, heard from the null sink for four passes; three runs.
//   "pass_error_ms" (the largest distance of a pass's length heard, from
//   its accent to the next, from the length its tempo gives, for the passes
//   that speed up; target 10 ms; "pass_error_median_ms" their median),
//   "end_pass_error_ms" (the same for the first pass at the end tempo, which
//   may hold the move onto its rendered track: target 25 ms),
//   "loop_gap_ms" (the longest break in the sound over the passes; target
//   30 ms), "passes" (the fewest passes heard in a run, 4 when none is
//   missed).
// SeekBesideTheRender: a 10-minute song that tells its place (the sweep
//   song) changed to +5 semitones at 120 %, so that the live stage plays
//   while the track renders beside the window; then a click on
//   the position slider at three quarters, heard from the null sink; three
//   runs. "seek_error_ms" (the largest distance of the song second heard
//   first after the seek from the one the thumb stands for; target 50 ms).
// LyricsFollowHeard: an 8-second MP3 that tells its place by its pitch, with
//   five timed lyric lines in its tag, played from its load while the line
//   shown is watched every 2 ms; three runs. "line_late_ms" and
//   "line_early_ms" (the largest time by which a line showed after, or
//   before, its time was heard; targets 100 ms and 30 ms), "lines" (the
//   fewest lines shown in a run, 5 when none is missed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <vector>

#include "app/Commands.h"
#include "app/Startup.h"
#include "app/WindowInput.h"
#include "bench/graphs/BenchSupport.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphEvents.h"
#include "graphs/GraphToolkit.h"
#include "graphs/SongDecoding.h"
#include "graphs/TrackPlayback.h"
#include "jobs/JobRunner.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/PracticeLoop.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "stretch/StretchCommand.h"
#include "tags/SavedTags.h"
#include "tests/graphs/GraphTestSupportSound.h"
#include "tests/jobs/ProgramTestSupport.h"
#include "tests/support/ClickTrack.h"
#include "tests/support/HeardPlaces.h"

namespace {

using bench::BenchFolder;
using bench::Clock;
using bench::secondsSince;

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

// Loads `song` as the window does and returns once the load has ended (the
// song is heard long before).
void loadWhole(const std::string& song)
{
    loadSong(song);
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (appState.loadingSong && Clock::now() < deadline)
        runEventsFor(std::chrono::milliseconds(5));
    if (appState.loadingSong)
        throw std::runtime_error("the load did not end");
}

// Seconds from the moment `recording` had recorded `chosenAt` frames to the
// first frame it heard sound in.
double firstSoundAfter(NullSinkRecording& recording, size_t chosenAt)
{
    const PcmAudio heard = recording.stop();
    const size_t first = firstSoundFrame(heard, 300);
    if (first == SIZE_MAX || first < chosenAt)
        throw std::runtime_error("no first sound heard (first sounding frame " + std::to_string(first) + ", chosen at " +
                                 std::to_string(chosenAt) + " of " + std::to_string(heard.frames()) + ")");
    return double(first - chosenAt) / heard.sampleRate;
}

// A plain player: playbin into the program's own kind of output, started
// the same way (from stopped to playing), until its first sound is heard.
double plainPlayerFirstSound(const std::string& song)
{
    SilenceIntoTheSink keeper;
    NullSinkRecording recording;
    if (!recording.started())
        throw std::runtime_error("no recording");
    runEventsFor(std::chrono::milliseconds(200));
    const size_t chosenAt = recording.framesSoFar();
    const std::string description = "playbin uri=\"file://" + song + "\" audio-sink=autoaudiosink";
    ElementRef player = adoptElement(gst_parse_launch(description.c_str(), nullptr));
    if (!player)
        throw std::runtime_error("no playbin");
    gst_element_set_state(player.get(), GST_STATE_PLAYING);
    runEventsFor(std::chrono::milliseconds(1500));
    const double seconds = firstSoundAfter(recording, chosenAt);
    gst_element_set_state(player.get(), GST_STATE_NULL);
    runEventsFor(std::chrono::milliseconds(300));
    return seconds;
}

// The fastest plain GStreamer decode of the song into a WAV file beside it.
double plainDecodeToWav(const std::string& song, bool wma)
{
    const std::string wav = song + ".plain.wav";
    const std::string chain = wma ? "asfdemux ! avdec_wmav2 ! audioconvert" : "mpegaudioparse ! mpg123audiodec";
    const auto at = Clock::now();
    bench::runPipeline("filesrc location=\"" + song + "\" ! " + chain + " ! wavenc ! filesink location=\"" + wav +
                       "\"");
    const double seconds = secondsSince(at);
    std::filesystem::remove(wav);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

constexpr int kLoadRounds = 5;  // tries of each song, each player

// What one song's load cost: the first sound heard, the decode's end, the
// tempo's arrival (the load's end), the longest gap of a 30 ms clock.
struct LoadFigures {
    double firstSound = 0, decodeEnd = 0, tempo = 0, longestGap = 0;
};

LoadFigures timeTheLoad(const std::string& song)
{
    LoadFigures figures;
    SilenceIntoTheSink keeper;
    NullSinkRecording recording;
    if (!recording.started())
        throw std::runtime_error("no recording");
    runEventsFor(std::chrono::milliseconds(200));
    QTimer clock;
    clock.setInterval(30);
    auto lastTick = Clock::now();
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (figures.decodeEnd == 0)
            figures.longestGap = std::max(figures.longestGap, secondsSince(lastTick) * 1000);
        lastTick = Clock::now();
    });
    clock.start();
    const size_t chosenAt = recording.framesSoFar();
    const auto chosen = Clock::now();
    lastTick = chosen;
    loadSong(song);
    bool recording_ = true;
    for (const auto deadline = chosen + std::chrono::minutes(10); appState.loadingSong && Clock::now() < deadline;) {
        // Sleeps until the next event (the 30 ms clock comes at the latest):
        // a loop that spins would take a core from the decode it times.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (figures.decodeEnd == 0 && GST_BIN_NUMCHILDREN(GST_BIN(appState.decodeGraph)) == 0)
            figures.decodeEnd = secondsSince(chosen);
        if (recording_ && secondsSince(chosen) > 1.5) {
            figures.firstSound = firstSoundAfter(recording, chosenAt);
            recording_ = false;
        }
    }
    if (appState.loadingSong || !appState.songLoaded)
        throw std::runtime_error("the song did not load");
    figures.tempo = secondsSince(chosen);
    if (figures.decodeEnd == 0)
        figures.decodeEnd = figures.tempo;
    clock.stop();
    if (recording_) {
        runEventsFor(std::chrono::milliseconds(std::max(0, int(1500 - figures.tempo * 1000))));
        figures.firstSound = firstSoundAfter(recording, chosenAt);
    }
    handleCommand(CMD_STOP);
    runEventsFor(std::chrono::milliseconds(300));
    return figures;
}

void SongHeardAtOnce(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder mp3("load", "song4.mp3", "lamemp3enc target=bitrate cbr=true bitrate=192", 4);
    BenchFolder longMp3("load60", "song60.mp3", "lamemp3enc target=bitrate cbr=true bitrate=192", 60);
    BenchFolder wma("loadwma", "song4.wma", "audioconvert ! avenc_wmav2 bitrate=128000 ! asfmux", 4);
    Program program(mp3);
    struct Song {
        const char* name;
        const std::string* path;
        bool wma;
    };
    const Song songs[] = {{"mp3_4min", &mp3.song, false}, {"mp3_60min", &longMp3.song, false},
                          {"wma_4min", &wma.song, true}};
    // Every figure is the median of five tries. A round tries each song,
    // the plain player's and the program's in turn, so that one slow moment
    // of the machine stands neither for one player nor for one song.
    struct Tries {
        std::vector<double> plainFirsts, plainDecodes, firsts, decodeEnds, tempos, gaps, bySound;
    };
    std::map<std::string, Tries> tries;
    std::map<std::string, double> firstSounds;
    for (auto _ : state) {
        for (int round = 0; round < kLoadRounds; ++round) {
            for (const Song& song : songs) {
                Tries& t = tries[song.name];
                t.plainFirsts.push_back(plainPlayerFirstSound(*song.path));
                const LoadFigures figures = timeTheLoad(*song.path);
                t.firsts.push_back(figures.firstSound);
                t.decodeEnds.push_back(figures.decodeEnd);
                t.tempos.push_back(figures.tempo);
                t.gaps.push_back(figures.longestGap);
                t.plainDecodes.push_back(plainDecodeToWav(*song.path, song.wma));
            }
        }
        // The same songs under other names (hard links, each new): the
        // memory knows them by their sound only, after their first seconds.
        for (int round = 0; round < kLoadRounds; ++round) {
            for (const Song& song : songs) {
                const std::string other = song.path->substr(0, song.path->rfind('/') + 1) + "another name " +
                                          std::to_string(round) + (song.wma ? ".wma" : ".mp3");
                std::filesystem::create_hard_link(*song.path, other);
                tries[song.name].bySound.push_back(timeTheLoad(other).firstSound);
            }
        }
        for (const Song& song : songs) {
            const Tries& t = tries[song.name];
            const double plainFirst = median(t.plainFirsts), plainDecode = median(t.plainDecodes);
            LoadFigures load;
            load.firstSound = median(t.firsts);
            load.decodeEnd = median(t.decodeEnds);
            load.tempo = median(t.tempos);
            load.longestGap = *std::max_element(t.gaps.begin(), t.gaps.end());
            const std::string name = song.name;
            firstSounds[name] = load.firstSound;
            state.counters["first_sound_ms_" + name] = load.firstSound * 1000;
            state.counters["plain_first_sound_ms_" + name] = plainFirst * 1000;
            state.counters["first_ratio_" + name] = load.firstSound / plainFirst;
            state.counters["first_sound_ms_" + name + "_by_sound"] = median(t.bySound) * 1000;
            state.counters["first_ratio_" + name + "_by_sound"] = median(t.bySound) / plainFirst;
            state.counters["decode_end_s_" + name] = load.decodeEnd;
            state.counters["plain_decode_s_" + name] = plainDecode;
            state.counters["decode_ratio_" + name] = load.decodeEnd / plainDecode;
            state.counters["tempo_s_" + name] = load.tempo;
            state.counters["longest_tick_gap_ms_" + name] = load.longestGap;
        }
    }
    state.counters["ratio_60_to_4"] = firstSounds["mp3_60min"] / firstSounds["mp3_4min"];
}

// The sound server's own latency: a new stream, from its start until its
// first sound is heard, while another stream keeps the sink running.
double serverFloorMs()
{
    SilenceIntoTheSink keeper;
    runEventsFor(std::chrono::milliseconds(500));
    NullSinkRecording recording;
    runEventsFor(std::chrono::milliseconds(500));
    ElementRef tone = adoptElement(gst_parse_launch("audiotestsrc wave=sine freq=700 ! autoaudiosink", nullptr));
    const size_t started = recording.framesSoFar();
    gst_element_set_state(tone.get(), GST_STATE_PLAYING);
    runEventsFor(std::chrono::milliseconds(1000));
    const PcmAudio heard = recording.stop();
    gst_element_set_state(tone.get(), GST_STATE_NULL);
    const size_t first = firstSoundFrame(heard, 300);
    if (first == SIZE_MAX)
        throw std::runtime_error("the tone was not heard");
    return (double(first) - double(started)) * 1000.0 / heard.sampleRate;
}

struct ChangeFigures {
    double firstSoundMs = 0;   // median over the changes
    double firstBufferMs = 0;  // median over the changes
    double renderSeconds = 0;  // median over the changes
    double resumeErrorMs = 0;  // largest
    double jumpMs = 0;         // largest
    double gapMs = 0;          // longest
};

// Five changes of the song at `path` while it plays, through the dialog,
// with the quick engine or the finest keeping the voice.
ChangeFigures changeSong(const std::string& path, const SweepSong& sweep, bool finest)
{
    loadWhole(path);
    if (!appState.songLoaded || appState.songBpm <= 0)
        throw std::runtime_error("the song did not load with a tempo");
    appState.finestEngine = finest;
    appState.keepVoice = finest;
    runEventsFor(std::chrono::milliseconds(2000));
    struct Values {
        int semitones;
        int tempo;
    };
    ChangeFigures figures;
    std::vector<double> firstSounds, firstBuffers, renders;
    Values before{0, 100};
    const Values changes[] = {{2, 100}, {-1, 80}, {3, 120}, {0, 100}, {-2, 150}};
    for (const Values& change : changes) {
        // From 20 s into the song each time: a slow render on a busy
        // machine would otherwise let the song run out before the last
        // change.
        Command seek;
        seek.number = CMD_SEEK;
        seek.position = 20 * kReferenceTimePerSecond;
        handleCommand(seek);
        runEventsFor(std::chrono::milliseconds(1000));
        NullSinkRecording recording;
        runEventsFor(std::chrono::milliseconds(600));
        size_t okFrame = 0;
        int64_t okAt = 0;
        whenModalShows([&](QWidget* modal) {
            auto* dialog = dynamic_cast<PitchTempoDialog*>(modal);
            dialog->semitones()->edit()->setText(QString::number(change.semitones));
            dialog->tempo()->edit()->setText(QString::number(change.tempo));
            dialog->finestEngine()->setChecked(finest);
            dialog->quickEngine()->setChecked(!finest);
            dialog->keepVoice()->setChecked(finest);
            okFrame = recording.framesSoFar();
            firstBufferAt = 0;
            okAt = now();
            dialog->okPressed();
        });
        handleCommand(CMD_PITCH_TEMPO);
        while (pitchTempoRenderOutstanding())  // it renders beside the window
            runEventsFor(std::chrono::milliseconds(5));
        renders.push_back(secondsBetween(okAt, now()));
        firstBuffers.push_back(secondsBetween(okAt, firstBufferAt) * 1000);
        if (appState.jobFailed)
            throw std::runtime_error("the change failed");
        runEventsFor(std::chrono::milliseconds(1500));
        const PcmAudio audio = recording.stop();
        const ChangeHeard heard = analyseChange(audio, sweep, okFrame, before.semitones, before.tempo / 100.0,
                                                change.semitones, change.tempo / 100.0);
        if (std::isnan(heard.firstSoundMs) || std::isnan(heard.resumeError)) {
            writeWav16(path + ".failed-change.wav", audio);
            throw std::runtime_error("the change to " + std::to_string(change.semitones) + " semitones, " +
                                     std::to_string(change.tempo) + " % was not heard (recording kept beside the song, OK at frame " +
                                     std::to_string(okFrame) + ")");
        }
        if (std::abs(heard.resumeError) > 0.2) {  // kept to be listened to
            const std::string kept = (std::filesystem::temp_directory_path() /
                                      ("cantorelle-off-change-" + std::to_string(okAt) + ".wav")).string();
            writeWav16(kept, audio);
            std::fprintf(stderr, "the change resumed far off: its recording is %s (OK at frame %zu)\n", kept.c_str(),
                         okFrame);
        }
        std::fprintf(stderr, "%s: %+d st, %d %%: first sound %.1f ms, resume error %+.1f ms, largest jump %.1f ms, "
                     "longest gap %.1f ms, render %.1f s\n",
                     path.c_str(), change.semitones, change.tempo, heard.firstSoundMs, heard.resumeError * 1000,
                     heard.largestJump * 1000, heard.longestGapMs, renders.back());
        firstSounds.push_back(heard.firstSoundMs);
        figures.resumeErrorMs = std::max(figures.resumeErrorMs, std::abs(heard.resumeError) * 1000);
        figures.jumpMs = std::max(figures.jumpMs, heard.largestJump * 1000);
        figures.gapMs = std::max(figures.gapMs, heard.longestGapMs);
        before = change;
    }
    figures.firstSoundMs = median(firstSounds);
    figures.firstBufferMs = median(firstBuffers);
    figures.renderSeconds = median(renders);
    return figures;
}

void ChangeHeardAtOnce(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    // The songs are written below (the folder's own song is empty).
    BenchFolder folder("change", "unused.wav", "wavenc", 0);
    Program program(folder);
    const SweepSong sweep{300.0, 50.0, 20.0};
    for (auto _ : state) {
        state.counters["server_floor_ms"] = serverFloorMs();  // before any song plays
        std::map<int, ChangeFigures> byLength;
        // CANTORELLE_CHANGE_MINUTES=4 leaves the 60-minute song out (its
        // renders with the finest engine take many minutes on a busy machine).
        const char* only = std::getenv("CANTORELLE_CHANGE_MINUTES");
        for (const int minutes : {4, 60}) {
            if (only && std::atoi(only) != minutes)
                continue;
            state.PauseTiming();
            const std::string song = folder.path + "song-" + std::to_string(minutes) + ".wav";
            writeWav16(song, makePlaceTellingSong(sweep, minutes * 60.0, 44100));
            state.ResumeTiming();
            byLength[minutes] = changeSong(song, sweep, state.range(0) != 0);
            std::filesystem::remove(song);

        }
        if (byLength.size() == 1) {
            const ChangeFigures& one = byLength.begin()->second;
            const std::string m = std::to_string(byLength.begin()->first) + "min";
            state.counters["first_sound_" + m + "_ms"] = one.firstSoundMs;
            state.counters["first_buffer_" + m + "_ms"] = one.firstBufferMs;
            state.counters["render_" + m + "_s"] = one.renderSeconds;
            state.counters["resume_error_ms"] = one.resumeErrorMs;
            state.counters["switch_jump_ms"] = one.jumpMs;
            state.counters["longest_gap_ms"] = one.gapMs;
            continue;
        }
        const ChangeFigures& short4 = byLength[4];
        const ChangeFigures& long60 = byLength[60];
        state.counters["first_sound_4min_ms"] = short4.firstSoundMs;
        state.counters["first_sound_60min_ms"] = long60.firstSoundMs;
        state.counters["ratio_60_to_4"] = long60.firstSoundMs / short4.firstSoundMs;
        state.counters["first_buffer_4min_ms"] = short4.firstBufferMs;
        state.counters["first_buffer_60min_ms"] = long60.firstBufferMs;
        state.counters["buffer_ratio_60_to_4"] = long60.firstBufferMs / short4.firstBufferMs;
        state.counters["render_4min_s"] = short4.renderSeconds;
        state.counters["render_60min_s"] = long60.renderSeconds;
        state.counters["resume_error_ms"] = std::max(short4.resumeErrorMs, long60.resumeErrorMs);
        state.counters["switch_jump_ms"] = std::max(short4.jumpMs, long60.jumpMs);
        state.counters["longest_gap_ms"] = std::max(short4.gapMs, long60.gapMs);
    }
}

// A sustained tone through a change while it plays: the deepest dip of its
// level (over four periods of the tone) from the change's first sound to
// 1.5 s after its render took over, where the live stage fades into the
// track. Target: no dip deeper than 1 dB.
void SwitchWithoutADip(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder folder("switch", "unused.wav", "wavenc", 0);
    Program program(folder);
    const std::string song = folder.path + "tone.wav";
    writeWav16(song, makeTone(220.0, 60.0, 44100, 2));
    double deepestDb = 0, breaks = 0;
    for (auto _ : state) {
        loadWhole(song);
        if (!appState.songLoaded)
            throw std::runtime_error("the song did not load");
        runEventsFor(std::chrono::milliseconds(1500));
        NullSinkRecording recording;
        runEventsFor(std::chrono::milliseconds(300));
        const size_t pressed = recording.framesSoFar();
        handleCommand(CMD_TRANSPOSE_UP);
        while (pitchTempoRenderOutstanding())
            runEventsFor(std::chrono::milliseconds(5));
        runEventsFor(std::chrono::milliseconds(1500));
        const PcmAudio heard = recording.stop();
        const size_t window = size_t(std::lround(4 * 44100 / (220.0 * std::pow(2.0, 1.0 / 12.0))));
        std::vector<double> levels;
        for (size_t start = pressed + 44100 / 5; start + window < heard.frames(); start += window / 8) {
            double sum = 0;
            for (size_t i = start; i < start + window; ++i)
                sum += double(heard.samples[i * 2]) * heard.samples[i * 2];
            levels.push_back(10 * std::log10(std::max(sum / double(window), 1e-9)));
        }
        if (levels.empty())
            throw std::runtime_error("nothing recorded after the change");
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // A window 40 dB down is a break in the sound (a busy machine's
        // output running dry), which ChangeHeardAtOnce counts; a dip is less.
        for (const double level : sorted)
            if (median - level < 40) {
                deepestDb = std::max(deepestDb, median - level);
                break;
            } else {
                ++breaks;
            }
    }
    state.counters["deepest_dip_db"] = deepestDb;
    state.counters["break_windows"] = breaks;
}

void LoopGoesRound(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder folder("loop", "unused.wav", "wavenc", 0);
    Program program(folder);
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.path + "sweep.wav";
    writeWav16(song, makePlaceTellingSong(sweep, 20.0, 44100));
    const double second = double(kReferenceTimePerSecond);
    double gapMs = 0, endErrorMs = 0, startErrorMs = 0, lengthErrorMs = 0, markErrorMs = 0;
    double returns = 1e9;
    for (auto _ : state) {
        loadWhole(song);
        if (!appState.songLoaded)
            throw std::runtime_error("the song did not load");
        NullSinkRecording marking;
        playUntil(2.0);
        const size_t pressed = marking.framesSoFar();
        handleCommand(CMD_LOOP_START);
        playUntil(3.5);
        handleCommand(CMD_LOOP_END);
        const PcmAudio marked = marking.stop();
        const double start = double(appState.loopStart) / second, end = double(appState.loopEnd) / second;
        const auto points = heardSongSeconds(marked, sweep, 1.0, 0, marked.frames());
        const double heardAtPress =
            songSecondAt(sweep, points, 1.0, marked.sampleRate, pressed, pressed - marked.sampleRate / 2,
                         pressed + marked.sampleRate / 2);
        markErrorMs = std::max(markErrorMs, std::abs(start - heardAtPress) * 1000);

        NullSinkRecording recording;
        runEventsFor(std::chrono::milliseconds(8000));
        const std::vector<HeardJump> jumps = heardJumps(recording.stop(), sweep, 1.0);
        handleCommand(CMD_LOOP_CLEAR);
        handleCommand(CMD_PLAY);  // stops
        if (jumps.empty())
            throw std::runtime_error("the loop was not heard going round");
        returns = std::min(returns, double(jumps.size()));
        for (const HeardJump& jump : jumps) {
            gapMs = std::max(gapMs, jump.gapMs);
            endErrorMs = std::max(endErrorMs, std::abs(jump.from - end) * 1000);
            startErrorMs = std::max(startErrorMs, std::abs(jump.to - start) * 1000);
            lengthErrorMs = std::max(lengthErrorMs, std::abs((jump.from - jump.to) - (end - start)) * 1000);
        }
    }
    state.counters["loop_gap_ms"] = gapMs;
    state.counters["loop_end_error_ms"] = endErrorMs;
    state.counters["loop_start_error_ms"] = startErrorMs;
    state.counters["loop_length_error_ms"] = lengthErrorMs;
    state.counters["mark_error_ms"] = markErrorMs;
    state.counters["returns"] = returns;
}

void LoopSpeedsUp(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder folder("speedup", "unused.wav", "wavenc", 0);
    Program program(folder);
    constexpr double kStart = 2.0, kEnd = 3.0, kAccent = 2.005;
    const std::string song = folder.path + "clicks.wav";
    writeWav16(song, makeClickTrack(8.0, kAccent, 44100));
    const std::vector<double> tempos = {0.7, 0.8, 0.9, 1.0};
    double passErrorMs = 0, endPassErrorMs = 0, gapMs = 0, passes = 1e9;
    std::vector<double> passErrors;
    for (auto _ : state) {
        loadSong(song);
        if (!appState.songLoaded)
            throw std::runtime_error("the song did not load");
        appState.loopStart = int64_t(kStart * kReferenceTimePerSecond);
        appState.loopEnd = int64_t(kEnd * kReferenceTimePerSecond);
        applyLoop();
        appState.loopSpeedUp = true;
        appState.loopSpeedUpStart = 70;
        appState.loopSpeedUpStep = 10;
        appState.loopSpeedUpEnd = 100;
        NullSinkRecording recording;
        runEventsFor(std::chrono::milliseconds(300));
        const size_t started = recording.framesSoFar();
        if (!startLoopSpeedUp())
            throw std::runtime_error("the speed-up did not start");
        runEventsFor(std::chrono::milliseconds(6600));
        const PcmAudio heard = recording.stop();
        handleCommand(CMD_LOOP_CLEAR);
        handleCommand(CMD_PLAY);  // stops
        const std::vector<PassHeard> heardPasses = passesHeard(heard, started, tempos, kStart, kEnd, kAccent);
        passes = std::min(passes, double(heardPasses.size()));
        for (size_t n = 0; n < heardPasses.size(); ++n) {
            const PassHeard& pass = heardPasses[n];
            const double errorMs = std::abs(pass.seconds - pass.expectedSeconds) * 1000;
            // The pass at the end tempo may hold the move onto its rendered
            // track (up to 15 ms early or late): counted apart.
            if (n + 1 < tempos.size()) {
                passErrors.push_back(errorMs);
                passErrorMs = std::max(passErrorMs, errorMs);
            } else {
                endPassErrorMs = std::max(endPassErrorMs, errorMs);
            }
            gapMs = std::max(gapMs, pass.longestBreakSeconds * 1000);
        }
    }
    state.counters["pass_error_ms"] = passErrorMs;
    state.counters["pass_error_median_ms"] = median(passErrors);
    state.counters["end_pass_error_ms"] = endPassErrorMs;
    state.counters["loop_gap_ms"] = gapMs;
    state.counters["passes"] = passes;
}

void SeekBesideTheRender(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder folder("seek", "unused.wav", "wavenc", 0);
    Program program(folder);
    const SweepSong sweep{300.0, 50.0, 20.0};
    constexpr double kSongSeconds = 600.0;
    const std::string song = folder.path + "song-10.wav";
    writeWav16(song, makePlaceTellingSong(sweep, kSongSeconds, 44100));
    const int rate = 44100;
    double worstMs = 0;
    for (auto _ : state) {
        loadWhole(song);
        if (!appState.songLoaded || appState.songBpm <= 0)
            throw std::runtime_error("the song did not load with a tempo");
        runEventsFor(std::chrono::milliseconds(1000));
        // The render runs beside the window once the dialog's OK is pressed.
        whenModalShows([](QWidget* modal) {
            auto* dialog = dynamic_cast<PitchTempoDialog*>(modal);
            dialog->semitones()->edit()->setText("5");
            dialog->tempo()->edit()->setText("120");
            dialog->okPressed();
        });
        handleCommand(CMD_PITCH_TEMPO);
        if (!pitchTempoRenderOutstanding())
            throw std::runtime_error("the render ended before the seek");
        NullSinkRecording recording;
        for (const auto deadline = Clock::now() + std::chrono::seconds(5);
             recording.framesSoFar() < size_t(0.3 * rate) && Clock::now() < deadline;)
            runEventsFor(std::chrono::milliseconds(10));
        const size_t seekFrame = recording.framesSoFar();
        const Slider& slider = appState.positionSlider;
        const int x = slider.trackX + int(0.75 * slider.trackW), y = slider.trackY + slider.trackH / 2;
        onMouseDown(x, y);
        onMouseUp(x, y);
        const double expected = double(slider.value) / slider.range * kSongSeconds;
        runEventsFor(std::chrono::milliseconds(700));
        const ChangeHeard seek = analyseChange(recording.stop(), sweep, seekFrame, 5, 1.2, 5, 1.2);
        if (std::isnan(seek.firstSecondAfter))
            throw std::runtime_error("the seek was not heard");
        worstMs = std::max(worstMs, std::abs(placeDifference(sweep, seek.firstSecondAfter, expected)) * 1000);
        for (const auto deadline = Clock::now() + std::chrono::minutes(5);
             pitchTempoRenderOutstanding() && Clock::now() < deadline;)
            runEventsFor(std::chrono::milliseconds(50));
        handleCommand(CMD_PLAY);  // stops
    }
    state.counters["seek_error_ms"] = worstMs;
}

void LyricsFollowHeard(benchmark::State& state)
{
    if (!prepareNullSink())
        throw std::runtime_error("the null sink (scripts/pulse.sh) is needed");
    BenchFolder folder("lyrics", "unused.wav", "wavenc", 0);
    Program program(folder);
    const SweepSong sweep{300.0, 50.0};
    const std::string song = folder.path + "follow.mp3";
    if (!writeMp3(song, makePlaceTellingSong(sweep, 8.0, 44100), false).empty())
        throw std::runtime_error("the song could not be written");
    SavedSongTags tags;
    tags.lyrics = "[00:01.50]first line\r\n[00:02.50][00:05.00]chorus\r\n[00:03.25]third line\r\n"
                  "[00:04.00]fourth line\r\n";
    if (!writeMp3Tags(song, tags).empty())
        throw std::runtime_error("the lyrics could not be tagged");
    const double times[] = {1.5, 2.5, 3.25, 4.0, 5.0};  // the lines in the order sung
    double lateMs = 0, earlyMs = 0, lines = 1e9;
    for (auto _ : state) {
        loadWhole(song);
        if (!appState.songLoaded || !appState.lyricsAvailable)
            throw std::runtime_error("the song did not load with its lyrics");
        NullSinkRecording recording;
        std::vector<size_t> shownAt;  // the frame being recorded when a line showed
        std::string last = textLineShown();
        for (const auto until = Clock::now() + std::chrono::milliseconds(6000); Clock::now() < until;) {
            runEventsFor(std::chrono::milliseconds(2));
            if (textLineShown() != last) {
                last = textLineShown();
                shownAt.push_back(recording.framesSoFar());
            }
        }
        const PcmAudio heard = recording.stop();
        handleCommand(CMD_PLAY);  // stops
        const auto points = heardSongSeconds(heard, sweep, 1.0, 0, heard.frames());
        lines = std::min(lines, double(shownAt.size()));
        for (size_t i = 0; i < shownAt.size() && i < std::size(times); ++i) {
            const size_t frame = shownAt[i];
            const double second =
                songSecondAt(sweep, points, 1.0, heard.sampleRate, frame, frame - heard.sampleRate / 4,
                             frame + heard.sampleRate / 4);
            lateMs = std::max(lateMs, (second - times[i]) * 1000);
            earlyMs = std::max(earlyMs, (times[i] - second) * 1000);
        }
    }
    state.counters["line_late_ms"] = lateMs;
    state.counters["line_early_ms"] = earlyMs;
    state.counters["lines"] = lines;
}

BENCHMARK(SongHeardAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Argument: 0 the quick engine, 1 the finest keeping the voice.
BENCHMARK(ChangeHeardAtOnce)->ArgName("finest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SwitchWithoutADip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LoopGoesRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LoopSpeedsUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SeekBesideTheRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LyricsFollowHeard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
