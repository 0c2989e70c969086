// The singer's repertoire: what each song was last practised with (its
// transposition, tempo, cents, engine, the loop's marks, the markers and the
// place), kept in a small SQLite database in the per-user data folder, so
// that the next load of the same song gives them back.
//
// A song is known by its decoded audio, not by its path: its length in
// frames, its rate and channels and a digest of its first seconds
// (songKeyOfWave). A moved or renamed file is the same song; two songs that
// differ anywhere in their first seconds or in their length never share a
// memory.
//
// Every change is one transaction. Several processes may use the file at
// once (a window, a `render`, a window that crashed mid-write): the database
// runs in write-ahead mode and a writer waits up to 5 s for another. A file
// that cannot be read as the memory (damaged, or written by a newer program)
// is set aside under another name, never deleted; the memory then starts
// empty and notice() says so, once.
//
// The header is plain C++ (the command-line tools use it); the database is
// reached through Qt's SQLite driver inside SongMemory.cpp.
//
// Threads: a SongMemory is used on the thread that made it (Qt's database
// connections belong to one thread). songKeyOfWave may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Seconds of the decoded song that its digest covers.
inline constexpr double kSongKeySeconds = 10.0;

// The memory's name for a decoded song, e.g. "44100:2:2646000:<32 hex digits>";
// empty when the song could not be read.
std::string songKeyOf(uint64_t frames, uint32_t sampleRate, int channels, const void* firstBytes, size_t byteCount);

// The key of the decoded song in the 16-bit WAV file at `path` (the load's
// decoded track); empty when the file cannot be read.
std::string songKeyOfWave(const std::string& path);

// Most markers a song keeps.
inline constexpr size_t kMostMarkers = 9;

// What a song was practised with. Places are in the song's own time, in
// 100-ns units; -1 for a loop mark that is not set.
struct PractisedValues {
    int32_t pitchSemitones = 0;
    int32_t pitchCents = 0;
    int32_t tempoPercent = 100;
    bool finestEngine = false;
    bool keepVoice = false;
    int64_t loopStart = -1;
    int64_t loopEnd = -1;
    std::vector<int64_t> markers;  // in song order, at most kMostMarkers
    int64_t place = 0;
};

struct RememberedSong {
    std::string key;
    std::string name;  // as the window shows it ("Title — Artist", or the file's name)
    std::string path;  // where it was last loaded from, for loading it again
    PractisedValues values;
    int64_t practisedAt = 0;  // milliseconds since 1970 (UTC), when it was last left
};

// "Song name — +3 st · 80 %": how the list of songs last practised names one.
std::string rememberedSongLabel(const RememberedSong& song);

class SongMemory {
public:
    // Opens (or makes) the memory in `folder` (ending in '/'; made when
    // missing). A memory that cannot be opened at all leaves isOpen() false
    // and notice() saying why; the program goes on without one.
    explicit SongMemory(const std::string& folder);
    ~SongMemory();
    SongMemory(const SongMemory&) = delete;
    SongMemory& operator=(const SongMemory&) = delete;

    bool isOpen() const;
    // The database file's path.
    const std::string& path() const;
    // What happened to a file that could not be used (set aside, or not
    // opened); empty when all went well.
    const std::string& notice() const;

    // The song's memory, when it has one.
    std::optional<RememberedSong> recall(const std::string& key);
    // For a song still decoding, whose exact length is not known yet: the
    // memory of the song with `key`'s rate, channels and first seconds
    // whose length is nearest `key`'s, when it is within 2 % of it.
    std::optional<RememberedSong> recallNearLength(const std::string& key);
    // Whether any song of that rate and channels whose length is within
    // 2 % of `frames` is remembered: only then can recallNearLength find
    // one, and a song still decoding waits for its first seconds.
    bool holdsSongNearLength(uint32_t sampleRate, int channels, uint64_t frames);
    // The memory of the song last practised from the file at `path` (as
    // the window loaded it: an absolute path), when there is one. The
    // song's key still says whether the file holds that song now.
    std::optional<RememberedSong> recallByPath(const std::string& path);
    // Keeps `song` (replacing what was kept under its key); false when it
    // could not be written.
    bool keep(const RememberedSong& song);
    // The song's memory goes; false when it could not be written.
    bool forget(const std::string& key);
    // The `count` songs last practised, the latest first.
    std::vector<RememberedSong> lastPractised(size_t count);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The name of the database file in the per-user data folder.
inline constexpr const char* kSongMemoryFile = "repertoire.sqlite";
