// Decode completion and tempo detection: the end of a song load.
//
// The decode graph streams the song into the OriginalTrack on GStreamer's
// threads and forwards its end (end of stream, error, the program's abort) as
// a graph event, which the main window hands to onGraphEvent. While it
// streams, a job thread reads the track file as it grows
// (measureTempoWhileDecoding, jobs/GrowingTrackMeasure.h) and measures the
// song's tempo and tuning; the decode never waits for it. When the graph
// has finished, detectSongTempo stops and empties it; once the measuring is
// done too, the finished track gets its untouched copy (pristineOriginal),
// from which every pitch and tempo change starts: the same file under a
// second name, as the track is never written in place once finished (every
// change writes a new file and renames it over the track), or a copy of its
// frames where the file system has no links. Then the bar fills and the
// progress dialog ends half a second later. A WAV song copied as it is has
// its copied track measured, and its untouched copy made, on a job thread
// after the copy.
//
// Threads: onGraphEvent, detectSongTempo and measureTempoWhileDecoding run
// on the user-interface thread, which stays free while the tempo is measured
// (the window paints, its clock runs, Escape cancels at once); the measuring
// runs on a job thread. The event bridge's sink runs on GStreamer's threads
// and only posts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a load says, under "Cannot decode this song!" and the file's path,
// of a file that decodes to no sound at all (no frame, or digital silence
// alone): it is not loaded, and the song before stays.
inline constexpr const char* kMsgHoldsNoSound = "It holds no sound.";

class QEvent;
class QObject;

// The untouched copy of the loaded song's track: tempDir + "trans1_qztemp.wav".
std::string pristineOriginalPath();

// Handles one graph event: instance 1235 names the decode graph (its pending
// events are drained), 1 and 2 name no graph and force the completion.
void onGraphEvent(long instance);

// A WAV song the stretch engine reads as it is, whose track is a copy:
// copies it on a job thread into appState.originalWave, then goes on to
// detectSongTempo; a failed copy ends the load as a failed one, with a
// message. A load cancelled meanwhile leaves nothing of its copy behind.
// User-interface thread, with the load's dialog open.
void copyWavSong();

// Right after the decode of the load started: measures the tempo and the
// tuning on a job thread from the track file as the decode writes it, and
// goes on to the track's last frame once the decode is over (detectSongTempo,
// or onGraphEvent for a decode that broke off). User-interface thread.
void measureTempoWhileDecoding();

// A load cancelled (Escape), given up or ended: its measuring, beside the
// decode or of its finished track, gives up at its next block and leaves no
// file; its result is dropped.
void stopLoadWork();

// The decode has ended (or a WAV song's copy is done): shows the tempo
// detection's steps and, unless the tempo was measured while decoding,
// starts measuring the tempo and writing the untouched copy; once both are
// done, ends the load's dialog and clears loadingSong. A track that cannot
// be read ends the load as a failed one, with a message. A load cancelled
// meanwhile leaves nothing of its copy behind.
void detectSongTempo();

// A load begins (loadingSong is set): its serial, which every piece of its
// work carries, so that what a load left over never lands in the next one.
uint64_t beginSongLoad();

// The load under way is given up at once (another song was chosen, the
// program ends): its decode graph stops and goes, its measuring stops at
// its next block and drops what it made; no end of the load is told.
void abandonSongLoad();

// What the window does when a load ends: `gaveSong` false when it gave no
// song (the user was told why).
void setLoadEndedHook(std::function<void(bool gaveSong)> hook);

// Job threads working for a load now (the tempo measured beside the
// decode, a WAV song's copy): they own neither the playback graph nor a
// file another command needs.
int loadThreadsRunning();

// Where the song of the last load ends early, in whole seconds, when its
// file broke off or came out shorter than it said it was; -1 when it did
// not. And what the window says of it, once.
int32_t songEndedEarlyAt();
std::string songEndsEarlyText(int32_t seconds);

// From now on graph events are posted to `window` as QEvents; null stops it.
void installGraphEventBridge(QObject* window);

// Handles `event` when it is a posted graph event (stale ones are dropped)
// and says whether it was one.
bool deliverGraphEvent(QEvent* event);
