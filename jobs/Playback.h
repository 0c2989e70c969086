// Starting and stopping the loaded song's playback: what the play button
// does, and what the jobs do around their work (a save copies and compresses
// the track while the song goes on playing; a change of key and tempo goes
// on playing from the same place, jobs/HeardChange.h).
//
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "graphs/TrackPlayback.h"

// The play command (the round button): pauses a song that plays where it is,
// plays one that does not from where it stands, as the pause key does: a
// singer reaching for the big button keeps the place (the media controls'
// Stop still rewinds, and Home goes to the start). Nothing while no song is
// loaded or a job thread left running by a cancelled dialog still owns the
// playback graph. Ends with the keyboard focus on the main window, so that
// the arrow keys keep reaching it.
void playCommand();

// Plays the track from where it stands (the start after a stop, or where the
// position slider put it). When no sound output can be opened, says so as
// haltOnSoundOutputFailure does and stays stopped.
void startPlayback();

// Stops the track and rewinds it to its start; the thumb goes back to 0.
void stopPlayback();

// The pause key: a song that plays stops where it is (thumb and clock stay),
// one that does not plays from where it stands; nothing while no song is
// loaded or a job thread owns the playback graph.
void pauseOrResume();

// After the sound output failed (the sound server went away): stops the
// track where it was (Play plays on from there), and says so in one message
// with the reason taken from the output's `errorText`.
void haltOnSoundOutputFailure(const std::string& errorText);

// Shows `position` on a track `duration` long: the thumb, the time left,
// the clock's seconds, and (for a song with timed lyrics) the lyric line
// whose time has come there.
void showPlaybackPlace(ReferenceTime position, ReferenceTime duration);

// Whether a job thread left running by a cancelled dialog still owns the
// playback graph: Play and the slider wait for it. A render of a change does
// not own it (the change plays meanwhile).
bool jobThreadBusy();
