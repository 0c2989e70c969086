// The window program as a process: one at a time, and no temporary file left
// behind however it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "repertoire/SongMemory.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program under test, with its own private temporary folder and the
// offscreen platform.
class ProgramProcess {
public:
    ProgramProcess(const TempFolder& folder, std::vector<std::string> arguments = {},
                   const std::string& workingFolder = {}, const std::string& errorFile = {})
    {
        std::vector<std::string> environment = {"TMPDIR=" + folder.path(), "QT_QPA_PLATFORM=offscreen",
                                                "HOME=" + folder.path()};
        for (const char* name : {"PATH", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "LSAN_OPTIONS",
                                 "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        arguments.insert(arguments.begin(), CANTORELLE_PROGRAM);
        std::vector<char*> argv, envp;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, CANTORELLE_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int number) { kill(pid_, number); }
    // The exit status, or -1 when it did not end within `limit`.
    int waitForExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

std::string privateFolder(const TempFolder& folder)
{
    return folder.path() + "cantorelle-" + std::to_string(geteuid()) + "/";
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether the running program answers on its hand-over socket, as it
// answers a plain second start (an empty line, answered "taken"): the answer
// comes from its event loop, so its start-up is over, its signal handlers are
// in place and it takes songs handed over. Waits at most `limit` for the
// answer.
bool answersHandOver(const std::string& socketPath, std::chrono::milliseconds limit)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, "\n", 1, MSG_NOSIGNAL) == 1) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (answer.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&waiting, 1, int(left.count())) <= 0)
                break;
            char chunk[64];
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            answer.append(chunk, size_t(got));
        }
    }
    close(fd);
    return answer == "taken\n";
}

// Whether the program has started, taken its lock and come up: it answers on
// its hand-over socket (polled, at most 30 s in all).
bool runningAndListening(ProgramProcess& program, const TempFolder& folder)
{
    if (!program.started() || !waitForFile(privateFolder(folder) + "Cantorelle 2.lock", 20s))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answersHandOver(privateFolder(folder) + "Cantorelle 2.socket", 2s)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> markedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("_qztemp.wav") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(WindowProgram, EndsOnSignalsWithItsTemporaryFilesGone)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        TempFolder folder;
        const std::string temp = privateFolder(folder);
        fs::create_directories(temp);
        fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(temp + "left-by-a-crash_qztemp.wav") << "old";
        std::ofstream(temp + "x_qztemp.wav.bak") << "old";
        ProgramProcess program(folder);
        // The lock is taken before the clean-up: the signal comes once
        // start-up is over.
        ASSERT_TRUE(runningAndListening(program, folder));
        program.signal(number);
        EXPECT_EQ(program.waitForExit(20s), 0) << "signal " << number;
        EXPECT_TRUE(markedFiles(temp).empty()) << "signal " << number;
        EXPECT_FALSE(fs::exists(temp + "Cantorelle 2.lock"));
    }
}

TEST(WindowProgram, ASecondStartEndsAtOnce)
{
    TempFolder folder;
    ProgramProcess first(folder);
    ASSERT_TRUE(runningAndListening(first, folder));
    ProgramProcess second(folder);
    EXPECT_EQ(second.waitForExit(5s), 0);
    EXPECT_EQ(first.waitForExit(100ms), -1) << "the first one runs on";
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(20s), 0);
}

TEST(WindowProgram, ASecondStartWithASongHandsItToTheRunningOne)
{
    TempFolder folder;
    const std::string temp = privateFolder(folder);
    ProgramProcess first(folder);
    ASSERT_TRUE(runningAndListening(first, folder));
    writeWav16(folder.file("handed.wav"), makeTone(440.0, 2.0, 44100, 2));
    // Given as a name relative to the second start's own folder.
    ProgramProcess second(folder, {"handed.wav"}, folder.path());
    EXPECT_EQ(second.waitForExit(5s), 0);
    // The running program loads it: its track and untouched copy appear.
    EXPECT_TRUE(waitForFile(temp + "song-handed_qztemp.wav", 20s));
    EXPECT_TRUE(waitForFile(temp + "trans1_qztemp.wav", 20s));
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(20s), 0);
    EXPECT_TRUE(markedFiles(temp).empty());
}

// The song that plays when a signal ends the program is remembered: a song
// remembered under another name loads in its remembered values (they are
// what is kept again), and the memory now knows it by its new path.
TEST(WindowProgram, TheSongPlayingWhenASignalEndsTheProgramIsRemembered)
{
    TempFolder folder;
    const std::string temp = privateFolder(folder);
    const std::string song = folder.file("renamed.wav");
    writeWav16(song, makeTone(440.0, 2.0, 44100, 2));
    const std::string memoryFolder = folder.path() + ".local/share/cantorelle/";
    RememberedSong remembered;
    remembered.key = songKeyOfWave(song);
    remembered.name = "first name";
    remembered.path = "/gone/first name.wav";
    remembered.values.pitchSemitones = 3;
    remembered.values.tempoPercent = 90;
    remembered.values.markers = {5'000'000};
    remembered.practisedAt = 1;
    ASSERT_TRUE(SongMemory(memoryFolder).keep(remembered));

    ProgramProcess program(folder, {song});
    ASSERT_TRUE(runningAndListening(program, folder));
    // The decode has ended once the untouched copy is there; the rest of
    // the load is the window's own work, done long before a second passes.
    ASSERT_TRUE(waitForFile(temp + "trans1_qztemp.wav", 20s));
    std::this_thread::sleep_for(1500ms);
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(20s), 0);

    const auto kept = SongMemory(memoryFolder).recall(remembered.key);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->path, song) << "the song was not kept when the signal ended the program";
    EXPECT_GT(kept->practisedAt, 1);
    EXPECT_EQ(kept->values.pitchSemitones, 3);
    EXPECT_EQ(kept->values.tempoPercent, 90);
    EXPECT_EQ(kept->values.markers, remembered.values.markers);
}

// A signal in the middle of a load (a long song handed over, its track
// being written while it already plays) ends the program within 5 s, with
// its temporary files gone: a WAV song copied as it is, and one the decode
// graph reads.
TEST(WindowProgram, ASignalDuringALoadEndsItWithItsFilesGone)
{
    TempFolder songs;
    writeWav16(songs.file("long.wav"), makeTone(440.0, 600.0, 44100, 2));
    // Its data chunk says more than the file holds: the graph reads it.
    fs::copy_file(songs.file("long.wav"), songs.file("decoded.wav"));
    {
        std::fstream header(songs.file("decoded.wav"), std::ios::in | std::ios::out | std::ios::binary);
        header.seekp(40);
        const char moreThanThere[4] = {0, 0, 0, 0x10};
        header.write(moreThanThere, 4);
    }
    const struct {
        const char* song;
        int signal;
    } cases[] = {{"long.wav", SIGTERM}, {"long.wav", SIGINT}, {"long.wav", SIGHUP}, {"decoded.wav", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " " + std::to_string(c.signal));
        TempFolder folder;
        const std::string temp = privateFolder(folder);
        ProgramProcess first(folder);
        ASSERT_TRUE(runningAndListening(first, folder));
        ProgramProcess second(folder, {songs.file(c.song)});
        ASSERT_EQ(second.waitForExit(10s), 0);
        // The load is under way once its work has a file in the folder.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (markedFiles(temp).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(markedFiles(temp).empty()) << "no load began";
        first.signal(c.signal);
        EXPECT_EQ(first.waitForExit(5s), 0);
        EXPECT_TRUE(markedFiles(temp).empty());
    }
}

// A running program that does not answer (stopped here) does not take the
// song: the second start says so and ends with status 1 after 5 seconds.
TEST(WindowProgram, ASecondStartWhoseSongIsNotTakenSaysSo)
{
    TempFolder folder;
    ProgramProcess first(folder);
    ASSERT_TRUE(runningAndListening(first, folder));
    first.signal(SIGSTOP);
    writeWav16(folder.file("handed.wav"), makeTone(440.0, 1.0, 44100, 2));
    const auto start = std::chrono::steady_clock::now();
    ProgramProcess second(folder, {folder.file("handed.wav")}, {}, folder.file("second.err"));
    EXPECT_EQ(second.waitForExit(15s), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
    std::ifstream err(folder.file("second.err"));
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
    EXPECT_NE(said.find("handed.wav was not opened"), std::string::npos) << said;
    first.signal(SIGCONT);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(20s), 0);
}

TEST(WindowProgram, AnOptionIsNotTakenForASong)
{
    TempFolder folder;
    ProgramProcess program(folder, {"--no-such-option"});
    EXPECT_EQ(program.waitForExit(5s), 2);
}

}  // namespace
