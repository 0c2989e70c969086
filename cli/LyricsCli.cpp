// "cantorelle lyrics SONG": reads the song's tags as a load does and prints
// the lyric table as the program then holds it, so that one can see why a
// song shows no lyrics. Exit code 0 when the song has lyrics, 1 when it has
// none or cannot be read (a missing or unreadable file, a folder, a FIFO:
// refused at once with the reason), 2 for a wrong command line.
//
// A load writes the lyrics to the song information file and counts an ID3
// frame's lyrics only when that file could be written. The command shows
// the song's lyrics whatever the state of the user's data folder: when that
// folder cannot be written (a missing or read-only home), the song
// information file of this run goes to the run's own temporary folder and
// is removed with it.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cli/CommandLine.h"
#include "cli/ToolRuns.h"
#include "core/AppState.h"
#include "core/UserFiles.h"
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
            const uint32_t milliseconds = appState.lyricTimes[slot];
            const uint32_t seconds = milliseconds / 1000;
            if (milliseconds % 1000 == 0)
                std::printf("[%02u:%02u] ", seconds / 60, seconds % 60);
            else
                std::printf("[%02u:%02u.%03u] ", seconds / 60, seconds % 60, milliseconds % 1000);
        }
        std::printf("%s\n", printable(appState.lyricLines[slot]).c_str());
    }
    std::printf("%d long %s\n", longLines, longLines == 1 ? "line" : "lines");
}

// Whether the song information file can be written in appState.dataDir
// (made when missing, as the tag reader does).
bool dataFolderWritable()
{
    if (appState.dataDir.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(appState.dataDir, error);
    return access(appState.dataDir.c_str(), W_OK | X_OK) == 0;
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
    if (const std::string problem = inputFileProblem(songPath); !problem.empty()) {
        std::fprintf(stderr, "cantorelle lyrics: %s: %s\n", songPath.c_str(), problem.c_str());
        return 1;
    }
    InterruptCleanup interrupts;
    std::optional<RunFolder> run;
    const std::string dataDir = appState.dataDir;
    if (!dataFolderWritable()) {
        run.emplace(appState.tempDir);
        appState.dataDir = run->path();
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
    if (appState.lyricsAvailable && !songInfoFilePath().empty()) {
        if (run)
            std::fprintf(stderr, "song information file not kept: %s cannot be written\n", dataDir.c_str());
        else
            std::fprintf(stderr, "song information file: %s\n", songInfoFilePath().c_str());
    }
    const bool found = appState.lyricsAvailable;
    appState.dataDir = dataDir;
    return found ? 0 : 1;
}
