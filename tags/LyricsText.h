// Text helpers of the lyric reader: conversion of tag text to UTF-8 and
// cutting UTF-8 on character boundaries. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ID3v2 text encodings (the byte in front of a text frame's content).
enum class TagEncoding : uint8_t { Latin1 = 0, Utf16Bom = 1, Utf16Be = 2, Utf8 = 3 };

// Converts tag text to UTF-8, up to its first terminator (a zero byte, or a
// zero 16-bit unit for UTF-16) or the end of the bytes. UTF-16 honours a
// leading byte-order mark, also under Utf16Be; Utf16Bom text without one is
// read in the byte order its first unit suggests. Invalid sequences become
// U+FFFD, so the result is always valid UTF-8. A leading BOM is dropped.
std::string tagTextToUtf8(const uint8_t* bytes, size_t count, TagEncoding encoding);

// Lyrics3 text: kept as it is when it is valid UTF-8, read as Latin-1
// otherwise; up to the first zero byte.
std::string lyrics3TextToUtf8(const uint8_t* bytes, size_t count);

// The longest prefix of text that has at most maxBytes bytes and does not end
// inside a UTF-8 sequence.
size_t utf8PrefixLength(const std::string& text, size_t maxBytes);

// Number of characters (code points) of UTF-8 text: bytes that are not
// continuation bytes.
size_t utf8CharacterCount(const std::string& text);

// A time tag at the start of `text`: '[', two to five digits of minutes, ':',
// two of seconds, and '.' with one to three digits of fraction or nothing,
// then ']' ("[01:23]", "[01:23.45]"). Returns its length, 0 when there is
// none, with its time in milliseconds and the number of fraction digits.
size_t readLyricTimeTag(std::string_view text, uint64_t& milliseconds, int& fractionDigits);
