// The load's decode of a song into the OriginalTrack, run by a command-line
// tool without a window: shared by "cantorelle decode" and the render of
// one song ("cantorelle render").
//
// Threads: the process's main thread, with the startup graphs made
// (createStartupGraphs).
#pragma once

#include <string>

// Decodes `song` exactly as a load does, into appState.originalWave in
// appState.tempDir (the caller's run folder), and waits for its end in an
// event loop of its own, giving up when the track stops growing for 30
// seconds. True when the track was made; a failure has been told on stderr
// ("<tool>: ...") or by the load's own message.
bool decodeOriginalTrack(const std::string& song, const char* tool);

// "" when the track at `path` is what the stretch engine reads: 16-bit PCM,
// one or two channels, its whole data chunk there; else what is wrong.
std::string trackProblem(const std::string& path);

// The program's name for a song: its file name less its last four
// characters (the extension with its dot), "" for a name of four or fewer.
std::string nameWithoutExtension(const std::string& path);
