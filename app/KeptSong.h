// The song that was loaded when a load began, kept until the load has given
// a new one: a load that fails, or that the user cancels, gives the song
// back as it was (its track, changed or not, its untouched copy, its tempo,
// lyrics and names, what was saved of it, its practice loop and markers), loaded and ready to play, instead of leaving the window
// without a song.
//
// Its two track files are renamed in the private temporary folder to names
// no load can give (they contain the temporary marker without ending in it,
// so a crash leaves nothing that the next start does not remove).
//
// Threads: user-interface thread only, while no job thread runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KeptSong {
public:
    KeptSong() = default;
    ~KeptSong() { drop(); }
    KeptSong(const KeptSong&) = delete;
    KeptSong& operator=(const KeptSong&) = delete;

    // Puts the loaded song aside (nothing when none is loaded). Its playback
    // graph must already be stopped and emptied.
    void keep();

    // The load gave a song: the kept one is let go.
    void drop();

    // The load gave none: whatever it left is removed, and the kept song
    // comes back, loaded, shown and stopped at its start. False when there
    // was none to give back (or it can no longer be played).
    bool restore();

    bool holdsSong() const { return held_; }

private:
    bool held_ = false;
    std::string songPath_, songName_, originalWave_;
    std::string songTitle_, songArtist_, songAlbum_, songShownName_;
    bool songIsWma_ = false;
    int32_t songSeconds_ = 0;
    int32_t pitchSemitones_ = 0, tempoPercent_ = 0, pitchCents_ = 0, savedPitchCents_ = 0;
    float targetBpm_ = 0.0f, songBpm_ = 0.0f;
    bool songTuningKnown_ = false;
    float songTuningCents_ = 0.0f;
    bool pitchTempoChanged_ = false, trackSaved_ = false;
    int32_t savedPitchSemitones_ = 0, savedTempoPercent_ = -1;
    int64_t loopStart_ = -1, loopEnd_ = -1;  // the practice loop's marks, in the song's own time
    std::vector<int64_t> markers_;           // its markers, likewise
    std::string songKey_;                    // its name in the song memory
    std::string lyricsText_;  // the lyric table is split from it again
    bool lyricsAvailable_ = false;
    std::optional<std::vector<uint8_t>> songInfo_;  // the song information file's bytes, if it had one
};
