// Hearing a change of key and tempo at once, at the same place in the song.
//
// When the user changes the values, the song goes on from the same musical
// place (the place on the track that played, times that track's tempo
// factor, divided by the new one) through the live stage
// (graphs/LivePlayback.h), playing or stopped as it was; the clock, the
// slider and the lyric line show that place in the new tempo. When the
// exact track is rendered, playback moves onto it without a break; when the
// render fails, the track in place plays again from the same musical place.
//
// Threads: user-interface thread only.
#pragma once

#include "graphs/TrackPlayback.h"

// A place in the track that plays, with that track's tempo factor (seconds
// of the song in one second of the track).
struct HeardPlace {
    ReferenceTime position = 0;
    double tempoFactor = 1.0;
    bool playing = false;
    // Read from the graph that plays: the song plays on until the change
    // stops that graph, so the place is read again there (a dialog closing,
    // a render set up meanwhile, would otherwise send the song back by as
    // long as they took). False for a place chosen, not heard.
    bool followsPlayback = false;
};

// Where the song stands now; the factor is that of the values now in
// appState (those of the track or live stage that plays).
HeardPlace heardPlace();

// The same musical place as `place` on a track of `tempoFactor`.
ReferenceTime sameMusicalPlace(const HeardPlace& place, double tempoFactor);

// Plays the values now in appState at once through the live stage, from the
// song's untouched copy, at the same musical place as `before`, playing or
// stopped as `before` was. False when the live stage cannot be made: the
// song then stays stopped until its render is in place.
bool hearChangeAtOnce(const HeardPlace& before);

// The render is in place (originalWave): the live stage goes on with its
// frames from the same place. Without a live stage the track is built and
// plays from the place the change was made at.
void moveOntoRenderedTrack();

// Where the song stands for what follows the change: the live stage's place
// under the values now in appState, or, without a live stage, where the
// change was made.
HeardPlace placeOfChange();

// The track in place plays again, built anew, from the same musical place as
// `before` under the values now in appState, playing or stopped as `before`
// was.
void playTrackInPlace(const HeardPlace& before);

// The live stage that plays the song stretched takes the values now in
// appState from its next seek on (a loop that speeds up: at the loop's
// return), with no new graph and no break. False when no stage stretches
// now (none was made, or it plays a rendered track).
bool retimeLiveStage();

// A song still decoding learnt its length anew: the live stage that plays
// it stretched follows (nothing without one).
void followSongLength();

// The song goes (another load): so does its live stage, with its graph.
void endLiveStage();
