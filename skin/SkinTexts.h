// The texts the skin shows, in one place.
#pragma once

inline constexpr const char* kFailedToReadBitmap = "Failed to read bitmap";
inline constexpr const char* kNotEnoughMemory = "Not enough memory!";

inline constexpr const char* kWindowTitleText = "Cantorelle 2";
inline constexpr const char* kStatusNoSong = "Load any MP3 and change tempo and/or pitch...";
inline constexpr const char* kStatusEncoding = "Encoding the MP3 file...Please wait...";
