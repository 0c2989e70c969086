// Song decoding: turns the chosen song into the OriginalTrack file
// (appState.originalWave = tempDir + songName + "_qztemp.wav").
//
// A WAV song is copied. An MP3 or WMA song has its lyrics read and is
// decoded by appState.decodeGraph:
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

#include <gst/gst.h>

#include <cstdint>
#include <string>

// Returns 0 when a WAV song was copied (loadingSong cleared) or when the
// decode graph was started (loadingSong set); a negative code
// (GraphToolkit.h) on a GStreamer failure, which the caller reports; 1 or 0
// after a failure already reported or needing no report (loadingSong left as
// it was). The decode graph is emptied before it is built, so filters left
// by an earlier failed decode never reach the next one; a graph that
// refuses to start is emptied again at once.
int decodeSong(const std::string& songPath);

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
