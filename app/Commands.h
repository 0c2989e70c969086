// The main window's commands, the one gate they all pass, and the flows
// they share.
//
// Every command enters through handleCommand, whichever door it comes by:
// a button, a key, the window's close (ours or the desktop's), the desktop's
// media controls, a song handed over by a second start, a song dropped on
// the window, a song named on the command line. The doors only turn what
// they were given into a Command; the gate alone decides, by the table in
// Commands.cpp (ruleFor), whether it runs now, waits until it can run (the
// dialog open now has closed, the job in its way has ended: it then runs by
// itself, the wait cursor showing meanwhile), or is refused with a message
// that says why. A command never runs inside another command's dialog.
// After a command the keyboard focus is back on the main window, so that
// the arrow keys keep reaching it. The play command and playback's start
// and stop are the jobs' (jobs/Playback.h), which use them too.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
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
// The other doors' commands.
inline constexpr int CMD_STOP = 17;    // stop and rewind to the start (the media controls' Stop)
inline constexpr int CMD_SEEK = 18;    // move to Command::position (or by it, Command::relative)
inline constexpr int CMD_OPEN = 19;    // load Command::song, given from outside (no open-file dialog)
inline constexpr int CMD_RAISE = 20;   // the window to the front
inline constexpr int CMD_RESUME = 21;  // play on in place when paused or stopped (the media controls' Play)
inline constexpr int CMD_HOLD = 22;    // pause in place when playing (the media controls' Pause)
inline constexpr int CMD_CANCEL_CHANGE = 23;  // Escape: the change whose render runs is cancelled
// The window's own views: the L key and the right-click menu.
inline constexpr int CMD_LYRICS_VIEW = 24;  // the lyrics view opens, or closes when open
inline constexpr int CMD_WINDOW_SIZE = 25;  // the main window is drawn at Command::sizePercent
// The song's own tuning: T sets the cents that bring it to A = 440 Hz.
inline constexpr int CMD_TUNE_TO_A440 = 26;
// Markers and the song memory: M, Shift+M, 1..9 and the right-click menu.
inline constexpr int CMD_MARKER_SET = 34;       // M: a marker at the place heard
inline constexpr int CMD_MARKER_REMOVE = 35;    // Shift+M: the marker nearest the place heard goes
inline constexpr int CMD_MARKER_JUMP = 36;      // 1..9: to marker Command::marker
inline constexpr int CMD_OPEN_REMEMBERED = 37;  // a song of the menu's last practised: load Command::song
inline constexpr int CMD_START_AFRESH = 38;     // "Start this song afresh"

// A command and what it carries.
struct Command {
    int number = -1;
    std::string song;          // CMD_OPEN: the song's path
    int64_t position = 0;      // CMD_SEEK: the place, in 100-ns units of the track that plays
    bool relative = false;     // CMD_SEEK: `position` is a move from the place heard
    size_t filesDropped = 0;   // CMD_OPEN from a drop: how many files were dropped
    int sizePercent = 100;     // CMD_WINDOW_SIZE: 100, 150 or 200 % of the window's own size
    int marker = 0;            // CMD_MARKER_JUMP: the marker's number, 1..9
};

// What the gate does with a command that arrives now.
enum class CommandRule { RunNow, Wait, Refuse };

// What Save and Pitch/Tempo say when there is nothing for them to work on
// (Pitch/Tempo's caption is the dialog's, jobs/PitchTempoDialog.h).
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kMsgSaveWithoutSong = "Load a song first: there is nothing to save yet.";
inline constexpr const char* kMsgSaveUnchanged =
    "The song is as it was loaded: set a new pitch or tempo with Pitch/Tempo, then save it.";
inline constexpr const char* kMsgPitchTempoWithoutSong = "Load a song first: its pitch and tempo are set here.";

// The one gate: runs `command` now, or once it can run, or refuses it (see
// above); numbers that name no command do nothing.
void handleCommand(const Command& command);
void handleCommand(int command);

// What the gate would do with `command` now; for a refusal, `reason` gets
// the message (empty: refused without a word, e.g. Play without a song).
CommandRule commandRule(const Command& command, std::string* reason = nullptr);

// Commands waiting for the dialog or job in their way.
size_t waitingCommands();

// The program ends (true): commands waiting are dropped and none runs any
// more, whichever door it comes by; false opens the gate again, for a
// program started again in the same process.
void closeCommandGate(bool closed);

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

// The load command: the save question (after a save it goes on), the
// refusal while an MP3 save is compressing, the open-file dialog, then
// loadSong.
void loadCommand();
