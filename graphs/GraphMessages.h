// The media graphs' user-visible texts, each exactly as the user sees it,
// shown through showMessage (app/Messages.h). Captions are empty unless a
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
inline constexpr const char* kMsgCannotAddDecoder = "Cannot add the decode filter!";
inline constexpr const char* kMsgNoDecoderInPin = "Cannot get the decoder in pin!";
inline constexpr const char* kMsgCannotConnectDecoder = "Cannot connect the decoder in pin!";
inline constexpr const char* kMsgNoDecoderFilter = "No Decoder filter found!";
inline constexpr const char* kMsgWavDestNotFound = "WavDest filter not found!";
inline constexpr const char* kMsgFileWriterNotFound = "FileWriter filter not found!";
inline constexpr const char* kMsgCannotSetFileName = "Cannot set file name";
inline constexpr const char* kMsgCannotConnectPins = "Cannot connect pins";

// A decode that ended with an error while streaming (corrupt or truncated
// song): the completion step shows this, with the song's name as caption,
// instead of measuring the tempo of a broken OriginalTrack.
inline constexpr const char* kMsgDecodeFailed = "Cannot decode this song!";
