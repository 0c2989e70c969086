// Lyrics that follow the song. While a song with timed lyrics plays, the
// text line shows the line whose time has come (the song's own time: the
// place on the track times the track's tempo factor), as the clock looks at
// the place; the arrow keys step one line from the line shown, and for timed
// lyrics move the song to that line's time; the next line's time then takes
// over again.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>

#include "graphs/TrackPlayback.h"

// The timed line whose time has come at `songMilliseconds` of the song (of
// two at the same time, the later in the table); -1 before the first or
// without timed lines.
int32_t lyricLineForTime(uint32_t songMilliseconds);

// The song stands at `position` on the track that plays: when another timed
// line's time has come since the last look, it shows (before the first, the
// song's name shows again).
void followLyrics(ReferenceTime position);

// The arrow keys: the line `step` lines from the one shown (the first one
// when none is), kept within the song's lines, shows; a timed line also
// moves the song to its time. Nothing for a song without lyrics.
void stepLyricLine(int step);

// Shows lyric line `line` on the text line, or the song's name for -1; a
// long timed line shows its pages in the time until the next line's.
void showLyricLine(int32_t line);
