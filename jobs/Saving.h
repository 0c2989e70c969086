// Saving the transposed song: the OriginalTrack as it now sounds, as a WAV
// file (one file copy) or as an MP3 file (a copy to a private temporary file,
// then compressed into the chosen file on the compression thread). Both run
// under the job runner.
//
// The MP3 is by default a plain MP3 file with an ID3v2.4 tag: the song's
// title and artist, its new tempo, what changed, and its lyrics with their
// times moved to the new tempo, so that players and tag readers show them
// and a later load reads them back. The older program's form, the frames in
// a RIFF WAVE file without a tag, is the dialog's third choice.
//
// A saved file is written beside its target and renamed over it only when
// complete, so that a failed save (a full disk, a folder we may not write)
// leaves no cut file and an existing file as it was; the user is told. A
// file saved over keeps its permissions, and a link is written through to
// the file it names.
//
// Escape while a save copies or compresses cancels it: nothing is written
// under the chosen name (a file there stays as it was), the song stays
// unsaved, and the window says so.
//
// Threads: everything here on the user-interface thread; a save's copy runs
// on the job runner's worker thread and its compression on the compression
// thread, each with the save's own order.
#pragma once

#include <atomic>
#include <string>

// What a save over the loaded song itself says (caption: the song's name).
inline constexpr const char* kMsgSaveOverSong =
    "This is the song you are working on: saving over it would lose the original. Choose another name.";

// The name the save dialog suggests: the song's name with what changed,
// "NAME (+3, 80 %)" ("NAME (-2)", "NAME (80 %)"), without the characters
// the dialog gives a meaning of their own (dialogSafeFileName,
// jobs/SaveChecks.h).
std::string suggestedSaveName();

// Where the save dialog opens: the suggested name, as MP3, in the folder the
// user last saved to (in this run or an earlier one), else the song's own
// folder, else the Music folder.
std::string suggestedSavePath();

// Before another song replaces a changed one not saved since: asks Yes / No
// / Cancel whether it should be saved first. Yes saves it, and the load goes
// on once the save is complete; No goes on without saving; Cancel (Escape)
// and a save that failed or was cancelled stop there. Goes on at once when
// there is nothing to ask.
enum class LoadGoesOn { Yes, No };
LoadGoesOn askSaveTransposed();

// Before the window closes at the user's wish: a changed song not saved
// since asks Save / Discard / Cancel. True when the window may close (saved,
// discarded, or nothing to save); Cancel, or a save that did not complete,
// keeps it.
inline constexpr const char* kAskSaveBeforeClosing =
    "The '%1' track has a new pitch and tempo that is not saved.\nSave it before Cantorelle closes?";
bool saveBeforeClosing();

// The whole save: the save dialog, the copy and, for MP3, the compression.
void saveTransposedSong();

// The file types of the save dialog, in its order.
enum class SaveType { Mp3, Wave, RiffMp3 };

// The save after its dialog: `chosen` is the path the user gave, `type` the
// file type chosen.
void saveTransposedSongTo(const std::string& chosen, SaveType type);

// The path a save writes: `chosen` with ".wav" or ".mp3" appended unless its
// last four characters already are that extension in any letter case.
std::string saveTargetPath(const std::string& chosen, SaveType type);

// The tag a plain MP3 save writes for the loaded song: its own title and
// artist, the new tempo (when the song's is known), what changed, and its
// lyrics with every time scaled from the song's tempo to the new one.
struct SavedSongTags;
struct SongChange;
SavedSongTags tagsForSavedSong();

// The change that plays now (appState's values), as the saved name and tag
// tell it.
SongChange loadedSongChange();

// Copies `from` into `to` through a new file beside `to`, renamed over it
// once complete (OutputFile, core/UserFiles.h); every write, the flush and
// the close are checked. Returns "" or the file and what went wrong
// (".../Song.wav: No space left on device").
// Given `stop`, the copy ends at its next block once it is set, leaving
// nothing.
std::string copyFileReplacing(const std::string& from, const std::string& to,
                              const std::atomic<bool>* stop = nullptr);

// What a save that the user cancelled says (caption: the song's name).
inline constexpr const char* kMsgSaveCancelled = "The save was cancelled; nothing was written.";

// Notes whether the values that play differ from the song's own
// (pitchTempoChanged) and whether they are those of the song's last save
// (trackSaved): after every change of the values, a load and a save.
void noteUnsavedChange();
