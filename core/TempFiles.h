// The program's folders and temporary files.
//
// Every temporary file of the window program lies in appState.tempDir and
// carries "_qztemp.wav" in its name; removeMarkedTempFiles deletes them at
// start-up and at exit. The command-line tools work in run folders of their
// own inside tempDir (core/RunFolders.h), which this clean-up only removes
// once their run has gone.
//
// Threads: the functions about appState (removeMarkedTempFiles,
// deleteTrackFiles, buildFixedFileNames) run on the user-interface thread;
// the others are plain file work that any thread may call. None of the
// clean-ups report failures: the program goes on as if the files were gone.
#pragma once

#include <cstddef>
#include <string>

// The marker that every temporary file name carries.
inline constexpr const char* kTempMarker = "_qztemp.wav";

// The longest file name (one path component) Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// Deletes every file in tempDir whose name contains "_qztemp.wav"
// (case-sensitive, anywhere in the name). Not recursive. Also removes the run
// folders of killed tool runs (removeStaleRunFolders) and the temporary files
// that killed saves left beside their targets (removeAbandonedPartFiles). With an empty tempDir
// it does nothing: only the program's own folder is ever cleaned.
void removeMarkedTempFiles();

// Deletes originalWave, recordingWave and combinedWave, in this order;
// missing files and empty names are passed over.
void deleteTrackFiles();

// recordingWave = tempDir + songName + "_recording_qztemp.wav",
// combinedWave = tempDir + songName + "_combine_qztemp.wav" (through
// tempFilePath).
void buildFixedFileNames();

// The one way a temporary path is made from a song's name: stem + suffix,
// where the file-name part of stem (after its last '/') is shortened so that
// the whole file name fits kMaxFileNameBytes, keeping suffix whole and
// cutting only between UTF-8 characters. What must survive the cut (the
// marker, a save's number) belongs in suffix:
//   originalWave = songTempFilePath("_qztemp.wav")
//   a save's file = songTempFilePath(N + "_combined0_qztemp.wav")
// Two songs whose names agree in their first 240-odd bytes share a name;
// the program holds one song at a time, and each tool run has its own folder.
std::string tempFilePath(const std::string& stem, const std::string& suffix);

// The start of every temporary name made from the loaded song's name. No
// fixed temporary name starts with it, so that no song, whatever it is
// called ("trans1.mp3", "x_qztemp.wav"), names one of the fixed files.
inline constexpr const char* kSongTempPrefix = "song-";

// A temporary path named after the loaded song: tempFilePath(tempDir +
// "song-" + songName, suffix).
std::string songTempFilePath(const std::string& suffix);

// The private per-user temporary folder, created when missing, ending in '/':
// $TMPDIR/cantorelle-<uid>/ when TMPDIR is set, else /var/tmp/cantorelle-<uid>/.
// It is used only when it is a real directory (not a link) owned by the user
// with no access for others; otherwise a fresh folder is made with mkdtemp
// beside it. Returns "" when no private folder can be had at all.
std::string makePrivateTempDir();

// Same, for an explicit base folder (without the trailing '/').
std::string makePrivateTempDir(const std::string& base);

// `folder` ending in '/' ("" stays "").
std::string folderWithSlash(const std::string& folder);

// The folder of the running executable, ending in '/'.
std::string executableFolder();

// The per-user data folder, ending in '/': $XDG_DATA_HOME/cantorelle/ when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/cantorelle/
// (the desktop's rule for a program's data). It is created by whoever
// writes into it; "" when there is no home folder.
std::string userDataFolder();
