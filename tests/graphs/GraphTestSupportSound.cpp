#include "tests/graphs/GraphTestSupportSound.h"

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
    return waitpid(pid, &status, WNOHANG) == pid;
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

NullSinkRecording::NullSinkRecording() : rawPath_(folder_.file("monitor.raw"))
{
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
    connected_ = waitUntil(
        [&] { return recordStreamCount() > streamsBefore || processEnded(pid_); }, std::chrono::seconds(3));
    if (connected_ && kill(pid_, 0) != 0)
        connected_ = false;
}

NullSinkRecording::~NullSinkRecording()
{
    if (pid_ > 0)
        stop();
}

PcmAudio NullSinkRecording::stop()
{
    PcmAudio audio{kRecordRate, kRecordChannels, 16, {}};
    if (pid_ <= 0)
        return audio;
    kill(pid_, SIGINT);  // parec writes out what it holds and ends
    if (!waitUntil([&] { return processEnded(pid_); }, std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    const std::vector<uint8_t> bytes = readFileBytes(rawPath_);
    audio.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    audio.samples.resize(audio.frames() * kRecordChannels);  // whole frames only
    return audio;
}

size_t firstSoundFrame(const PcmAudio& audio, int threshold)
{
    for (size_t frame = 0; frame < audio.frames(); ++frame) {
        if (std::abs(audio.samples[frame * audio.channels]) >= threshold)
            return frame;
    }
    return SIZE_MAX;
}

size_t lastSoundFrame(const PcmAudio& audio, int threshold)
{
    for (size_t frame = audio.frames(); frame-- > 0;) {
        if (std::abs(audio.samples[frame * audio.channels]) >= threshold)
            return frame;
    }
    return SIZE_MAX;
}
