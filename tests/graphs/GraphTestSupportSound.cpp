/*
 * Records what is played into a PulseAudio null sink and finds the sounding part of the result.
 * The pactl helpers read the server's state as text, and the waits poll them or the child
 * processes. prepareNullSink starts one pacat stream, shared by the whole process through
 * keeperPid, that holds the sink running until exit. A NullSinkRecording runs parec into a
 * temporary file, and stop ends it and turns the file into samples for the frame searches.
 */
#include "tests/graphs/GraphTestSupportSound.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kMonitor = "cantorelle_null.monitor";

// The output of a short pactl command, or "" when it cannot run.
std::string pactlOutput(const char* arguments)
{
    // Error text is dropped, so an unreachable server gives empty output, which the callers read
    // as no streams or no sink.
    const std::string command = std::string("pactl ") + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char chunk[512];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    pclose(pipe);
    return text;
}

// How many record streams the server has: parec adds one when connected.
int recordStreamCount()
{
    const std::string list = pactlOutput("list short source-outputs");
    int lines = 0;
    for (char c : list)
        lines += c == '\n';
    return lines;
}

bool processEnded(pid_t pid)
{
    int status = 0;
    // Does not block. A true result also reaps the child, so it comes once per process; a later
    // call for the same pid gives false.
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The null sink's present latency in microseconds, from pactl; -1 unknown.
long nullSinkLatencyMicroseconds()
{
    const std::string list = pactlOutput("list sinks");
    const size_t sink = list.find("Name: cantorelle_null");
    // Searches from the sink's name onwards so that an earlier sink's latency is not taken; a
    // missing name passes through as npos.
    const size_t latency = sink == std::string::npos ? sink : list.find("Latency: ", sink);
    if (latency == std::string::npos)
        return -1;
    // 9 is the length of "Latency: ", so parsing starts at the number and stops at the unit.
    return std::strtol(list.c_str() + latency + 9, nullptr, 10);
}

// Starts a program whose standard input is the read end of a new pipe;
// `input` gets the write end (close-on-exec, so no other child holds it).
pid_t spawnWithPipe(std::vector<const char*> arguments, int& input)
{
    int ends[2];
    // Both ends close on exec, but the dup2 onto standard input clears that flag for the copy, so
    // the child keeps just its input.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // The argument list must end with a null pointer; the vector is taken by value so that it can
    // be added here.
    arguments.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, const_cast<char**>(arguments.data()), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (pid < 0)
        close(ends[1]);
    else
        input = ends[1];
    return pid;
}

// The stream that keeps the null sink running. It is fed from a pipe that
// this process never writes to: a starved stream keeps the sink running as
// well as silence does, and when this process ends, however it ends, the
// pipe closes and pacat ends with it.
pid_t keeperPid = -1;
// Holds an open descriptor only while keeperPid is positive.
int keeperInput = -1;

void endKeeper()
{
    if (keeperPid > 0) {
        close(keeperInput);
        kill(keeperPid, SIGTERM);
        // Reaps pacat, so no zombie is left behind.
        waitpid(keeperPid, nullptr, 0);
        keeperPid = -1;
    }
}

}  // namespace

void sleepMilliseconds(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool nullSinkAvailable()
{
    return pactlOutput("list short sinks").find("cantorelle_null") != std::string::npos;
}

bool prepareNullSink()
{
    if (!nullSinkAvailable())
        return false;
    // A running keeper is reused by later calls. A failed spawn leaves keeperPid at -1, so the
    // next call tries again, and the exit handler is registered only after a successful start.
    if (keeperPid < 0) {
        keeperPid = spawnWithPipe({"pacat", "--playback", "--device=cantorelle_null", "--format=s16le",
                                   "--rate=44100", "--channels=2", "--latency-msec=10", "--raw"},
                                  keeperInput);
        if (keeperPid > 0)
            std::atexit(endKeeper);
    }
    // Waits up to 4 seconds for a known latency below 50 ms. The outcome is not used: a sink that
    // stays slower still counts as prepared.
    waitUntil(
        [] {
            const long latency = nullSinkLatencyMicroseconds();
            return latency >= 0 && latency < 50'000;
        },
        std::chrono::seconds(4));
    return true;
}

NullSinkRecording::NullSinkRecording() : rawPath_(folder_.file("monitor.raw"))
{
    // Must be taken before parec starts, since the connection is recognised by the count rising
    // above it.
    const int streamsBefore = recordStreamCount();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, rawPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string device = std::string("--device=") + kMonitor;
    const std::string rate = "--rate=" + std::to_string(kRecordRate);
    const std::string channels = "--channels=" + std::to_string(kRecordChannels);
    std::vector<char*> argv = {const_cast<char*>("parec"),          const_cast<char*>(device.c_str()),
                               const_cast<char*>("--format=s16le"), const_cast<char*>(rate.c_str()),
                               const_cast<char*>(channels.c_str()), const_cast<char*>("--latency-msec=10"),
                               nullptr};
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0)
        return;
    // Also ends when parec exits early, which saves waiting out the 3 seconds.
    connected_ = waitUntil(
        [&] { return recordStreamCount() > streamsBefore || processEnded(pid_); }, std::chrono::seconds(3));
    // Signal 0 delivers nothing and only tests that the process exists; a parec already reaped by
    // the wait above fails here and counts as not connected.
    if (connected_ && kill(pid_, 0) != 0)
        connected_ = false;
}

NullSinkRecording::~NullSinkRecording()
{
    if (pid_ > 0)
        stop();
}

size_t NullSinkRecording::framesSoFar() const
{
    struct stat info {};
    if (stat(rawPath_.c_str(), &info) != 0)
        return 0;
    // Two bytes per sample; a frame that is only partly written is not counted.
    return size_t(info.st_size) / (2 * kRecordChannels);
}

PcmAudio NullSinkRecording::stop()
{
    PcmAudio audio{kRecordRate, kRecordChannels, 16, {}};
    // Without a running parec, as on a second call, the result has the right format but no
    // samples.
    if (pid_ <= 0)
        return audio;
    kill(pid_, SIGINT);  // parec writes out what it holds and ends
    // A parec that ignores the interrupt for 3 seconds is killed, and the blocking waitpid then
    // reaps it.
    if (!waitUntil([&] { return processEnded(pid_); }, std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Keeps the destructor from stopping the same process again.
    pid_ = -1;
    const std::vector<uint8_t> bytes = readFileBytes(rawPath_);
    audio.samples.resize(bytes.size() / 2);
    // Samples are little-endian: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives 65535, which the
    // cast turns into -1. An odd last byte is left out.
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    audio.samples.resize(audio.frames() * kRecordChannels);  // whole frames only
    return audio;
}

size_t firstSoundFrame(const PcmAudio& audio, int threshold)
{
    for (size_t frame = 0; frame < audio.frames(); ++frame) {
        // Only the first channel is examined, so sound in another channel alone is not found.
        if (std::abs(audio.samples[frame * audio.channels]) >= threshold)
            return frame;
    }
    return SIZE_MAX;
}

size_t lastSoundFrame(const PcmAudio& audio, int threshold)
{
    // Tests before decrementing, so frame 0 is still examined and empty audio never enters the
    // loop despite the unsigned index.
    for (size_t frame = audio.frames(); frame-- > 0;) {
        if (std::abs(audio.samples[frame * audio.channels]) >= threshold)
            return frame;
    }
    return SIZE_MAX;
}

bool soundingMiddle(const PcmAudio& audio, size_t& first, size_t& count)
{
    const size_t start = firstSoundFrame(audio);
    const size_t end = lastSoundFrame(audio);
    if (start == SIZE_MAX || end <= start)
        return false;
    // Drops a quarter at each end to stay clear of the edges: sound from frame 1000 to 9000 gives
    // first 3000 and count 4000. When false is returned, first and count are left untouched.
    const size_t length = end - start;
    first = start + length / 4;
    count = length / 2;
    return true;
}

bool nullSinkReady()
{
    if (prepareNullSink())
        return true;
    // Records a failure without leaving the test, so the caller has to return when it gets false.
    ADD_FAILURE() << "this test needs the PulseAudio server with the null sink: "
                     "eval \"$(bash scripts/pulse.sh start)\"";
    return false;
}

SilenceIntoTheSink::SilenceIntoTheSink()
{
    GstElement* pipeline = gst_parse_launch("audiotestsrc wave=silence ! autoaudiosink", nullptr);
    if (!pipeline)
        return;
    pipeline_ = pipeline;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // State changes may finish asynchronously; this gives the sink up to 2 seconds to reach
    // playing, and the result is not checked.
    gst_element_get_state(pipeline, nullptr, nullptr, 2 * GST_SECOND);
}

SilenceIntoTheSink::~SilenceIntoTheSink()
{
    if (auto* pipeline = static_cast<GstElement*>(pipeline_)) {
        // The pipeline must be in the NULL state before its last reference is dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}
