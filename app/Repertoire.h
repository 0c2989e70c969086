// The window's side of the song memory (repertoire/SongMemory.h): a song
// that is left (another load, the window closed, the program ended by a
// signal) keeps what it was practised with; the next load of the same song,
// by whatever name, gives it back before the first sound; the right-click
// menu lists the songs last practised and starts the loaded one afresh.
//
// Threads: user-interface thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "repertoire/SongMemory.h"

// Opens the memory in appState.dataDir for the run; a file it had to set
// aside is told once, when the window is up.
void openSongMemory();

// Closes it (shut-down).
void closeSongMemory();

// The loaded song is left: its values, loop, markers and place are kept.
// Nothing without a song, or when its track could not be named.
void keepLoadedSong();

// A song still decoding is about to be heard: its track at `track` holds
// its first seconds (or the whole song), and its file declares
// `lengthFrames`. What the song with those first seconds and about that
// length was last practised with goes into appState: the transposition,
// tempo, cents and engine (the caller plays them), the loop's marks and the
// markers. Returns whether the values differ from the song's own (0 st,
// 100 %). Nothing when not `mayBeRemembered` (mayRecallWhileDecoding).
bool recallSongWhileDecoding(const std::string& track, uint32_t sampleRate, int channels, uint64_t lengthFrames,
                             bool mayBeRemembered);

// The song at `path` as the memory knows it, when its file has not changed
// since the song was last left: then it is the very song practised, known
// before any of it is decoded. Nothing when the file changed since, or so
// near that moment that its times cannot tell (the song is then known by
// its first seconds, as a renamed one is).
std::optional<RememberedSong> unchangedSongAt(const std::string& path);

// A song known by its unchanged file is about to be heard: what it was last
// practised with goes into appState, as recallSongWhileDecoding gives it.
// Returns whether the values differ from the song's own.
bool recallUnchangedSong(const RememberedSong& song);

// Whether a song of about that length is remembered at all: when none is,
// a song still decoding need not wait for its first seconds to be known.
bool mayRecallWhileDecoding(uint32_t sampleRate, int channels, uint64_t lengthFrames);

// The song's decode is over (its track, appState.originalWave, is
// complete): it is named by its exact length from now on, and when it was
// not recalled while it decoded, what it was last practised with comes now,
// as above, if `takeValues` (not when the singer changed them meanwhile).
bool knowDecodedSong(bool takeValues);

// The songs last practised, the latest first (at most `count`).
std::vector<RememberedSong> songsLastPractised(size_t count = 10);

// "Start this song afresh": the loaded song's memory goes, and it plays on
// at 0 semitones and 100 %, with no loop and no markers, from where it is.
void startSongAfresh();
