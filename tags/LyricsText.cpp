/*
 * Converts the raw bytes of lyric tags to UTF-8 and measures or parses the result for the rest of
 * the lyric reader. Text with a declared encoding enters through tagTextToUtf8, which picks a
 * decoder; Lyrics3 text has no such declaration, so lyrics3TextToUtf8 decides from the bytes.
 * Decoding ends at the first zero character, and the converters return valid UTF-8, on which the
 * prefix cut and the character count rely. Nothing here keeps state between calls.
 */
#include "tags/LyricsText.h"

#include <string_view>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Does not check c: callers must pass a code point that is no surrogate and at most U+10FFFF. For
// U+00E9, 0xE9 >> 6 is 3 and the low six bits are 0x29, giving C3 A9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at bytes[i], 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t validUtf8Length(const uint8_t* bytes, size_t count, size_t i)
{
    const uint8_t b = bytes[i];
    if (b < 0x80)
        return 1;
    size_t length;
    char32_t value;
    // C0 and C1 could only start overlong forms, so two-byte sequences need no range check below.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        value = b & 0x07;
    } else {
        return 0;
    }
    // The subtraction cannot wrap because callers keep i below count.
    if (count - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    // E0 80 80 decodes to 0 and fails as overlong; ED A0 80 decodes to 0xD800 and fails as a
    // surrogate.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

size_t untilZeroByte(const uint8_t* bytes, size_t count)
{
    size_t n = 0;
    while (n < count && bytes[n] != 0)
        ++n;
    return n;
}

std::string latin1ToUtf8(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        appendUtf8(out, bytes[i]);
    return out;
}

std::string utf8Cleaned(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(count);
    size_t i = 0;
    // A leading byte order mark left in place would hide a '[' at the start of the first line from
    // readLyricTimeTag.
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < count) {
        const size_t length = validUtf8Length(bytes, count, i);
        if (length == 0) {
            appendUtf8(out, kReplacement);
            // Only one byte is passed over, so a good character after a broken lead byte survives:
            // C3 41 gives U+FFFD, then "A".
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        }
    }
    return out;
}

std::string utf16ToUtf8(const uint8_t* bytes, size_t count, TagEncoding encoding)
{
    size_t i = 0;
    bool bigEndian = encoding == TagEncoding::Utf16Be;
    // A mark in the data overrides the declared byte order.
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        i = 2;
    } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        i = 2;
    } else if (encoding == TagEncoding::Utf16Bom && count >= 2) {
        // No mark where one belongs: text of our scripts has a zero high
        // byte in its first unit far more often than a zero low byte.
        bigEndian = bytes[0] == 0 && bytes[1] != 0;
    }
    auto unitAt = [&](size_t k) -> char16_t {
        return bigEndian ? static_cast<char16_t>(bytes[k] << 8 | bytes[k + 1])
                         : static_cast<char16_t>(bytes[k + 1] << 8 | bytes[k]);
    };
    std::string out;
    out.reserve(count);
    // An odd last byte is ignored.
    for (; i + 1 < count; i += 2) {
        const char16_t unit = unitAt(i);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < count) {
            const char16_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : char32_t(unit));
    }
    return out;
}

}  // namespace

// Returns the tag's length with both brackets, or 0 for no tag; milliseconds is set only on
// success. "[01:23.45]" gives 83450 ms, two fraction digits and length 10.
size_t readLyricTimeTag(std::string_view text, uint64_t& milliseconds, int& fractionDigits)
{
    if (text.empty() || text[0] != '[')
        return 0;
    size_t at = 1;
    uint64_t minutes = 0;
    while (at < text.size() && isDigit(text[at]) && at < 6)  // up to five digits
        minutes = minutes * 10 + uint64_t(text[at++] - '0');
    // Position 3 means two minute digits were read, the fewest accepted: "[1:23]" is no tag.
    if (at < 3 || at + 3 > text.size() || text[at] != ':' || !isDigit(text[at + 1]) || !isDigit(text[at + 2]))
        return 0;
    const uint64_t seconds = uint64_t(text[at + 1] - '0') * 10 + uint64_t(text[at + 2] - '0');
    at += 3;
    uint64_t fraction = 0;
    fractionDigits = 0;
    if (at < text.size() && text[at] == '.') {
        // Position stays on the last character used, first the dot. A fourth digit ends the loop
        // and then fails the bracket test.
        while (at + 1 < text.size() && fractionDigits < 3 && isDigit(text[at + 1])) {
            fraction = fraction * 10 + uint64_t(text[at + 1] - '0');
            ++fractionDigits;
            ++at;
        }
        if (fractionDigits == 0)
            return 0;
        ++at;
    }
    if (at >= text.size() || text[at] != ']')
        return 0;
    // Scales to thousandths: ".5" becomes 500, ".45" becomes 450.
    for (int d = fractionDigits; d < 3; ++d)
        fraction *= 10;
    // Five minute digits can pass 32 bits (99999 minutes is about 6.0e9 ms), hence the 64-bit
    // result, which lyricEntries clamps.
    milliseconds = (minutes * 60 + seconds) * 1000 + fraction;
    return at + 1;
}

std::string tagTextToUtf8(const uint8_t* bytes, size_t count, TagEncoding encoding)
{
    switch (encoding) {
    case TagEncoding::Latin1:
        return latin1ToUtf8(bytes, untilZeroByte(bytes, count));
    case TagEncoding::Utf8:
        return utf8Cleaned(bytes, untilZeroByte(bytes, count));
    // These get the full count, since a single zero byte is half of many ordinary UTF-16 units.
    case TagEncoding::Utf16Bom:
    case TagEncoding::Utf16Be:
        return utf16ToUtf8(bytes, count, encoding);
    }
    return {};
}

std::string lyrics3TextToUtf8(const uint8_t* bytes, size_t count)
{
    count = untilZeroByte(bytes, count);
    for (size_t i = 0; i < count;) {
        const size_t length = validUtf8Length(bytes, count, i);
        // One invalid sequence makes the whole text Latin-1, so the two readings are never mixed.
        if (length == 0)
            return latin1ToUtf8(bytes, count);
        i += length;
    }
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

size_t utf8PrefixLength(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    // The size test above keeps text[cut] in range. For bytes 61 C3 A9 and a limit of 2, the cut
    // moves from A9 back to 1, leaving "a".
    size_t cut = maxBytes;
    // Back off over continuation bytes: the byte at the cut must start a
    // character. A valid sequence has at most 3 of them.
    for (int k = 0; k < 3 && cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80; ++k)
        --cut;
    return cut;
}

size_t utf8CharacterCount(const std::string& text)
{
    size_t count = 0;
    // Counts the bytes that start a character, so C3 A9 counts once.
    for (char c : text)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}
