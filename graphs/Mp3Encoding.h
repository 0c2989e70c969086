// MP3 encoding: compresses a PCM WAV file into an MPEG Layer III stream,
// either held in a RIFF WAVE file (format tag 0x0055), the form the older
// program saved and reads, or plain, as today's players expect it: the
// frames with a frame index ("xingmux") in front, so that their length is
// known although the bit rate varies. The plain form gets its tag afterwards
// (tags/SavedTags.h).
//
// Each run builds a graph of its own (never shared with another run) that reads the WAV file (filesrc named by
// the input path, "myParser" = wavparse), converts it as needed ("ACMFilter",
// a bin of audioconvert and audioresample), encodes it with the encoder whose
// long name is "L.A.M.E. mp3 encoder" at its own default settings
// ("myEncode"), wraps the stream in a RIFF WAVE file ("QZWavDest") or puts
// the frame index in front of it, and writes it (filesink named by the output
// path).
//
// Threads: encodeMp3 runs on the compression thread and blocks it until the
// encoding has ended (end of stream, or an error of the graph). Messages go
// through showMessage, which may be called from that thread. The end steps
// run on the compression thread too; what they do to the progress dialog must
// be posted to the user-interface thread by whoever binds them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// Encodes inputPath into outputPath. Results (the graph result codes):
// - 0: the graph was torn down: the encoding finished, or failed from the
//   "QZWavDest" step on with its message shown. The input file has been
//   deleted and the end steps have run.
// - 1: the input file does not exist; nothing else happened.
// - negative: the graph, the source, the parser or their link failed (with
//   the message the failure has); the input file is kept.
// Only a result of 0 means that the end steps ran: after any other result the
// caller itself clears appState.compressing and ends the progress dialog
// (see encodeEndStepsDone).
// Given `stop`, the run also ends within a tenth of a second once it is set
// (any thread), returning 1 with its output unfinished: a save the user
// cancelled. The caller owns the flag.
enum class Mp3Form { RiffWave, Plain };
int encodeMp3(const std::string& inputPath, const std::string& outputPath, Mp3Form form = Mp3Form::RiffWave,
              const std::atomic<bool>* stop = nullptr);

// Asks every encoding under way, on any thread, to stop within a tenth of
// a second without a word, and every later one to stop at once, until asked
// again with false: encodeMp3 then returns 1, its output unfinished. For the
// program's end. Any thread.
void stopEncodings(bool stop);

// Whether encodeMp3 ran its end steps for this result. When it did not, the
// progress dialog would stay open until the user pressed Escape, so the
// compression thread must end it itself.
inline bool encodeEndStepsDone(int result)
{
    return result == 0;
}

// The end steps of an encoding, run when the encoder is done. The default
// clears appState.compressing (the command line has no dialog); the window
// program binds steps that do nothing, as its compression job clears the
// flag and ends its dialog itself once the saved file is in place.
// Called on the compression thread. Installing an empty function restores
// the default. Returns the steps it replaces.
using EncodeEndSteps = std::function<void()>;
EncodeEndSteps setEncodeEndSteps(EncodeEndSteps steps);

// Test seam: the long name of the encoder looked up in the registry (the
// program always uses "L.A.M.E. mp3 encoder"). An empty name restores it.
void setEncoderLongNameForTesting(const std::string& longName);
