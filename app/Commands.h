// The main window's commands and the flows they share.
//
// A command is what a button click delivers: its number. handleCommand runs
// it and gives the keyboard focus back to the main window, so that the arrow
// keys keep reaching it. The play command and playback's start and stop are
// the jobs' (jobs/Playback.h), which use them too.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>

#include <string>

inline constexpr int CMD_CLOSE = 0;
inline constexpr int CMD_MINIMIZE = 1;
inline constexpr int CMD_PLAY = 2;
inline constexpr int CMD_SAVE = 6;
inline constexpr int CMD_HELP = 7;
inline constexpr int CMD_LOAD = 8;
inline constexpr int CMD_PITCH_TEMPO = 10;
// The keys' own commands: no button gives them.
inline constexpr int CMD_PAUSE = 11;           // Space: pause and play on in place
inline constexpr int CMD_TRANSPOSE_UP = 12;    // +: one semitone up at once
inline constexpr int CMD_TRANSPOSE_DOWN = 13;  // -: one semitone down at once
inline constexpr int CMD_LOOP_START = 14;      // [: the practice loop starts here
inline constexpr int CMD_LOOP_END = 15;        // ]: the practice loop ends here
inline constexpr int CMD_LOOP_CLEAR = 16;      // \: no practice loop

// What Save and Pitch/Tempo say when there is nothing for them to work on
// (Pitch/Tempo's caption is the dialog's, jobs/PitchTempoDialog.h).
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kMsgSaveWithoutSong = "Load a song first: there is nothing to save yet.";
inline constexpr const char* kMsgSaveUnchanged =
    "The song is as it was loaded: set a new pitch or tempo with Pitch/Tempo, then save it.";
inline constexpr const char* kMsgPitchTempoWithoutSong = "Load a song first: its pitch and tempo are set here.";

// Runs command `command`; numbers that name no command do nothing. Ends with
// the focus on the main window.
void handleCommand(int command);

// Loads the song at `path`: the whole road from stopping the old song to
// playing the new one. A load that fails, or that the user cancels, gives
// back the song loaded before it (stopped), or leaves none when there was
// none.
void loadSong(const std::string& path);

// A song handed to the program from outside (a file manager opening a song
// while the program runs): the load command with `path` in place of the
// open-file dialog's choice.
void openSongCommand(const std::string& path);

// The open-file dialog's filters: all songs (preselected), MP3 and WMA
// songs, WAV songs.
QString openFileFilters();

// Where the open-file dialog opens: the folder a song was last chosen from
// (in this run or an earlier one), else the loaded song's folder, else the
// Music folder.
QString openDialogFolder();

// The load command: the save question, the refusal while an MP3 save is
// compressing, the open-file dialog, then loadSong.
void loadCommand();
