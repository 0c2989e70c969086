// The program's folders and temporary files, and the files it reads and
// writes on the user's behalf.
//
// Every temporary file of the window program lies in appState.tempDir and
// carries "_qztemp.wav" in its name; removeMarkedTempFiles deletes them at
// start-up and at exit.
//
// Runs of the command-line tools (decode, encode, stretch, lyrics) may go on
// beside each other and beside the window program, so none of them works in
// tempDir itself. Each run makes a private run folder, tempDir + "run-XXXXXX/"
// (RunFolder), and points its temporary files there; the window program's
// clean-up is not recursive and so never touches a running tool's files. A
// run holds a lock (flock) on the file "run.lock" inside its folder for as
// long as it lives; the lock goes with the process however it ends. A folder
// whose lock can be taken belongs to a run that was killed, and every later
// run (and the window program's clean-up) removes it with everything in it.
//
// Threads: the functions about appState (removeMarkedTempFiles,
// deleteTrackFiles, buildFixedFileNames) run on the user-interface thread;
// the others are plain file work that any thread may call. None of the
// clean-ups report failures: the program goes on as if the files were gone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// The marker that every temporary file name carries.
inline constexpr const char* kTempMarker = "_qztemp.wav";

// The longest file name (one path component) Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// Deletes every file in tempDir whose name contains "_qztemp.wav"
// (case-sensitive, anywhere in the name). Not recursive. Also removes the run
// folders of killed tool runs (removeStaleRunFolders). With an empty tempDir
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
//   originalWave = tempFilePath(tempDir + songName, "_qztemp.wav")
//   a save's file = tempFilePath(tempDir + songName, N + "_combined0_qztemp.wav")
// Two songs whose names agree in their first 240-odd bytes share a name;
// the program holds one song at a time, and each tool run has its own folder.
std::string tempFilePath(const std::string& stem, const std::string& suffix);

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

// --- Files we read -------------------------------------------------------------

// What keeps path from being read as an input file: "" when it is a regular
// file this process can open for reading, otherwise the reason in the
// system's plain words ("No such file or directory", "Permission denied",
// "Too many levels of symbolic links", ...) or "not a regular file" (a
// folder, a FIFO, a device). Never blocks: a FIFO is opened without waiting
// for a writer. `missing` (when given) is set when the file does not exist
// (a dangling link included).
std::string inputFileProblem(const std::string& path, bool* missing = nullptr);

// The system's words for an errno value ("No space left on device").
std::string systemErrorText(int error);

// Whether a and b name the same existing file (links and other spellings
// included).
bool sameFile(const std::string& a, const std::string& b);

// Copies a regular file, checking every read and write, the flush to disk
// and the close. Returns "" or what failed, in the system's words; a failed
// copy leaves no file at `to`.
std::string copyFileChecked(const std::string& from, const std::string& to);

// --- Files we write for the user ------------------------------------------------

// An output file written beside its target and put in its place only when
// complete: a failed or interrupted run leaves an existing target untouched
// and no cut or empty file. The temporary file is ".cantorelle-XXXXXX.part"
// in the target's folder (so the rename stays on one file system), made with
// the permissions a newly created file gets (0666 less the umask).
class OutputFile {
public:
    // Refuses a target that is an existing folder or other non-regular
    // file, or an existing file this user may not write, or whose folder
    // cannot be written (problem() says why); otherwise makes the
    // temporary file. Interrupting the run removes the temporary file.
    explicit OutputFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "" when the temporary file is ready, else why the target is refused.
    const std::string& problem() const { return problem_; }
    const std::string& target() const { return target_; }
    // The temporary file to write (empty after a refusal).
    const std::string& path() const { return path_; }

    // Makes a finished file the temporary file's content: moved when it lies
    // on the target's file system, else copied (checked); it then gets the
    // output's permissions. Returns "" or what failed.
    std::string takeFrom(const std::string& file);

    // Flushes the temporary file to disk and renames it over the target.
    // Returns "" or what failed (the temporary file is then removed).
    std::string commit();

private:
    std::string target_;
    std::string path_;
    std::string problem_;
    mode_t mode_ = 0644;
    bool committed_ = false;
};

// --- Runs of the command-line tools ------------------------------------------------

// A tool run's private folder tempDir + "run-XXXXXX/" (mode 0700), locked
// for the life of the object and removed with everything in it at the end,
// or when the run is interrupted (InterruptCleanup). Making one first removes
// the folders of killed runs.
class RunFolder {
public:
    explicit RunFolder(const std::string& tempDir);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // The folder, ending in '/'; "" when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lockFd_ = -1;
};

// Removes the run folders in tempDir whose lock no live run holds (runs that
// were killed), and half-made ones more than an hour old.
void removeStaleRunFolders(const std::string& tempDir);

// While one lives, SIGINT, SIGTERM and SIGHUP remove every path registered
// with it (files, or folders with their contents) and then end the process
// with that signal, as it would have ended without the clean-up. The signal
// handler only wakes a watcher thread, which does the removing. Made by a
// tool run around its work; OutputFile and RunFolder register their paths.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // Any thread. Paths added while no InterruptCleanup lives are kept too
    // and honoured once one is made.
    static void add(const std::string& path);
    static void remove(const std::string& path);

private:
    std::thread watcher_;
};

// A progress line on stderr for a tool run: after the first second, and only
// when stderr is a terminal, "\r<label> 42% (1:23 left)" four times a second,
// from how far this process has read the input file (its file position, as
// /proc/self/fdinfo shows it); cleared when the object goes.
class ProgressLine {
public:
    ProgressLine(const std::string& inputPath, const std::string& label);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The text shown for a fraction done after `seconds` (for tests).
    static std::string text(const std::string& label, double fraction, double seconds);

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
