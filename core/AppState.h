// AppState: the one process-wide record of Cantorelle.
//
// Every subsystem reads and writes its fields directly; there are no
// accessors. The record starts zero-filled (every text empty, every flag
// clear, every number 0, every pointer null) except for the few initial
// values written below.
//
// Threads: the fields are read and written on the user-interface thread
// (the Qt main thread). The job threads write temporary files and clear
// their own job-running flags, which is why those flags are atomics; the
// modal progress dialog keeps the window's commands from running meanwhile.
// GStreamer's streaming threads never touch this record.
//
// This header includes neither Qt nor GStreamer: the platform objects are
// held through forward-declared pointers, owned as the comments say.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/SliderGeometry.h"

// Platform objects, held by pointer only.
typedef struct _GstElement GstElement;
class QApplication;
class QWidget;
class QAbstractButton;
class QCursor;
struct Skin;

// Size limits of the lyric table.
inline constexpr int kLyricSlots = 100;
inline constexpr int kLyricsTextBytes = 9999;  // bytes of lyricsText

struct AppState {
    // --- Folders and song identity -------------------------------------
    // Paths are UTF-8 and unbounded; folders end in '/'.
    std::string tempDir;     // the user's private temporary folder
    std::string programDir;  // folder of the running executable
    std::string dataDir;     // per-user data folder (song information file)
    std::string songPath;    // full path of the loaded song file
    std::string songName;    // file name of songPath less its last four characters
    // The song's names from its tags (UTF-8; empty when it has none), and
    // what the window calls it: "Title — Artist", the title alone, or
    // songName when the tags name no title.
    std::string songTitle, songArtist, songAlbum;
    std::string songShownName;

    // --- Track files (all in tempDir, all carrying "_qztemp.wav") -------
    std::string originalWave;   // OriginalTrack: the song as PCM WAV
    std::string recordingWave;  // output of the capture graph (never written)
    std::string combinedWave;   // file prepared for a save

    // --- Song and playback flags (user-interface thread) ---------------
    bool songLoaded = false;
    bool playing = false;
    // pitchTempoChanged: the values that play differ from the song's own (0
    // semitones, 100 %); trackSaved: they are those of the last save of the
    // song. A change is unsaved exactly when the first holds and the second
    // does not (noteUnsavedChange, jobs/Saving.h).
    bool pitchTempoChanged = false;
    bool trackSaved = false;
    bool positionDragging = false;

    int32_t clockSeconds = 0;  // playback position, whole seconds

    // --- Main window, cursors, slider ------------------------------------
    QApplication* appInstance = nullptr;  // not owned
    QWidget* mainWindow = nullptr;        // owned by the Qt object tree
    QCursor* activeCursor = nullptr;      // owned by start-up, freed at exit
    QCursor* textLineCursor = nullptr;    // owned by start-up, freed at exit
    Slider positionSlider;

    // The seven owner-drawn buttons, children of mainWindow.
    QAbstractButton* closeButton = nullptr;
    QAbstractButton* minimizeButton = nullptr;
    QAbstractButton* playButton = nullptr;
    QAbstractButton* saveButton = nullptr;
    QAbstractButton* helpButton = nullptr;
    QAbstractButton* loadButton = nullptr;
    QAbstractButton* pitchTempoButton = nullptr;

    bool pitchButtonHot = false;
    bool customCursorSet = false;

    // --- Media graphs ------------------------------------------------------
    // A graph is a GstPipeline kept for the whole run and emptied to be
    // rebuilt. The pipeline itself answers the control (state changes) and
    // seeking (position, duration, seek) calls, so the *Control and
    // *Seeking fields name the same pipeline as their graph; only the
    // *Graph field owns its reference.
    GstElement* originalGraph = nullptr;
    GstElement* originalControl = nullptr;
    GstElement* originalSeeking = nullptr;
    GstElement* decodeGraph = nullptr;
    GstElement* decodeControl = nullptr;
    GstElement* decodeSeeking = nullptr;
    GstElement* captureGraph = nullptr;
    GstElement* captureControl = nullptr;
    GstElement* captureSeeking = nullptr;
    // Elements of captureGraph, each holding a reference until exit.
    GstElement* captureFilter = nullptr;
    GstElement* captureWavDest = nullptr;
    GstElement* captureFileWriter = nullptr;
    GstElement* captureFileSink = nullptr;  // the file writer, as its file-name holder

    bool songIsWma = false;
    int32_t songSeconds = 0;      // OriginalTrack duration, whole seconds
    std::string savedInputLine;   // recording line enabled before start-up
    bool inputLineSwitched = false;

    // --- Jobs (request flag + running flag per job) ----------------------
    // Written by the user-interface thread and by the job threads.
    std::atomic<bool> loadingSong{false};
    std::atomic<bool> startPitchTempo{false};
    std::atomic<bool> changingPitchTempo{false};
    std::atomic<bool> startCopy{false};
    std::atomic<bool> copying{false};
    std::atomic<bool> startCompress{false};
    std::atomic<bool> compressing{false};
    // Set by a job that failed (a load that gave no song, a pitch and tempo
    // change that kept the old track, a save that wrote nothing); cleared by
    // runJobs when it opens its dialog.
    std::atomic<bool> jobFailed{false};
    int32_t progressPosition = 0;  // pixels: right edge of the bar as last drawn

    // --- Save, pitch and tempo --------------------------------------------
    std::string lastSaveFolder;  // where the user last saved, ending in '/'; "" before the first save
    int32_t saveCounter = 0;
    // The values of the last completed save of the loaded song; a tempo of
    // -1 while it has not been saved since it was loaded.
    int32_t savedPitchSemitones = 0;
    int32_t savedTempoPercent = -1;
    int32_t savedPitchCents = 0;
    int32_t pitchSemitones = 0;  // -12..12
    int32_t pitchCents = 0;      // -50..50, a fine tuning on top of the semitones
    // The stretch engine the values play and render with: the quick one
    // (false) or the finest (true), which can keep the voice's character.
    bool finestEngine = false;
    bool keepVoice = false;
    int32_t tempoPercent = 0;    // 50..200 of the song's own tempo, measured (songBpm) or not (0)
    float targetBpm = 120.0f;
    float songBpm = 0.0f;
    // How far the loaded song is tuned from A = 440 Hz, in cents (-50..50),
    // as its load measured it; not known (false) until the measuring ends or
    // when the song holds no steady pitch to measure.
    bool songTuningKnown = false;
    float songTuningCents = 0.0f;

    // --- Lyrics ------------------------------------------------------------
    std::string lyricsText;  // UTF-8, at most kLyricsTextBytes bytes
    std::array<std::string, kLyricSlots> lyricLines;  // each a whole line of the lyrics
    // Milliseconds of the song's own time at which a timed line is sung.
    std::array<uint32_t, kLyricSlots> lyricTimes{};
    int32_t lyricLineCount = 0;
    int32_t lyricLine = 0;  // the line shown; -1 while none is (the song's name shows)
    // The timed line whose time had come when the song's place was last
    // looked at; -1 before the first. When another line's time comes, it
    // shows, whatever the arrow keys showed meanwhile.
    int32_t lyricLineDue = -1;
    bool lyricsAvailable = false;

    // --- Practice loop ([ and ] at the place heard, \ clears) --------------
    // Places in the song's own time (100-ns units, as the track's positions
    // are on a track at the song's tempo), so that a change of tempo keeps
    // the loop on the same music; -1: not set.
    int64_t loopStart = -1;
    int64_t loopEnd = -1;

    // --- Markers (M at the place heard, 1..9 go there, Shift+M removes) ---
    // In the song's own time (100-ns units), in song order, at most 9.
    std::vector<int64_t> markers;
    // The marker the song last jumped to (0-based), while no other command
    // has run since; -1 otherwise. [ and ] then take the loop's mark from it.
    int32_t markerJumpedTo = -1;

    // --- A loop that speeds up ---------------------------------------------
    // While on and the loop goes round, each pass plays loopSpeedUpStep %
    // faster than the one before, from loopSpeedUpStart % up to
    // loopSpeedUpEnd %, which then holds (each 50..200 %).
    bool loopSpeedUp = false;
    int32_t loopSpeedUpStart = 70;
    int32_t loopSpeedUpStep = 5;
    int32_t loopSpeedUpEnd = 100;

    // --- The song's memory -------------------------------------------------
    // The loaded song's name in the memory (repertoire/SongMemory.h); empty
    // while no song is loaded or its track could not be read.
    std::string songKey;

    // --- Skin and drawing ------------------------------------------------
    bool skinPending = true;  // the skin is read by the first paint
    Skin* skin = nullptr;     // bitmaps and surfaces; owned by the skin code
};

// The one record, alive from process start to process end.
extern AppState appState;

// Puts appState back to its start values. For tests and for the command-line
// tools, which run one job per process; never while a job thread runs.
void resetAppState();
