// Song files with tags, built byte by byte the way taggers write them:
// ID3v2.3 / v2.4 tags with their frames, Lyrics3 v2 blocks and ID3v1 tags.
// Used by the tag tests and to make the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes plain32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

inline Bytes syncsafe32(uint32_t v)
{
    return {uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F)};
}

// Every 0xFF followed by 0x00 or by a byte with its top 3 bits set gets a 0x00
// after it; so does a 0xFF at the end.
inline Bytes unsynchronise(const Bytes& in)
{
    Bytes out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || (in[i + 1] & 0xE0) == 0xE0))
            out.push_back(0x00);
    }
    return out;
}

// A frame: identifier, size (plain for v2.3, syncsafe for v2.4), the two
// flag bytes and the content as given (already unsynchronised or prefixed
// when its flags say so). storedSize overrides the size written.
inline Bytes frame(int major, const std::string& id, const Bytes& content, uint8_t formatFlags = 0,
                   int64_t storedSize = -1)
{
    const uint32_t size = storedSize >= 0 ? uint32_t(storedSize) : uint32_t(content.size());
    return bytes(id) + (major == 3 ? plain32(size) : syncsafe32(size)) + Bytes{0, formatFlags} + content;
}

// A whole tag: header with the syncsafe size of body plus padding, the body
// (extended header and frames), then padding zeros.
inline Bytes tag(int major, uint8_t flags, const Bytes& body, size_t padding = 0)
{
    const Bytes header = bytes("ID3") + Bytes{uint8_t(major), 0, flags} + syncsafe32(uint32_t(body.size() + padding));
    return header + body + Bytes(padding, 0);
}

// USLT content: encoding byte, language, description (with its terminator
// as given), lyrics bytes.
inline Bytes uslt(uint8_t encoding, const Bytes& descriptionWithTerminator, const Bytes& lyrics,
                  const std::string& language = "eng")
{
    return Bytes{encoding} + bytes(language) + descriptionWithTerminator + lyrics;
}

// UTF-16 text from ASCII / Latin-1 text, little- or big-endian, with an
// optional byte-order mark.
inline Bytes utf16(const std::u16string& text, bool bigEndian, bool bom)
{
    Bytes out;
    auto unit = [&](char16_t u) {
        if (bigEndian)
            out.insert(out.end(), {uint8_t(u >> 8), uint8_t(u)});
        else
            out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8)});
    };
    if (bom)
        unit(0xFEFF);
    for (char16_t u : text)
        unit(u);
    return out;
}

// A picture frame's content of the given size: a JPEG-like stream with
// plenty of 0xFF bytes and zeros, as covers have.
inline Bytes pictureContent(size_t size)
{
    Bytes out = Bytes{0} + bytes("image/jpeg") + Bytes{0, 3, 0};
    for (size_t i = 0; out.size() < size; ++i)
        out.push_back(i % 7 == 0 ? 0xFF : i % 5 == 0 ? 0x00 : uint8_t(0xD8 + i % 37));
    out.resize(size);
    return out;
}

// MPEG audio frames standing for the song's sound.
inline Bytes audio(size_t size = 4000)
{
    Bytes out;
    for (size_t i = 0; out.size() < size; ++i)
        out.push_back(i % 417 == 0 ? 0xFF : i % 417 == 1 ? 0xFB : uint8_t(i * 31));
    out.resize(size);
    return out;
}

inline Bytes id3v1()
{
    Bytes out = bytes("TAG") + bytes("Title");
    out.resize(128, 0);
    return out;
}

// A Lyrics3 v2 field: identifier, 5-digit size, data.
inline Bytes lyrics3Field(const std::string& id, const Bytes& data)
{
    char size[6];
    std::snprintf(size, sizeof size, "%05zu", data.size());
    return bytes(id) + bytes(size) + data;
}

// A Lyrics3 v2 block with its size and end marker (the ID3v1 tag follows it).
inline Bytes lyrics3Block(const Bytes& fields)
{
    const Bytes block = bytes("LYRICSBEGIN") + fields;
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", block.size());
    return block + bytes(size) + bytes("LYRICS200");
}

}  // namespace fixtures
