// QZWavDest: the program's WAV writer element (factory "qzwavdest").
//
// Sink pad "In" takes 16-bit signed little-endian interleaved PCM (any rate,
// 1 to 8 channels), 32-bit float PCM (interleaved or one plane a channel, 1
// or 2 channels, as the WMA decoders give it) or an MPEG Layer III stream
// (audio/mpeg, mpegversion 1, layer 3). Source pad "Out" gives the bytes of
// a RIFF WAVE file for a File Writer (filesink) behind it:
// - PCM: the canonical 44-byte header (the same bytes the stretch engine's
//   WaveWriter writes), then the samples: 16-bit ones unchanged, float ones
//   as 16-bit (floatToPcm16), interleaved.
// - MPEG Layer III: a "fmt " chunk with format tag 0x0055 and the MPEG Layer
//   III format extension, a "fact" chunk with the sample frames, then the
//   MPEG frames unchanged in the "data" chunk.
// The header goes out first, with sizes 0, before the first data. At end of
// stream the element pads an odd data chunk to even length, sends a byte
// segment starting at 0 (filesink seeks there), sends the header again with
// the sizes, and only then passes end of stream on. Sizes are 32-bit: data
// that would pass 4 GiB is refused with an error (the file keeps what came
// before, with its header right).
//
// A graph that is stopped while it plays gets the same finish through
// wavDestFinish (stopGraph does that), so the file is complete after any
// stop of a playing graph, as its callers rely on.
//
// Threads: the element's pads run on GStreamer streaming threads;
// wavDestFinish on the thread that stops the graph.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <vector>

// Registers the element factory "qzwavdest" (once; later calls do nothing).
// Called by initGraphLibrary.
bool registerWavDestElement();

// A new QZWavDest, named "QZWavDest", with a floating reference (as
// gst_element_factory_make gives). Null when the factory is not registered.
GstElement* makeWavDest();

// True when the element is a QZWavDest.
bool isWavDest(GstElement* element);

// Finishes the file of a QZWavDest whose graph is PLAYING: as if end of
// stream had arrived now. Later data is refused (upstream sees end of
// stream). Does nothing when the element has already finished. Must not be
// called while the graph is only PAUSED: the file writer would hold the
// final header until PLAYING.
void wavDestFinish(GstElement* wavDest);

// True once the element has written its final header.
bool wavDestFinished(GstElement* wavDest);

// --- The header bytes, without GStreamer, for the element and for tests ---

struct WavStreamFormat {
    enum class Kind { Pcm, MpegLayer3 };
    Kind kind = Kind::Pcm;
    int channels = 0;
    int sampleRate = 0;        // frames per second
    int bitsPerSample = 16;    // PCM only
    uint32_t bytesPerSecond = 0;  // MPEG: the stream's average
    uint16_t blockSize = 0;    // MPEG: bytes of one frame without padding
    uint16_t framesPerBlock = 1;
    uint32_t sampleFrames = 0;  // MPEG: the "fact" chunk's count
};

// `frames` frames of float samples (full scale at +-1.0) of one or two
// channels as interleaved 16-bit samples into `out` (frames x channels of
// them): from one interleaved plane (planeCount 1), or from one plane a
// channel (planes[c][i]). They come out exactly as the decode made them
// when GStreamer's audioconvert (without dither) stood between a WMA decoder
// and this element: a song decodes to the same track, bit for bit, as
// before, and the song memory, which knows a song by the digest of its
// decoded first seconds, still knows it. A sample is scaled to 32 bits
// (clamped, cut towards zero), then taken to 16 by its top bits: rounded by
// its 16th bit or, in the second plane of the decoders' planar buffers, as
// audioconvert does there, rounded down. Not a number gives the highest
// value, as there.
void floatToPcm16(const float* const* planes, int planeCount, int channels, size_t frames, int16_t* out);

// The header for `dataBytes` bytes of data: 44 bytes for PCM (canonical),
// 70 for MPEG Layer III. The RIFF size includes a pad byte when dataBytes is
// odd. Sizes saturate at the largest 32-bit values.
std::vector<uint8_t> buildWavHeader(const WavStreamFormat& format, uint64_t dataBytes);

// The facts of the first MPEG audio frame header found in the first bytes
// of `data` (the encoder's first buffer): bit rate, frame size and samples
// per frame. False when no valid Layer III header is found.
struct MpegFrameInfo {
    int version = 0;          // 1, 2 (MPEG-2) or 25 (MPEG-2.5)
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;
    int samplesPerFrame = 0;  // 1152 (MPEG-1) or 576
    int frameBytes = 0;       // without the padding slot
};
bool parseMpegFrameHeader(const uint8_t* data, size_t size, MpegFrameInfo& info);
