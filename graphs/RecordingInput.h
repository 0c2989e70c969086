// Recording input set-up: the capture graph that start-up builds and keeps,
// never run, until exit.
//
// Start-up calls openCaptureDevice, then selectInputLine("mic")
// (graphs/InputMixer.h) and sets appState.inputLineSwitched, then
// buildCaptureGraph. The graph holds the first audio source device's element
// ("myaudiorec"), "QZWavDest" and a filesink bound to appState.recordingWave.
// Nothing ever sets that graph to a state above NULL, so the device is never
// opened and nothing is written: what the user notices is only the switch of
// the sound card's recording line to the microphone while the program runs.
// At exit, shut-down calls restoreRecordingInput before releaseGraphs
// (graphs/GraphToolkit.h), which drops the capture elements.
//
// A machine without an audio source device or without a mixer starts and
// ends quietly: no message, nothing switched, nothing restored.
//
// Threads: user-interface thread only, at start-up and at exit.
#pragma once

// Binds the first audio source of the device monitor into
// appState.captureFilter (a reference of its own, released by
// releaseGraphs) and adds it to appState.captureGraph as "myaudiorec". Also
// installs the ALSA recording-line mixer when no mixer is installed yet.
// Returns 0, also when there is no device.
int openCaptureDevice();

// Builds the capture graph: "myaudiorec" to "QZWavDest" to a filesink named
// by appState.recordingWave, in overwrite mode. Returns 0 when it reached
// its end (a refused "QZWavDest" to file link included, reported with "Cannot
// render pin out 1!" then "Cannot render pin out 2!"); a negative code when an
// element was not had ("WavDest filter not found!"; no message for the file
// writer) or the capture element has no source pad ("Capture out pin not
// found!"); 1, quietly, when there is no capture device or no capture graph.
int buildCaptureGraph();

// The restore at exit: selects again the recording line that was selected
// before start-up (restoreInputLine) and closes the mixer.
void restoreRecordingInput();

// Test seam: the device classes the capture device is looked for in (the
// program uses "Audio/Source"). An empty text restores it.
void setCaptureDeviceClassForTesting(const char* deviceClass);
