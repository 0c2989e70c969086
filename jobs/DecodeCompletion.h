// Decode completion and tempo detection: the end of a song load.
//
// The decode graph streams the song into the OriginalTrack on GStreamer's
// threads and forwards its end (end of stream, error, the program's abort) as
// a graph event, which the main window hands to onGraphEvent. When the graph
// has finished, detectSongTempo stops and empties it, measures the song's
// tempo with the stretch command and, in the same run, writes the untouched
// copy of the track (pristineOriginal) from which every pitch and tempo change
// starts; then it fills the bar and ends the progress dialog.
//
// Threads: user-interface thread only (the tempo detection blocks it while it
// reads the track, with the progress dialog on screen). The event bridge's
// sink runs on GStreamer's threads and only posts.
#pragma once

#include <string>

class QEvent;
class QObject;

// The untouched copy of the loaded song's track: tempDir + "trans1_qztemp.wav".
std::string pristineOriginalPath();

// Handles one graph event: instance 1235 names the decode graph (its pending
// events are drained), 1 and 2 name no graph and force the completion.
void onGraphEvent(long instance);

// Measures the tempo and writes the untouched copy, then ends the load's
// dialog and clears loadingSong. A track that cannot be read ends the load
// as a failed one, with a message.
void detectSongTempo();

// From now on graph events are posted to `window` as QEvents; null stops it.
void installGraphEventBridge(QObject* window);

// Handles `event` when it is a posted graph event (stale ones are dropped)
// and says whether it was one.
bool deliverGraphEvent(QEvent* event);
