// The files the program reads and writes on the user's behalf: the checks
// an input file passes before any work, checked copies, and outputs that
// take the place of their target only when complete. Plain file work that
// any thread may call.
#pragma once

#include <sys/types.h>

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

// Removes a file, or a folder with everything in it (links inside are
// removed, not followed). Failures are passed over.
void removeTree(const std::string& path);

// --- Files we write for the user ------------------------------------------------

// An output file written beside its target and put in its place only when
// complete: a failed or interrupted run leaves an existing target untouched
// and no cut or empty file. The temporary file is ".cantorelle-XXXXXX.part"
// in the target's folder (so the rename stays on one file system), made with
// the permissions a newly created file gets (0666 less the umask); while it
// exists it is an unfinished path (core/UnfinishedPaths.h).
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
