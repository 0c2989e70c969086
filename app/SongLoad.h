// The song load's road past its start (loadSong, app/Commands.h): what the
// gate and shut-down ask of a load under way.
//
// Threads: user-interface thread only.
#pragma once

#include "graphs/TrackPlayback.h"

// How far the song that is heard while it decodes is decoded, as a place on
// its track; -1 when no such song is heard (no load, or the whole song is
// there).
ReferenceTime decodedPlace();

// Whether a song is being loaded (decoded, its tempo measured).
bool songLoadUnderWay();

// The program ends: the load under way stops at once, leaving nothing of
// its own behind (its decode graph goes; the files are removed with the
// program's other temporary files).
void giveUpSongLoad();
