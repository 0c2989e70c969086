// What the end-to-end test needs to drive a program from outside: child
// processes with bounded waits, short helper tools run to their end with
// their output, and screen grabs read from xwd dumps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

// The test's own environment with some variables ("NAME=value") set to
// other values.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// One program started by the test; killed when the test lets go of it.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill(SIGKILL); }

    // Starts `arguments` (the first is looked up on PATH). Standard output
    // and error go to `outputPath`; `handOn`, when given, becomes the
    // child's descriptor 3.
    bool start(std::vector<std::string> arguments, std::vector<std::string> environment,
               const std::string& outputPath = "/dev/null", int handOn = -1);

    pid_t pid() const { return pid_; }

    // The exit status (128 + the signal for a killed program), or -1 when it
    // still runs after `limit`.
    int waitForExit(std::chrono::milliseconds limit);

    // Whether the program was started and has not ended yet.
    bool running() { return pid_ > 0 && waitForExit(std::chrono::milliseconds(0)) < 0; }

    // Sends `signal`; after SIGKILL also waits for the end.
    void kill(int signal);

private:
    pid_t pid_ = -1;
};

struct ToolRun {
    int status = -1;  // -1: it did not end in time
    std::string output;
};

// Runs a helper program to its end (at most `limit`, then it is killed) and
// returns its exit status and standard output.
ToolRun runTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Whether `program` is found on PATH.
bool onPath(const std::string& program);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A grab of the whole screen.
struct Screen {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows from the top

    bool empty() const { return pixels.empty(); }
    // The pixel at (x, y); {-1, -1, -1} outside the screen.
    Rgb at(int x, int y) const;
    // Saves the grab as a PNG file; false when it cannot.
    bool savePng(const std::string& path) const;
    // The part of the grab at (x, y), `w` x `h` (what lies off the screen
    // is left out).
    Screen crop(int x, int y, int w, int h) const;
};

// Reads an xwd dump of a true-colour screen; an empty screen when the dump
// is not one.
Screen readXwd(const std::vector<uint8_t>& bytes);
