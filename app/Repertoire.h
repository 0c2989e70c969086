// The window's side of the song memory (repertoire/SongMemory.h): a song
// that is left (another load, the window closed, the program ended by a
// signal) keeps what it was practised with; the next load of the same song,
// by whatever name, gives it back before the first sound; the right-click
// menu lists the songs last practised and starts the loaded one afresh.
//
// Threads: user-interface thread only.
#pragma once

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

// The load has decoded a song (its track, appState.originalWave, is
// complete): names it, and gives back what it was last practised with. The
// transposition, tempo, cents and engine go into appState (the caller plays
// them), the loop's marks and markers too. Returns whether the song was
// remembered with values other than the song's own (0 st, 100 %).
bool recallLoadedSong();

// The songs last practised, the latest first (at most `count`).
std::vector<RememberedSong> songsLastPractised(size_t count = 10);

// "Start this song afresh": the loaded song's memory goes, and it plays on
// at 0 semitones and 100 %, with no loop and no markers, from where it is.
void startSongAfresh();
