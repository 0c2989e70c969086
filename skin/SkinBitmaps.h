// Reading the skin's BMP files.
//
// A skin bitmap is read as the program has always read it: the information
// header right behind the 14-byte file header, the pixels as the file's last
// "image size" bytes. Unlike a plain reader, every size is checked against the
// file before anything is allocated or read, so a damaged or hostile file
// fails cleanly.
//
// Threads: user-interface thread only (the messages are shown there).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

class QIODevice;

enum class BitmapError { None, Unreadable, NoMemory };

struct DecodedBitmap {
    QImage image;  // Format_RGB32, top row first; null on failure
    BitmapError error = BitmapError::None;
};

// Reads a BMP file from `file` (open, seekable; its size is the file's
// length). Only the headers and the pixel bytes are read. Uncompressed 1, 4, 8, 16 (5-5-5),
// 24 and 32 bits per pixel, bottom-up rows, width and height 1 to
// kMaxBitmapSide. An image size of 0 is computed from the width, height and
// depth with rows padded to 4 bytes; an image size smaller than that, larger
// than what the file holds behind its headers, a header cut short, a negative
// or absurd width or height, or another compression give Unreadable.
DecodedBitmap readSkinBitmap(QIODevice& file);

// The largest width or height a skin bitmap may have.
inline constexpr int32_t kMaxBitmapSide = 4096;

// Reads the bitmap at `path` (as found by findProgramFile). Shows "Failed to
// read bitmap" with the path as caption when the file cannot be opened or is
// not a bitmap it can read; on a failed allocation shows "Not enough memory!"
// and asks the event loop to end. Returns a null image after any failure.
QImage loadSkinBitmap(const std::string& path);

// Reads every file of the skin set into the skin, in the set's fixed order
// (the never-drawn files included; a missing file shows its message and
// the others still load).
void loadSkinBitmaps();
