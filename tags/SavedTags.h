// The tag of a saved MP3: what the changed song carries so that today's
// players show its name and the singer keeps its lyrics.
//
// A standard MP3 save gets an ID3v2.4 tag written by TagLib: the title and
// artist the song had, the new tempo in beats per minute, the change in a
// comment and the lyrics with their time tags moved to the new tempo.
//
// Threads: any. Each call works on the files it is given and touches no
// shared state.
#pragma once

#include <string>

struct SavedSongTags {
    std::string title;       // UTF-8; empty: none
    std::string artist;      // UTF-8; empty: none
    std::string comment;     // UTF-8; empty: none
    std::string lyrics;      // UTF-8; empty: none
    int beatsPerMinute = 0;  // 0: not known
};

// The title, artist and album of any song file TagLib can read (MP3, WMA,
// WAV...), UTF-8 without the blanks around them; empty fields when it has
// none or cannot be read.
struct SongNames {
    std::string title;
    std::string artist;
    std::string album;
};
SongNames readSongNames(const std::string& songPath);

// A song's change as its saved name and tag tell it.
struct SongChange {
    int pitchSemitones = 0;    // -12..12
    int pitchCents = 0;        // -50..50, on top of the semitones
    int tempoPercent = 0;      // 0 or 100: the song's own tempo
    bool finestEngine = false; // rendered by the finest engine (else the quick one)
    bool keepVoice = false;    // the finest engine kept the voice's character
};

// The tag of a song saved with `change`: the title and artist of the song at
// `songPath`, the new tempo when the song's own (`songBpm`, 0 when none was
// measured) is known, what changed and by which engine in the comment
// ("Changed with Cantorelle: +3 semitones +20 cents, 80 % of its tempo, the
// finest engine keeping the voice"), and `lyrics` (UTF-8, empty when the
// song has none) with every time scaled to the new tempo.
SavedSongTags savedSongTags(const std::string& songPath, const SongChange& change, float songBpm,
                            const std::string& lyrics);

// The name a changed song is saved under: `songName` with what changed,
// "NAME (+3, 80 %)" ("NAME (-2)", "NAME (80 %)", "NAME (+3 +20 ct, 80 %)",
// "NAME (-15 ct)"); the name alone when nothing changed (tempoPercent 0 or
// 100 is the song's own tempo). The engine is not part of it.
std::string changedSongName(const std::string& songName, const SongChange& change);

// Replaces whatever tags the MP3 file at path has with one ID3v2.4 tag
// holding the given fields, all in UTF-8. Returns "" or what went wrong.
std::string writeMp3Tags(const std::string& path, const SavedSongTags& tags);

// The lyrics with every time tag at the start of a line ("[mm:ss]",
// "[mm:ss.xx]", "[mm:ss.xxx]", several in a row as some files have)
// multiplied by factor: a song played at 80 % of its tempo takes 1.25 times
// as long, and so does every line's time. Each tag keeps its number of
// fraction digits; the rest of the text, line breaks included, is kept.
std::string scaleLyricTimes(const std::string& lyrics, double factor);
