// "cantorelle lyrics SONG": reads the song's tags as a load does and prints
// the lyric table as the program then holds it, so that one can see why a
// song shows no lyrics. Exit code 0 when the song has lyrics, 1 when it has
// none, 2 for a wrong command line.

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/AppState.h"
#include "app/CommandLine.h"
#include "tags/SongTags.h"

namespace {

// The line as it goes to the terminal: control characters (C0, DEL and C1,
// which could drive the terminal) from the song's tags are shown as '?'.
std::string printable(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

void printTable(int32_t longLines)
{
    for (int32_t slot = 0; slot < appState.lyricLineCount && slot < kLyricSlots; ++slot) {
        if (lyricLineHasTime(slot)) {
            const uint32_t seconds = appState.lyricTimes[slot];
            std::printf("[%02u:%02u] ", seconds / 60, seconds % 60);
        }
        std::printf("%s\n", printable(appState.lyricLines[slot]).c_str());
    }
    std::printf("%d long %s\n", longLines, longLines == 1 ? "line" : "lines");
}

}  // namespace

int runLyricsCli(int argc, char** argv)
{
    if (argc != 1) {
        std::fputs("Usage: cantorelle lyrics SONG\n"
                   "Reads the lyrics from the ID3v2 or Lyrics3 v2 tags of an MP3 or WMA song and\n"
                   "prints the lyric lines with their times, then the number of long lines.\n"
                   "Exit code 0: the song has lyrics; 1: it has none.\n",
                   stderr);
        return 2;
    }
    const std::string songPath = argv[0];
    struct stat info;
    if (stat(songPath.c_str(), &info) != 0) {
        std::fprintf(stderr, "cantorelle lyrics: %s: no such file\n", songPath.c_str());
        return 1;
    }

    // As a load: the table starts empty, then the reader's result decides
    // whether the song has lyrics; without any the text and the song
    // information file go.
    appState.lyricLineCount = 0;
    appState.lyricLine = 0;
    appState.songPath = songPath;
    const int32_t longLines = readSongTags(songPath);
    appState.lyricsAvailable = longLines != 0;
    if (!appState.lyricsAvailable) {
        appState.lyricsText.clear();
        deleteSongInfoFile();
    }

    printTable(longLines);
    std::fprintf(stderr, "%s: %s\n", songPath.c_str(), songTagsNote().c_str());
    if (appState.lyricsAvailable && !songInfoFilePath().empty())
        std::fprintf(stderr, "song information file: %s\n", songInfoFilePath().c_str());
    return appState.lyricsAvailable ? 0 : 1;
}
