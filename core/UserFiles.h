// The files the program reads and writes on the user's behalf: the checks
// an input file passes before any work, checked copies, and outputs that
// take the place of their target only when complete. Plain file work that
// any thread may call.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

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

// How far this process (any of its threads, or a library it runs) has read
// the file at `path`: the largest file position of its descriptors open on
// that file, as /proc/self/fdinfo shows it; -1 when none is open. For
// progress shown while a long read goes on.
long long readPositionIn(const std::string& path);

// readPositionIn as a fraction of the file's size (0..1); -1 when the file
// is not open here or is empty.
double readFraction(const std::string& path);

// Removes a file, or a folder with everything in it (links inside are
// removed, not followed). Failures are passed over.
void removeTree(const std::string& path);

// --- Files we write for the user ------------------------------------------------

// Removes the temporary files of outputs whose process was killed before
// their commit, as their notes in `tempDir` name them, and the notes. The
// notes of live outputs are locked and kept.
void removeAbandonedPartFiles(const std::string& tempDir);

// Writes all `count` bytes to `fd`, going on after short writes and
// interruptions. False with errno set when a write fails; a write that takes
// nothing counts as a full disk (ENOSPC).
bool writeAll(int fd, const void* bytes, size_t count);

// An output file written beside its target and put in its place only when
// complete: the one way the program writes a file for the user (a saved
// song, a tool's output, the song information file). A failed or
// interrupted run leaves an existing target untouched and no cut or empty
// file.
// - The temporary file is ".cantorelle-XXXXXX.part" in the target's folder
//   (so that the rename stays on one file system); while it exists it is an
//   unfinished path (core/UnfinishedPaths.h).
// - A target that is a symbolic link is written through: the file the link
//   names is replaced and the link stays.
// - The new file keeps an existing target's permissions; a new target gets
//   those of any newly created file (0666 less the umask, applied by the
//   system: the process's umask is never changed).
// - commit() flushes the file to disk, renames it over the target and
//   flushes the folder.
// - While it lives, a note "part-XXXXXX.lock" in appState.tempDir names the
//   temporary file and is locked; a process killed before its commit leaves
//   the note unlocked, and removeAbandonedPartFiles (run with the window
//   program's clean-up) removes the temporary file it names.
class OutputFile {
public:
    // Refuses a target that is an existing folder or other non-regular
    // file, or an existing file this user may not write, or whose folder
    // cannot be written (problem() says why); otherwise makes the
    // temporary file.
    explicit OutputFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "" when the temporary file is ready, else why the target is refused.
    const std::string& problem() const { return problem_; }
    // The file that is replaced: the target, or the file its link names.
    const std::string& target() const { return target_; }
    // The temporary file to write (empty after a refusal or a failed commit).
    const std::string& path() const { return path_; }

    // Makes a finished file the temporary file's content: moved when it lies
    // on the target's file system, else copied (checked); it then gets the
    // output's permissions. Returns "" or what failed.
    std::string takeFrom(const std::string& file);

    // Copies `file` into the temporary file, checking every read and write.
    // Returns "" or what failed. Given `stop` (any thread may set it), the
    // copy ends at its next mebibyte once it is set, as failed.
    std::string copyFrom(const std::string& file, const std::atomic<bool>* stop = nullptr);

    // Writes `count` bytes as the temporary file's whole content. Returns ""
    // or what failed.
    std::string write(const void* bytes, size_t count);

    // Flushes the temporary file to disk and renames it over the target.
    // Returns "" or what failed (the temporary file is then removed).
    std::string commit();

private:
    std::string discard(int error);
    void openPartNote();
    void forget();

    std::string target_;
    std::string record_;   // the note of the temporary file in the temporary folder
    int recordLock_ = -1;  // held while this output lives
    std::string path_;
    std::string problem_;
    mode_t mode_ = 0644;
    bool committed_ = false;
};
