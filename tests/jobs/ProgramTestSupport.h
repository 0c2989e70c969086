// The window program in the test process: start-up on Qt's offscreen
// platform with the real graphs and the PulseAudio null sink, messages
// recorded instead of shown, and helpers that drive the modal dialogs the
// way a user would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QWidget;

#include "tests/graphs/GraphTestSupport.h"
#include "tests/graphs/GraphTestSupportSound.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes generated audio as a song file: .mp3 (constant 128 kbit/s) or .wav.
    std::string makeSong(const std::string& name, const PcmAudio& audio);

    // Loads the song as the load command does after its file dialog, and
    // returns once the load has ended (the song is heard long before).
    void load(const std::string& path);

    // The pitch and tempo command with the two texts typed into the dialog
    // and OK pressed; returns when the change's render has ended.
    // `atOk`, when given, runs just before OK is pressed.
    void changePitchTempo(const std::string& semitones, const std::string& tempo,
                          std::function<void()> atOk = {});
    // The same, returning once the change is heard, while its render still
    // runs beside the window.
    void askPitchTempo(const std::string& semitones, const std::string& tempo, std::function<void()> atOk = {});

    // Gives `command` through the gate and runs the window's events until it
    // no longer waits (a job in its way has ended; at most 20 s).
    void giveCommand(int command);

    // Records the null sink while the song plays for `seconds`.
    PcmAudio listen(double seconds);

    TempFolder folder;
    std::unique_ptr<MessageRecorder> recorder;
};

// Runs `action` once the next modal widget is up (polled every 10 ms, at
// most 10 s), on the user-interface thread.
void whenModalShows(std::function<void(QWidget*)> action);

// Runs `action` once `condition` holds (polled every 10 ms, at most 20 s),
// on the user-interface thread.
void whenTrue(std::function<bool()> condition, std::function<void()> action);

// The frequency of the middle of a recording, on the frames that sound.
double heardFrequency(const PcmAudio& recording);

// Where the song plays now, in seconds of the track (0 when no track).
double trackSeconds();

// Runs the user-interface thread's events until the song plays at `seconds`
// of the track (at most 20 s).
void playUntil(double seconds);

// Runs the user-interface thread's events for `time`.
void runEventsFor(std::chrono::milliseconds time);
