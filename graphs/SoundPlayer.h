// One-shot sounds: the approach sound "start.wav" played while the program
// goes on.
//
// Each sound plays in a pipeline of its own (GStreamer's playbin on the
// default audio output), watched by a short-lived thread that tears the
// pipeline down at end of stream, on an error, or at the latest ten seconds
// after the sound's own length. Nothing is ever reported: a missing or
// unplayable file plays nothing.
//
// Threads: playSoundAsync and stopSounds may be called from any thread; the
// program calls them on the user-interface thread. They return at once
// (stopSounds waits at most its time-out).
#pragma once

#include <chrono>
#include <string>

// Starts playing the sound file and returns at once. Sounds started while
// one plays are mixed with it.
void playSoundAsync(const std::string& path);

// Stops every sound still playing and waits until their pipelines are gone,
// at most `timeout`. Returns whether none is left. For exit and for tests.
bool stopSounds(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// How many sounds are playing now.
int soundsPlaying();
