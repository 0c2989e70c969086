/*
 * Puts a loaded song aside and brings it back by moving its two track files under temporary names
 * and copying its fields between appState and the object. keep() runs first; after it, either
 * drop() deletes the moved files or restore() moves them back, refills appState and rebuilds the
 * playback graph. held_ ties these together: it is true only while the track lies under its kept
 * name, and without it drop() and restore() do nothing.
 */
#include "app/KeptSong.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/AppState.h"
#include "core/TempFiles.h"
#include "graphs/GraphToolkit.h"
#include "graphs/TrackPlayback.h"
#include "jobs/DecodeCompletion.h"
#include "jobs/PracticeLoop.h"
#include "skin/TextDisplays.h"
#include "tags/SongTags.h"
#include "tags/TagReader.h"

namespace {

// The kept files' names: they hold the temporary marker, so that the next
// start removes them after a crash, but do not end in it as every track
// file named after a song does.
std::string keptTrackPath()
{
    return appState.tempDir + kTempMarker + ".kept-track";
}

std::string keptPristinePath()
{
    return appState.tempDir + kTempMarker + ".kept-untouched";
}

// A file that cannot be opened gives nullopt, an empty one an empty vector; restore() deletes the
// song information file for the first and writes zero bytes for the second.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

void KeptSong::keep()
{
    AppState& s = appState;
    // The rename is tried only with a song loaded and a track path set, and its success alone
    // decides whether a song is held.
    held_ = s.songLoaded && !s.originalWave.empty() && std::rename(s.originalWave.c_str(), keptTrackPath().c_str()) == 0;
    if (!held_)
        return;
    std::rename(pristineOriginalPath().c_str(), keptPristinePath().c_str());
    songPath_ = s.songPath;
    songName_ = s.songName;
    songTitle_ = s.songTitle;
    songArtist_ = s.songArtist;
    songAlbum_ = s.songAlbum;
    songShownName_ = s.songShownName;
    originalWave_ = s.originalWave;
    songIsWma_ = s.songIsWma;
    songSeconds_ = s.songSeconds;
    pitchSemitones_ = s.pitchSemitones;
    pitchCents_ = s.pitchCents;
    tempoPercent_ = s.tempoPercent;
    targetBpm_ = s.targetBpm;
    songBpm_ = s.songBpm;
    songTuningKnown_ = s.songTuningKnown;
    songTuningCents_ = s.songTuningCents;
    pitchTempoChanged_ = s.pitchTempoChanged;
    trackSaved_ = s.trackSaved;
    savedPitchSemitones_ = s.savedPitchSemitones;
    savedTempoPercent_ = s.savedTempoPercent;
    savedPitchCents_ = s.savedPitchCents;
    loopStart_ = s.loopStart;
    loopEnd_ = s.loopEnd;
    markers_ = s.markers;
    songKey_ = s.songKey;
    lyricsText_ = s.lyricsText;
    lyricsAvailable_ = s.lyricsAvailable;
    songInfo_ = readWholeFile(songInfoFilePath());
}

void KeptSong::drop()
{
    if (!held_)
        return;
    std::remove(keptTrackPath().c_str());
    std::remove(keptPristinePath().c_str());
    held_ = false;
}

bool KeptSong::restore()
{
    AppState& s = appState;
    if (!held_)
        return false;
    // Cleared before any step can fail, so a restore is tried once and the destructor's drop()
    // then returns at once.
    held_ = false;
    emptyGraph(s.originalGraph);
    deleteTrackFiles();
    // Must come before the renames: afterwards this path names the restored untouched copy, which
    // would be deleted here.
    std::remove(pristineOriginalPath().c_str());
    // The target is the member's path, since appState.originalWave may still be the load's until
    // it is set below.
    if (std::rename(keptTrackPath().c_str(), originalWave_.c_str()) != 0) {
        std::remove(keptPristinePath().c_str());
        return false;
    }
    std::rename(keptPristinePath().c_str(), pristineOriginalPath().c_str());

    s.songPath = songPath_;
    s.songName = songName_;
    s.songTitle = songTitle_;
    s.songArtist = songArtist_;
    s.songAlbum = songAlbum_;
    s.songShownName = songShownName_;
    s.originalWave = originalWave_;
    s.songIsWma = songIsWma_;
    s.songSeconds = songSeconds_;
    s.pitchSemitones = pitchSemitones_;
    s.pitchCents = pitchCents_;
    s.tempoPercent = tempoPercent_;
    s.targetBpm = targetBpm_;
    s.songBpm = songBpm_;
    s.songTuningKnown = songTuningKnown_;
    s.songTuningCents = songTuningCents_;
    s.pitchTempoChanged = pitchTempoChanged_;
    s.trackSaved = trackSaved_;
    s.savedPitchSemitones = savedPitchSemitones_;
    s.savedTempoPercent = savedTempoPercent_;
    s.savedPitchCents = savedPitchCents_;
    s.lyricsText = lyricsText_;
    // Takes its text from appState, so lyricsText must be set first.
    splitLyrics();
    s.lyricsAvailable = lyricsAvailable_;
    s.lyricLine = -1;  // the song's name shows
    s.lyricLineDue = -1;
    if (songInfo_)
        writeSongInfoFile(songInfo_->data(), songInfo_->size());
    else
        deleteSongInfoFile();

    if (buildOriginalPlayback(s.originalWave) != kGraphOk)
        return false;
    // Stopped until the user plays it (the failure is told meanwhile): a
    // graph left ready that long starts with a sound output that stays
    // silent for seconds.
    stopOriginalGraph();
    // Set only once the graph is built; a failed build returns above without touching it.
    s.songLoaded = true;
    s.playing = false;
    // The loop goes round the same music as before the load.
    s.loopStart = loopStart_;
    s.loopEnd = loopEnd_;
    s.markers = markers_;
    s.songKey = songKey_;
    // Comes after both loop marks are back in appState, as it is given none itself.
    applyLoop();
    showTextLine(s.songShownName);
    drawSongState();
    return true;
}
