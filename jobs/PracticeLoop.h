// The practice loop: a passage played over and over. `[` marks its start at
// the place heard, `]` its end, `\` clears it; while both marks stand, the
// song goes back to the start each time it reaches the end, with no break
// heard (graphs/TrackPlayback.h: setOriginalLoop). The marks show on the
// position slider. They are kept in the song's own time, so that a change of
// tempo keeps the loop on the same music; a load clears them. Saving saves
// the whole song.
//
// Threads: user-interface thread only.
#pragma once

#include "repertoire/SongMemory.h"  // kMostMarkers

// The loop's start at the place heard. An end at or before it goes.
void setLoopStart();

// The loop's end at the place heard; when the start stands before it, the
// song goes back to the start at once. A start at or after it goes.
void setLoopEnd();

// Both marks go; the song plays on to its end.
void clearLoop();

// Hands the marks to the playback graph on the time line of the values now
// in appState and draws them on the slider: after a change of the values,
// and after a graph is built for them.
void applyLoop();

// Whether both marks stand: the loop goes round.
bool loopSet();

// The loop went round while the values changed under it (a loop that speeds
// up retimed the live stage): the run goes on from the loop's start on the
// new values' time line, and the slider shows the marks there.
void continueLoopOnNewTimeLine();

// Markers: places of the song to go back to, up to kMostMarkers (9), in
// song order and numbered so (1 is the first in the song). Like the loop's
// marks they are kept in the song's own time, so that a change of tempo
// keeps them on the same music, and they show on the position slider in a
// colour of their own. Right after a jump to a marker, [ and ] set the
// loop's mark at that marker rather than at the place heard.

// A marker at the place heard; false when the song has 9 already, or one
// within a tenth of a second of it, or no song is loaded.
bool setMarker();

// The marker nearest the place heard goes; false when there is none.
bool removeNearestMarker();

// The song goes to marker `number` (1..9), playing or stopped as it is;
// false when the song has no such marker.
bool jumpToMarker(int number);

// Every marker goes (a load, "Start this song afresh").
void clearMarkers();
