// The user-visible texts of track playback, recording input and MP3
// encoding, each exactly as the user sees it, shown through showMessage
// (app/Messages.h). The texts these graphs share with song decoding
// ("WavDest filter not found!", "FileWriter filter not found!", "Cannot set
// file name", "Cannot connect pins") are in graphs/GraphMessages.h.
#pragma once

// --- Track playback ---
inline constexpr const char* kMsgCannotRender = "Cannot render this file!";  // caption: the file's path
inline constexpr const char* kMsgNullNotFound = "Null filter not found!";
inline constexpr const char* kMsgPinNotFound = "Pin not found!";
inline constexpr const char* kMsgCannotRenderPin = "Cannot render this pin!";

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
