// The program's folders and temporary files.
//
// Every temporary file lies in appState.tempDir and carries "_qztemp.wav" in
// its name. Called on the user-interface thread at start-up, at each load and
// at exit; none of these report failures: the program goes on as if the
// files were gone.
#pragma once

#include <string>

// The marker that every temporary file name carries.
inline constexpr const char* kTempMarker = "_qztemp.wav";

// Deletes every file in tempDir whose name contains "_qztemp.wav"
// (case-sensitive, anywhere in the name). Not recursive.
void removeMarkedTempFiles();

// Deletes originalWave, recordingWave and combinedWave, in this order;
// missing files and empty names are passed over.
void deleteTrackFiles();

// recordingWave = tempDir + songName + "_recording_qztemp.wav",
// combinedWave = tempDir + songName + "_combine_qztemp.wav".
void buildFixedFileNames();

// The private per-user temporary folder, created when missing, ending in '/':
// $TMPDIR/cantorelle-<uid>/ when TMPDIR is set, else /var/tmp/cantorelle-<uid>/.
// It is used only when it is a real directory (not a link) owned by the user
// with no access for others; otherwise a fresh folder is made with mkdtemp
// beside it. Returns "" when no private folder can be had at all.
std::string makePrivateTempDir();

// Same, for an explicit base folder (without the trailing '/').
std::string makePrivateTempDir(const std::string& base);

// The folder of the running executable, ending in '/'.
std::string executableFolder();
