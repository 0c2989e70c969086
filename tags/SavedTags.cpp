/*
 * Carries a song's name, tempo and lyrics over into an MP3 saved after a pitch or tempo change.
 * savedSongTags gathers the data: it gets the names through readSongNames, works out the tempo,
 * words the comment and has scaleLyricTimes stretch the lyric times. The SavedSongTags it returns
 * is what writeMp3Tags turns into ID3v2 frames, in a file that must already exist because it is
 * opened and saved in place. changedSongName stands apart and builds a name from the same
 * SongChange. Nothing is kept between calls.
 */
#include "tags/SavedTags.h"

#include "tags/LyricsText.h"

#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// A whole number with its sign ("+3", "-2"; 0 has none).
std::string signedWhole(int value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

// ID3v2 language of a frame whose language is not known.
const TagLib::ByteVector kUnknownLanguage("XXX", 3);

TagLib::String utf8(const std::string& text)
{
    return TagLib::String(text, TagLib::String::UTF8);
}

// "[mm:ss]", "[mm:ss.x]" ... with as many fraction digits as given, rounded
// to the last of them.
std::string timeTag(double milliseconds, int fractionDigits)
{
    // Indexed by fractionDigits, which must therefore be 0 to 3; readLyricTimeTag reports no more
    // than three.
    static const uint64_t unitMs[] = {1000, 100, 10, 1};
    const uint64_t unit = unitMs[fractionDigits];
    // Rounding to whole units comes before the split into minutes and seconds, so a carry reaches
    // them: 59996 ms with two digits is 5999.6 units, rounded to 6000, and gives "[01:00.00]".
    const uint64_t units = uint64_t(std::llround(milliseconds / double(unit)));
    const uint64_t totalMs = units * unit;
    const uint64_t seconds = totalMs / 1000;
    char text[40];
    if (fractionDigits == 0) {
        std::snprintf(text, sizeof text, "[%02llu:%02llu]", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        // The * takes the width from fractionDigits and keeps leading zeros: 1050 ms with two
        // digits leaves 50 / 10 = 5, printed as "05".
        std::snprintf(text, sizeof text, "[%02llu:%02llu.%0*llu]", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60), fractionDigits,
                      static_cast<unsigned long long>((totalMs % 1000) / unit));
    }
    return text;
}

void addTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text)
{
    // An empty field gets no frame at all, rather than a frame without text.
    if (text.empty())
        return;
    // Exactly four bytes of id are read, the length of an ID3v2.4 frame ID.
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4), TagLib::String::UTF8);
    frame->setText(utf8(text));
    tag.addFrame(frame);  // the tag owns its frames
}

}  // namespace

SongNames readSongNames(const std::string& songPath)
{
    SongNames names;
    // false skips reading the audio properties; the tag is enough here.
    const TagLib::FileRef file(songPath.c_str(), false);
    if (file.isNull() || !file.tag())
        return names;
    // An ID3v1 field is padded with blanks, and some taggers leave them.
    names.title = file.tag()->title().stripWhiteSpace().to8Bit(true);
    names.artist = file.tag()->artist().stripWhiteSpace().to8Bit(true);
    names.album = file.tag()->album().stripWhiteSpace().to8Bit(true);
    return names;
}

// The two checks stand before strip, which changes the file on disk at once, so a file refused by
// them keeps the tags it had.
std::string writeMp3Tags(const std::string& path, const SavedSongTags& tags)
{
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid())
        return "it cannot be read as an MP3 file";
    if (file.readOnly())
        return "it cannot be written";
    // strip also frees TagLib's tag objects, so the tag pointer has to be fetched after it.
    // ID3v2Tag(true) then creates an empty tag to fill.
    file.strip(TagLib::MPEG::File::AllTags);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    addTextFrame(*tag, "TIT2", tags.title);
    addTextFrame(*tag, "TPE1", tags.artist);
    if (tags.beatsPerMinute > 0)
        addTextFrame(*tag, "TBPM", std::to_string(tags.beatsPerMinute));
    if (!tags.comment.empty()) {
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage(kUnknownLanguage);
        comment->setText(utf8(tags.comment));
        tag->addFrame(comment);
    }
    if (!tags.lyrics.empty()) {
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyrics->setLanguage(kUnknownLanguage);
        lyrics->setText(utf8(tags.lyrics));
        tag->addFrame(lyrics);
    }
    // Version 2.4 is needed for the frames above: ID3v2.3 has no UTF-8 text encoding.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::MPEG::File::StripOthers, TagLib::ID3v2::v4))
        return "its tag could not be written";
    return {};
}

std::string scaleLyricTimes(const std::string& lyrics, double factor)
{
    std::string scaled;
    // Room for tags that grow, as when minutes gain a digit; the string still expands if this is
    // too little.
    scaled.reserve(lyrics.size() + lyrics.size() / 8);
    size_t at = 0;
    bool lineStart = true;
    while (at < lyrics.size()) {
        if (lineStart) {
            uint64_t milliseconds = 0;
            int fractionDigits = 0;
            if (const size_t length = readLyricTimeTag(std::string_view(lyrics).substr(at), milliseconds, fractionDigits)) {
                scaled += timeTag(double(milliseconds) * factor, fractionDigits);
                at += length;
                // lineStart stays true here, so tags in a row are all scaled: "[00:10.0][00:40.0]"
                // times 1.25 becomes "[00:12.5][00:50.0]".
                continue;  // the next tag of the same line, if any
            }
        }
        const char c = lyrics[at++];
        scaled += c;
        // An ordinary character ends the search for tags until the next line break, so a bracketed
        // time inside the words is copied unchanged.
        lineStart = c == '\n' || c == '\r';
    }
    return scaled;
}

SavedSongTags savedSongTags(const std::string& songPath, const SongChange& change, float songBpm,
                            const std::string& lyrics)
{
    SavedSongTags tags;
    const SongNames names = readSongNames(songPath);
    tags.title = names.title;
    tags.artist = names.artist;
    const int tempoPercent = change.tempoPercent;
    // Also the divisor for the lyric times, so 0 must become 100: the factor is then 1, while 80
    // gives 1.25.
    const int percent = tempoPercent > 0 ? tempoPercent : 100;
    if (songBpm > 0.0f && tempoPercent > 0)
        tags.beatsPerMinute = static_cast<int>(std::lround(double(songBpm) * percent / 100.0));
    // Semitones are named even when 0, cents when there are some. keepVoice counts only together
    // with finestEngine.
    tags.comment = "Changed with Cantorelle: " + std::string(change.pitchSemitones > 0 ? "+" : "") +
                   std::to_string(change.pitchSemitones) + " semitones" +
                   (change.pitchCents != 0 ? " " + signedWhole(change.pitchCents) + " cents" : std::string()) + ", " +
                   (tempoPercent > 0 ? std::to_string(tempoPercent) + " % of its tempo" : "its own tempo") +
                   (!change.finestEngine ? ", the quick engine"
                    : change.keepVoice   ? ", the finest engine keeping the voice"
                                         : ", the finest engine");
    if (!lyrics.empty())
        tags.lyrics = scaleLyricTimes(lyrics, 100.0 / percent);
    return tags;
}

std::string changedSongName(const std::string& songName, const SongChange& change)
{
    // Each part adds its separator only when something precedes it: a space ties cents to the
    // semitones, a comma sets the tempo apart. -15 cents at 90 % gives "NAME (-15 ct, 90 %)".
    std::string changes;
    if (change.pitchSemitones != 0)
        changes = signedWhole(change.pitchSemitones);
    if (change.pitchCents != 0)
        changes += (changes.empty() ? "" : " ") + signedWhole(change.pitchCents) + " ct";
    if (change.tempoPercent > 0 && change.tempoPercent != 100)
        changes += (changes.empty() ? "" : ", ") + std::to_string(change.tempoPercent) + " %";
    return changes.empty() ? songName : songName + " (" + changes + ")";
}
