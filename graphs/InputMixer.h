// The sound card's recording input lines, and the switch of the recording
// input to the microphone line that the program makes while it runs.
//
// A recording input line is a named capture line that can be enabled or
// disabled for recording. On Linux the lines are the ALSA simple-mixer
// elements that have a capture switch, on the first sound card that has any;
// a line's name is the element's name, and enabling a line sets its capture
// switch on every channel. A machine without such a card has no mixer, and
// then selectInputLine changes nothing and says nothing.
//
// Threads: everything here runs on the user-interface thread, at start-up
// and at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The seam between selectInputLine and the sound card: the ALSA mixer in the
// program, a fake with named lines in the tests.
class InputMixer {
public:
    virtual ~InputMixer() = default;

    // The lines in the mixer's own order.
    virtual std::vector<std::string> lineNames() const = 0;

    // Whether the line is enabled for recording; none when the line's switch
    // cannot be read (the line is then left alone).
    virtual std::optional<bool> getEnable(size_t line) = 0;

    // Enables or disables the line; false when the card refused.
    virtual bool putEnable(size_t line, bool enabled) = 0;
};

// The ALSA mixer of the first sound card with a capture switch, or none when
// there is no card, no mixer or no capture switch. Never reports anything.
std::unique_ptr<InputMixer> openAlsaInputMixer();

// The mixer that selectInputLine works on; none until one is installed.
InputMixer* inputMixer();

// Installs the mixer (start-up installs the ALSA one, tests a fake) and
// returns the one it replaces; installing none releases the current one.
std::unique_ptr<InputMixer> installInputMixer(std::unique_ptr<InputMixer> mixer);

// Capture buffers asked of the capture element: 4 buffers of 1024 bytes.
// The capture format is left to the device; the byte counts are turned into
// the element's buffer-time and latency-time (microseconds) for 44.1 kHz
// 16-bit stereo, the format the sizes were chosen for.
inline constexpr int kCaptureBufferCount = 4;
inline constexpr int kCaptureBufferBytes = 1024;
inline constexpr int64_t kCaptureLatencyMicroseconds =
    int64_t{kCaptureBufferBytes} * 1000000 / (44100 * 2 * 2);
inline constexpr int64_t kCaptureBufferMicroseconds = kCaptureLatencyMicroseconds * kCaptureBufferCount;

// Enables the recording lines whose names begin, without regard to case,
// with the first three characters of lineName, and disables every other
// line. The last line found enabled on the way is remembered in
// appState.savedInputLine (it is disabled first, and enabled again when its
// name matches). A line whose switch cannot be read shows "Capture filter no
// mixer" with the line's name as caption and is left alone. Then asks
// appState.captureFilter, when there is one, for the small capture buffers;
// an element that has no buffer settings shows "Capture filter no buffer
// negotiated" with the name of the last line examined as caption.
// Returns 0.
int selectInputLine(const std::string& lineName);

// The restore at exit: when appState.inputLineSwitched is set, selects again
// the line that was enabled before start-up, by the first three characters of
// appState.savedInputLine (a copy, since the selection rewrites that field
// when it meets the enabled microphone line). Lines sharing those three
// letters are enabled with it; with nothing saved, every line ends disabled.
void restoreInputLine();
