// libFuzzer target for the lyric reader: the input is a whole song file,
// read as readSongTags reads an MP3 (ID3v2 first, then Lyrics3 v2), then split
// into the lyric table. Besides the sanitizers' checks, the table's bounds
// and the UTF-8 of lyricsText are checked after every input.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/AppState.h"
#include "tags/LyricsText.h"
#include "tags/TagReader.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "tag_reader_fuzzer: %s\n", what);
        abort();
    }
}

std::string dataFolder;

// Leaves no folder behind in /tmp when the run ends.
void removeDataFolder()
{
    unlink((dataFolder + "songinfo.txt").c_str());
    rmdir(dataFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The song information file goes to a private folder of this run.
    char folder[] = "/tmp/cantorelle-tagfuzz-XXXXXX";
    check(mkdtemp(folder) != nullptr, "cannot make a data folder");
    dataFolder = std::string(folder) + "/";
    appState.dataDir = dataFolder;
    atexit(removeDataFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryByteSource song(data, size);
    const int32_t longLines = readSongTagsFrom(song);

    const std::string& text = appState.lyricsText;
    check(text.size() <= size_t(kLyricsTextBytes), "lyricsText too long");
    check(lyrics3TextToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()) == text,
          "lyricsText is not valid UTF-8");
    check(appState.lyricLineCount >= 0 && appState.lyricLineCount <= kLyricSlots, "line count out of the table");
    check(longLines >= 0 && longLines <= appState.lyricLineCount, "more long lines than lines");
    for (const std::string& line : appState.lyricLines)
        check(line.size() <= size_t(kLyricsTextBytes), "line longer than the lyrics");
    return 0;
}
