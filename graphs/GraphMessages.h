// The media graphs' user-visible texts, each exactly as the user sees it,
// shown through showMessage (core/Messages.h). Captions are empty unless a
// constant below names one.
#pragma once

// --- Toolkit ---
inline constexpr const char* kMsgWmaFormat = "Cannot play this WMA fileformat!";
inline constexpr const char* kCaptionSorry = "sorry";

// --- Song decoding ---
inline constexpr const char* kMsgNoSource = "no source";
inline constexpr const char* kMsgNoSourcePin = "no source pin";
inline constexpr const char* kMsgSplitterNotFound = "Splitter filter not found!";
inline constexpr const char* kMsgCannotAddSplitter = "Cannot add splitter filter";
inline constexpr const char* kMsgNoSplitterInPin = "Cannot get the splitter in pin!";
inline constexpr const char* kMsgSplitterPointer = "error=E_POINTER; Cannot connect the splitter in pin!";
inline constexpr const char* kMsgSplitterConnected =
    "error=VFW_E_ALREADY_CONNECTED; Cannot connect the splitter in pin!";
inline constexpr const char* kMsgSplitterCircular = "error=VFW_E_CIRCULAR_GRAPH; Cannot connect the splitter in pin!";
inline constexpr const char* kMsgSplitterNotInGraph = "error=VFW_E_NOT_IN_GRAPH; Cannot connect the splitter in pin!";
inline constexpr const char* kMsgSplitterUnknown = "error=UNKNOWN; Cannot connect the splitter in pin!";
inline constexpr const char* kMsgDecoderNotFound = "Decoder filter not found!";
// What the decoder's absence means, after kMsgDecoderNotFound.
inline constexpr const char* kMsgMp3DecoderMissing =
    "MP3 songs need GStreamer's MP3 decoder (mpg123audiodec), which is not installed. "
    "Install the package gstreamer1.0-plugins-good.";
inline constexpr const char* kMsgWmaDecoderMissing =
    "WMA songs need GStreamer's WMA decoders (avdec_wmav1, avdec_wmav2), which are not installed. "
    "Install the package gstreamer1.0-libav.";
inline constexpr const char* kMsgCannotAddDecoder = "Cannot add the decode filter!";
inline constexpr const char* kMsgNoDecoderInPin = "Cannot get the decoder in pin!";
inline constexpr const char* kMsgCannotConnectDecoder = "Cannot connect the decoder in pin!";
inline constexpr const char* kMsgNoDecoderFilter = "No Decoder filter found!";
inline constexpr const char* kMsgWavDestNotFound = "WavDest filter not found!";
inline constexpr const char* kMsgFrameIndexWriterNotFound =
    "The MP3 could not be written: GStreamer's MP3 frame index writer (xingmux) is not installed.";
inline constexpr const char* kMsgFileWriterNotFound = "FileWriter filter not found!";
inline constexpr const char* kMsgCannotSetFileName = "Cannot set file name";
inline constexpr const char* kMsgCannotConnectPins = "Cannot connect pins";

// A song the load refuses before any graph is built: kMsgCannotLoadSong +
// the quoted path + ": " + the reason ("Permission denied", "not a regular
// file", "it is not a RIFF WAVE file", ...), with the song's file name as
// caption. One message per refusal.
inline constexpr const char* kMsgCannotLoadSong = "Cannot load the song ";
// A WAV song whose copy into the temporary folder failed: kMsgCannotCopySong
// + the quoted path + kMsgToTempFolder + ": " + the system's words ("No space
// left on device"); caption the song's file name. No cut copy is left.
inline constexpr const char* kMsgCannotCopySong = "Cannot copy the song ";
inline constexpr const char* kMsgToTempFolder = " to the temporary folder";
// The reason given for a WMA song too short to hold its header.
inline constexpr const char* kReasonWmaTooShort = "it is too short to be a WMA song";

// A decode that ended with an error while streaming (corrupt or truncated
// song): the completion step shows this, with the song's name as caption,
// instead of measuring the tempo of a broken OriginalTrack.
inline constexpr const char* kMsgDecodeFailed = "Cannot decode this song!";

// --- Track playback ---
inline constexpr const char* kMsgCannotRender = "Cannot render this file!";  // caption: the file's path
inline constexpr const char* kMsgNullNotFound = "Null filter not found!";
inline constexpr const char* kMsgPinNotFound = "Pin not found!";
inline constexpr const char* kMsgCannotRenderPin = "Cannot render this pin!";
// The sound output failed while the song played, or could not be opened
// at Play (the sound server went away): kMsgSoundOutputFailed + the reason
// in the system's words + kMsgPlayOnWhenBack. One message; the song stays
// stopped where it was.
inline constexpr const char* kMsgSoundOutputFailed = "The song cannot be heard: the sound output failed (";
inline constexpr const char* kMsgPlayOnWhenBack =
    "). It stopped where it was: press Play to play on once the sound system is back.";

// --- Recording input ---
inline constexpr const char* kMsgNoMixer = "Capture filter no mixer";  // caption: the line's name
inline constexpr const char* kMsgNoBufferNegotiation =
    "Capture filter no buffer negotiated";  // caption: the last line's name
inline constexpr const char* kMsgNoCapturePin = "Capture out pin not found!";
inline constexpr const char* kMsgCannotRenderOut1 = "Cannot render pin out 1!";
inline constexpr const char* kMsgCannotRenderOut2 = "Cannot render pin out 2!";

// --- MP3 encoding ---
inline constexpr const char* kMsgCannotAddSource = "Cannot add source to encoder graph!";
inline constexpr const char* kMsgParserNotFound = "Wave Parser filter not found!";
inline constexpr const char* kMsgPinsNotFound = "Pins not found!";
inline constexpr const char* kMsgPinsCannotConnect = "Pins cannot connect!";
inline constexpr const char* kMsgEncoderNotFound = "Encoder filter not found!";
inline constexpr const char* kMsgCannotAddEncoder = "Cannot add the encode filter!";
inline constexpr const char* kMsgAcmNotFound = "ACM Wrapper filter not found!";
inline constexpr const char* kMsgNoParserPin = "Cannot find parser pin";
inline constexpr const char* kMsgNoEncodePin = "Cannot find encode pin";
inline constexpr const char* kMsgCannotConnectAcmEncode = "Cannot connect acm & encode pins";
inline constexpr const char* kMsgNoWavInPin = "Cannot find wav in pin";
inline constexpr const char* kMsgNoEncodeOutPin = "Cannot find encode out pin";
inline constexpr const char* kMsgNoWavOutPin = "Cannot find wav out pin";
inline constexpr const char* kMsgNoWriterInPin = "Cannot find writer in pin";
inline constexpr const char* kCaptionNoFileSink = "1";
inline constexpr const char* kCaptionFileNameRefused = "2";
inline constexpr const char* kCaptionParserToAcm = "w+a";
inline constexpr const char* kCaptionEncoderToWavDest = "w+e";
inline constexpr const char* kCaptionWavDestToWriter = "w+w";
// An encoding that ended with an error while streaming (unreadable input,
// full disk): shown with the output path as caption, so that a short file
// is never taken for a finished one.
inline constexpr const char* kMsgEncodeFailed = "Cannot compress wave sound!";
