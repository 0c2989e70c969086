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
