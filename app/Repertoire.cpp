#include "app/Repertoire.h"

#include <QCoreApplication>
#include <QTimer>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GrowingPlayback.h"
#include "jobs/HeardChange.h"
#include "jobs/LoopSpeedUp.h"
#include "jobs/PitchTempoDialog.h"
#include "jobs/PitchTempoJob.h"
#include "jobs/PracticeLoop.h"
#include "skin/TextDisplays.h"
#include "stretch/PitchTempo.h"

namespace {

std::unique_ptr<SongMemory> memory;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool songsOwnValues()
{
    const AppState& s = appState;
    return s.pitchSemitones == 0 && s.pitchCents == 0 && (s.tempoPercent == 100 || s.tempoPercent == 0);
}

// How much earlier than a song's leaving its file must have changed last
// for the song to be known by its unchanged file.
constexpr int64_t kFileTimesMarginMs = 2000;

// Whether the song still decoding was recalled, by its first seconds or
// its unchanged file.
bool recalledWhileDecoding = false;

// What the song was last practised with goes into appState (the caller
// plays it). Returns whether the values differ from the song's own.
bool takeRemembered(const PractisedValues& v)
{
    AppState& s = appState;
    s.pitchSemitones = v.pitchSemitones;
    s.pitchCents = v.pitchCents;
    s.tempoPercent = v.tempoPercent;
    s.targetBpm = targetBpmFor(v.tempoPercent, s.songBpm);
    s.finestEngine = v.finestEngine;
    s.keepVoice = v.keepVoice;
    s.loopStart = v.loopStart;
    s.loopEnd = v.loopEnd;
    s.markers = v.markers;
    return !songsOwnValues();
}

}  // namespace

void openSongMemory()
{
    if (memory || appState.dataDir.empty())
        return;
    memory = std::make_unique<SongMemory>(appState.dataDir);
    if (!memory->notice().empty()) {
        const std::string notice = memory->notice();
        QTimer::singleShot(0, qApp, [notice] { showMessage(notice, "Cantorelle"); });
    }
}

void closeSongMemory()
{
    memory.reset();
}

void keepLoadedSong()
{
    const AppState& s = appState;
    if (!memory || !s.songLoaded || s.songKey.empty())
        return;
    RememberedSong song;
    song.key = s.songKey;
    song.name = s.songShownName.empty() ? s.songName : s.songShownName;
    song.path = s.songPath;
    PractisedValues& v = song.values;
    v.pitchSemitones = s.pitchSemitones;
    v.pitchCents = s.pitchCents;
    v.tempoPercent = s.tempoPercent > 0 ? s.tempoPercent : 100;
    v.finestEngine = s.finestEngine;
    v.keepVoice = s.keepVoice;
    v.loopStart = s.loopStart;
    v.loopEnd = s.loopEnd;
    v.markers = s.markers;
    const HeardPlace place = heardPlace();
    v.place = std::llround(double(place.position) * place.tempoFactor);
    song.practisedAt = nowMs();
    memory->keep(song);
}

bool recallSongWhileDecoding(const std::string& track, uint32_t sampleRate, int channels, uint64_t lengthFrames,
                             bool mayBeRemembered)
{
    recalledWhileDecoding = false;
    if (!memory || !mayBeRemembered)
        return false;
    // The track's first seconds, past its header, as far as they are written.
    const size_t wanted = size_t(std::llround(kSongKeySeconds * sampleRate)) * size_t(channels) * 2;
    std::vector<char> first(wanted);
    size_t have = 0;
    if (std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(track.c_str(), "rb"), std::fclose);
        file && std::fseek(file.get(), long(kGrowingTrackHeaderBytes), SEEK_SET) == 0)
        have = std::fread(first.data(), 1, wanted, file.get());
    have -= have % (size_t(channels) * 2);
    const auto remembered =
        memory->recallNearLength(songKeyOf(lengthFrames, sampleRate, channels, first.data(), have));
    if (!remembered)
        return false;
    recalledWhileDecoding = true;
    return takeRemembered(remembered->values);
}

std::optional<RememberedSong> unchangedSongAt(const std::string& path)
{
    struct stat status;
    if (!memory || stat(path.c_str(), &status) != 0)
        return std::nullopt;
    std::optional<RememberedSong> song = memory->recallByPath(path);
    // The file's change time moves with every write, replacement or rename
    // onto the path, and cannot be set back. It is kept by the clock's coarse
    // tick, and some file systems keep only every other second: a file
    // changed within that margin of the song's leaving is not trusted.
    const auto ms = [](const timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    if (!song || std::max(ms(status.st_ctim), ms(status.st_mtim)) + kFileTimesMarginMs >= song->practisedAt)
        return std::nullopt;
    return song;
}

bool recallUnchangedSong(const RememberedSong& song)
{
    recalledWhileDecoding = true;
    return takeRemembered(song.values);
}

bool mayRecallWhileDecoding(uint32_t sampleRate, int channels, uint64_t lengthFrames)
{
    return memory && memory->holdsSongNearLength(sampleRate, channels, lengthFrames);
}

bool knowDecodedSong(bool takeValues)
{
    AppState& s = appState;
    s.songKey = songKeyOfWave(s.originalWave);
    if (!memory || std::exchange(recalledWhileDecoding, false) || !takeValues)
        return false;
    const auto remembered = memory->recall(s.songKey);
    return remembered && takeRemembered(remembered->values);
}

std::vector<RememberedSong> songsLastPractised(size_t count)
{
    return memory ? memory->lastPractised(count) : std::vector<RememberedSong>{};
}

void startSongAfresh()
{
    AppState& s = appState;
    if (!s.songLoaded)
        return;
    if (memory && !s.songKey.empty())
        memory->forget(s.songKey);
    endLoopSpeedUp(false);
    clearMarkers();
    clearLoop();
    if (songsOwnValues() && !s.finestEngine && !s.keepVoice)
        return;
    const HeardPlace before = heardPlace();
    rememberPlayingTrackValues();
    s.pitchSemitones = 0;
    s.pitchCents = 0;
    s.tempoPercent = 100;
    s.targetBpm = targetBpmFor(100, s.songBpm);
    s.finestEngine = false;
    s.keepVoice = false;
    applyPitchTempoChange(before);
}
