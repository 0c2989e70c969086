// Song tags and lyrics: the lyric reader and the lyric table.
//
// When an MP3 or WMA song is loaded, its lyrics are looked for first in the
// ID3v2 tag at the start of the file (the "USLT" frame), then in a Lyrics3 v2
// block at its end (the "LYR" field). Lyrics that are found are
//   - written, as the raw bytes stored in the song file, to the song
//     information file "songinfo.txt" in appState.dataDir;
//   - converted to UTF-8 into appState.lyricsText (at most kLyricsTextBytes);
//   - split into appState.lyricLines / lyricTimes / lyricLineCount.
//
// Threads: every function here reads and writes appState and runs on the
// user-interface thread only (song decoding calls readSongTags during a load).
// Nothing is shown to the user; every failure reads as "no lyrics" (result 0).
//
// Every number read from a song file is untrusted: reads stay inside the file,
// the declared tag and the table bounds whatever the file says.
#pragma once

#include <cstdint>
#include <string>

// Reads the lyrics of the song at songPath (extension "mp3" or "wma", in any
// letter case; anything else gives 0). Returns the number of lyric lines longer
// than 2 characters, 0 when the song has no usable lyrics.
int32_t readSongTags(const std::string& songPath);

// The Lyrics3 v2 step of readSongTags alone, same result.
int32_t readLyrics3(const std::string& songPath);

// Splits appState.lyricsText into the lyric table: lines end at CR LF, LF or
// CR; a line may start with one or more time tags [mm:ss], [mm:ss.xx] or
// [mm:ss.xxx], and takes a slot for each of them. Fills lyricLines,
// lyricTimes (milliseconds; 0 for a line without a tag) and lyricLineCount
// (the non-empty lines, the text after the last line break included; an
// empty line takes no slot, nor does a header line of timed lyrics such as
// "[ar:Artist]"). Timed lyrics are put in the order of their times, a line
// without a time staying after the timed line before it. At most
// kLyricSlots lines are kept, each whole however long. Returns the number
// of lines of the lyrics longer than 2 characters among those kept, a line
// with several time tags counted once.
int32_t splitLyrics();

// appState.dataDir + "songinfo.txt"; "" when dataDir is empty.
std::string songInfoFilePath();

// Removes the song information file; a missing file is fine.
void deleteSongInfoFile();

// Whether the line in the given slot had a time tag at the last splitLyrics
// (lyricTimes holds 0 both for "no tag" and for [00:00]).
bool lyricLineHasTime(int32_t slot);

// Why the last readSongTags / readLyrics3 found no lyrics, or what it found,
// in a few words for the lyrics command ("no ID3v2 tag and no Lyrics3 v2 block").
const std::string& songTagsNote();
