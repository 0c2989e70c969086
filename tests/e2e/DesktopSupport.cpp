/*
 * Runs other programs and reads pictures of the screen. Programs are spawned with argument and
 * environment arrays laid over strings that the spawning function keeps alive, and their end is
 * polled for against a deadline. Child keeps a process running across calls and holds its id in
 * pid_ only until the process is reaped; runTool does the whole round in one call. A dump goes
 * through readXwd into a Screen, which can then be read, cropped or saved; a rejected dump gives
 * an empty one.
 */
#include "tests/e2e/DesktopSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// argv / envp arrays over `texts`, which must outlive them.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention: an exit code is returned as it is, death by signal 9 as 137.
int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The caller makes sure that four bytes exist from `at` on. Widening before the shift keeps a high
// first byte from overflowing int.
uint32_t bigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

int lowestBit(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // The name keeps its equals sign, so a change of HOME= does not drop HOMEPAGE=.
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool changed = std::any_of(changes.begin(), changes.end(),
                                         [&](const std::string& change) { return change.rfind(name, 0) == 0; });
        if (!changed)
            result.push_back(text);
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

bool Child::start(std::vector<std::string> arguments, std::vector<std::string> environment,
                  const std::string& outputPath, int handOn)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This must follow the opening of the output file: both streams then share it and its write
    // position.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (handOn >= 0)
        posix_spawn_file_actions_adddup2(&actions, handOn, 3);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    // The program is looked up along the caller's own PATH, not the one in envp.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid_ > 0;
}

// Gives -1 when there is no child or the limit passes; after a timeout pid_ stays, so a later wait
// or kill still works. The child is checked before the deadline, so a limit of zero still notices
// a finished one.
int Child::waitForExit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exitStatus(status);
        }
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
}

void Child::kill(int signal)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    // SIGKILL cannot be caught, so the wait needs no limit. After any other signal the child is
    // left for waitForExit to reap.
    if (signal == SIGKILL) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Collects standard output only. run.status is set only for a tool that ended in time; whatever
// was read before a timeout is still returned.
ToolRun runTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                std::chrono::milliseconds limit)
{
    ToolRun run;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this end stayed open here, read could not report the end of the output and the loop
    // would run to the limit.
    close(ends[1]);
    if (pid > 0) {
        const auto deadline = Clock::now() + limit;
        char chunk[4096];
        for (;;) {
            using std::chrono::duration_cast;
            // Recomputed each round, so the limit covers the whole output and not each piece: 3 s
            // into a limit of 5 s, poll waits at most 2000 ms.
            const int left = int(duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            pollfd readable{ends[0], POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, left) <= 0)
                break;
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0)
                break;  // the tool closed its output: it has ended or is ending
            run.output.append(chunk, size_t(got));
        }
        int status = 0;
        const auto reapBy = Clock::now() + 2s;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            // A tool gets at least 2 s to end after reading stops: with a limit of 10 s, output
            // closed at 9.5 s allows until 11.5 s, at 1 s until 10 s.
            if (Clock::now() >= std::max(deadline, reapBy)) {
                ::kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (status != -1)
            run.status = exitStatus(status);
    }
    close(ends[0]);
    return run;
}

bool onPath(const std::string& program)
{
    return runTool({"sh", "-c", "command -v " + program}, environmentWith({})).status == 0;
}

Rgb Screen::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    return pixels[size_t(y) * size_t(width) + size_t(x)];
}

// The part is cut to the screen: x = -5 and w = 20 give left 0 and width 15 on a wide enough
// screen. A rectangle wholly outside gives no pixels.
Screen Screen::crop(int x, int y, int w, int h) const
{
    Screen part;
    const int left = std::max(x, 0), top = std::max(y, 0);
    part.width = std::max(0, std::min(x + w, width) - left);
    part.height = std::max(0, std::min(y + h, height) - top);
    for (int row = 0; row < part.height; ++row)
        for (int column = 0; column < part.width; ++column)
            part.pixels.push_back(at(left + column, top + row));
    return part;
}

bool Screen::savePng(const std::string& path) const
{
    if (empty())
        return false;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = at(x, y);
            picture.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    return picture.save(QString::fromStdString(path), "PNG");
}

// Reads an xwd dump of a true-colour screen (what Xvfb at depth 24 gives):
// a big-endian header of 25 32-bit fields, the window name, the colour map,
// then ZPixmap rows of 24- or 32-bit pixels in the header's byte order.
Screen readXwd(const std::vector<uint8_t>& bytes)
{
    Screen screen;
    if (bytes.size() < 100)
        return screen;
    auto field = [&](int index) { return bigEndian32(bytes, size_t(index) * 4); };
    const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    // headerSize includes the window name, and each colour map entry takes 12 bytes: a header of
    // 107 bytes and 256 colours put the first pixel at 3179.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || width > 16384 || height > 16384 ||
        start + size_t(bytesPerLine) * height > bytes.size())
        return screen;
    screen.width = int(width);
    screen.height = int(height);
    screen.pixels.resize(size_t(width) * height);
    // Pixel 0x123456 with mask 0xFF00 gives 0x3400, shifted down by 8 to 0x34.
    const auto channel = [](uint32_t pixel, uint32_t mask) { return int((pixel & mask) >> lowestBit(mask)); };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, which may exceed the pixels' own bytes by padding.
            const uint8_t* p = &bytes[start + size_t(y) * bytesPerLine + size_t(x) * bytesPerPixel];
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < bytesPerPixel; ++i) {
                const uint32_t byte = p[i];
                // Bytes 56 34 12 in order 0, and 12 34 56 in the other order, both give 0x123456.
                pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytesPerPixel - 1 - i));
            }
            screen.pixels[size_t(y) * width + x] = {channel(pixel, redMask), channel(pixel, greenMask),
                                                    channel(pixel, blueMask)};
        }
    }
    return screen;
}

