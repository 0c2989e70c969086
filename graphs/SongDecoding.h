// Song decoding: turns the chosen song into the OriginalTrack file
// (appState.originalWave = songTempFilePath("_qztemp.wav"),
// shortened to fit a file name's 255 bytes, core/TempFiles.h).
//
// Before anything else the song must be a regular file we can read: a
// missing or unreadable file, a folder, a FIFO (never opened in a way that
// waits), a dangling or looping link is refused with one message that names
// the file and the reason, with the song's file name as caption.
//
// A WAV song is checked first (graphs/WavFileCheck.h): a file that is no
// usable WAV (no format chunk, a header cut short, no sound, a sample rate
// the program cannot work with, an encoding other than PCM or float) is
// refused with a message. 16-bit PCM with one or two channels is copied,
// every read and write checked: a failed copy (a full disk) is refused with
// the system's words and leaves no cut file. Any other WAV (8, 24 or 32-bit
// samples, float, the extensible format, more than two channels, a data
// chunk that runs past the end of the file) is converted by the decode graph:
//   filesrc (named by the song's path) -> "myParser" (wavparse) ->
//   "myDecode" (audioconvert to 16-bit PCM, more than two channels mixed
//   down to two) -> "QZWavDest" -> File Sink,
// and completes like an MP3 decode. No tags are read for a WAV song.
//
// An MP3 or WMA song has its lyrics read and is decoded by
// appState.decodeGraph:
//   MP3: filesrc (named by the song's path) -> "mySplitter" (mpegaudioparse)
//        -> "myDecode" (mpg123 mp3 decoder)
//   WMA: one source bin (named by the song's path: filesrc + asfdemux, its
//        "src" pad follows the first audio stream) -> "myDecode" (libav
//        Windows Media Audio 2 decoder, else the version 1 decoder; for a
//        version 1 stream the other way round, since each libav decoder
//        takes only its own version)
//   then -> [audioconvert, audioresample where needed] -> "QZWavDest"
//        -> File Sink (named by the path of originalWave).
// The OriginalTrack holds 16-bit PCM at the song's own rate and channels.
//
// Completion: the running graph forwards its end-of-stream, error and abort
// messages as GraphEventMessage with instance value 1235 (GraphEvents.h).
// Whoever completes the load drains the graph (drainGraphEvents): `complete`
// or `userAbort` means the OriginalTrack is whole once the graph is stopped
// and emptied (stopGraph / emptyGraph); `error` means the song could not be
// decoded (a corrupt or truncated file): the load must end with a message
// (kMsgDecodeFailed, GraphMessages.h) rather than wait for an end of stream
// that will never come.
//
// Threads: both functions run on the user-interface thread (the job
// runner's timer); the graph then streams on GStreamer's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphs/GraphHandles.h"

// The result, and what the caller must do with it:
// - 0 ONLY on success: a WAV song was copied (loadingSong cleared) or the
//   decode graph was started (loadingSong set; completion follows as
//   GraphEventMessage 1235).
// - 1: the load failed and the user has been told (one message or more).
// - 2: the song file does not exist (a dangling link included); the user has
//   been told.
// - negative (GraphToolkit.h): a GStreamer failure, which the caller reports.
// - 3 (kSongToCopy), only when the caller asked to copy a WAV song itself:
//   the song is a WAV file the stretch engine reads as it is, and
//   appState.originalWave names where its copy goes; nothing was started.
// Every other non-zero result is a failed load; loadingSong is left as it
// was.
// The decode graph is emptied before it is built, so filters left by an
// earlier failed decode never reach the next one; a graph that refuses to
// start is emptied again at once.
inline constexpr int kSongToCopy = 3;
int decodeSong(const std::string& songPath, bool callerCopiesWav = false);

// The length of the song that appState.decodeGraph decodes, as its file
// declares it (the header of a WAV or WMA file, an MP3's frame index or its
// size and rate), in 100-ns units. False while the graph cannot tell.
bool decodeDuration(int64_t& length);

// Adds the chain source -> (splitter) -> "myDecode" to the graph and links
// it. Returns 0 when built and linked, kGstElementMissing when the splitter
// cannot be made, 1 after any other failure (reported). Leaves "myDecode"
// in the graph with its output pad free whenever the decoder could be
// added, even if its input could not be linked.
int buildDecoderChain(GstElement* graph, const std::string& songPath, bool songIsWma);

// The format tag of the first audio stream in an ASF file's header (0x0160
// WMA version 1, 0x0161 version 2, ...), 0 when none is found. Reads at most
// the first 64 KiB and never past the header's declared size.
uint16_t asfAudioFormatTag(const std::string& path);
