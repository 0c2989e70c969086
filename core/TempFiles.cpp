/*
 * Finds the program's folders, builds temporary paths and deletes temporary files. Naming and
 * cleaning depend on each other: tempFilePath shortens only the stem, so a marker passed in the
 * suffix survives, and removeMarkedTempFiles finds files by it. Names are appended straight to
 * appState.tempDir, which must therefore end in '/', as the result of makePrivateTempDir does.
 */
#include "core/TempFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/RunFolders.h"
#include "core/UserFiles.h"

void removeMarkedTempFiles()
{
    // An empty tempDir would make every name relative: the clean-up would
    // then delete files in whatever folder the program was started from.
    const std::string& dir = appState.tempDir;
    if (dir.empty())
        return;
    removeStaleRunFolders(dir);
    removeAbandonedPartFiles(dir);
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return;
    // Collect first: deleting while the listing is open may skip entries.
    std::vector<std::string> marked;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.find(kTempMarker) != std::string::npos)
            marked.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : marked)
        unlink((dir + name).c_str());  // a folder or a busy file is passed over
}

void deleteTrackFiles()
{
    // Only the files go; the names in appState keep their values.
    for (const std::string* path : {&appState.originalWave, &appState.recordingWave, &appState.combinedWave}) {
        if (!path->empty())
            unlink(path->c_str());
    }
}

void buildFixedFileNames()
{
    // Both names are stored, not worked out on use, so they must be built again after tempDir or
    // songName changes.
    appState.recordingWave = tempFilePath(appState.tempDir + appState.songName, "_recording_qztemp.wav");
    appState.combinedWave = tempFilePath(appState.tempDir + appState.songName, "_combine_qztemp.wav");
}

std::string songTempFilePath(const std::string& suffix)
{
    return tempFilePath(appState.tempDir + kSongTempPrefix + appState.songName, suffix);
}

std::string tempFilePath(const std::string& stem, const std::string& suffix)
{
    const size_t slash = stem.rfind('/');
    // The limit applies to the last path component alone, so the folder part is not counted.
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (stem.size() - nameStart + suffix.size() <= kMaxFileNameBytes)
        return stem + suffix;
    // The 21 bytes of "_recording_qztemp.wav" leave 234 for the name. A suffix of 255 bytes or
    // more leaves 0, where a plain unsigned subtraction could wrap around.
    size_t keep = kMaxFileNameBytes > suffix.size() ? kMaxFileNameBytes - suffix.size() : 0;
    // Never cut inside a character: back up over UTF-8 continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(stem[nameStart + keep]) & 0xC0) == 0x80)
        --keep;
    return stem.substr(0, nameStart + keep) + suffix;
}

namespace {

// A folder we may write into without another user planting links in it.
bool isPrivateFolder(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    // Mode 0700 passes; 0750 fails, because 0750 & 077 leaves 050. A link fails S_ISDIR, since
    // lstat looks at the link itself.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string makePrivateTempDir(const std::string& base)
{
    const std::string wanted = base + "/cantorelle-" + std::to_string(geteuid());
    // EEXIST is accepted so that a later start can use the same folder again, but only after the
    // check below.
    if (mkdir(wanted.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (isPrivateFolder(wanted))
        return wanted + "/";
    // Someone else's folder, a link, or open to others: never use it.
    std::string pattern = wanted + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    return std::string(buffer.data()) + "/";
}

std::string makePrivateTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/var/tmp";
    // "/tmp//" becomes "/tmp", which lets the comparison below avoid trying the same base twice; a
    // lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string dir = makePrivateTempDir(base);
    if (dir.empty() && base != "/tmp")
        dir = makePrivateTempDir("/tmp");
    return dir;
}

std::string folderWithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string executableFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "./";
        // readlink cuts a long path without an error, so a result that fills the buffer may be
        // incomplete and is read again with twice the room. It adds no terminating zero, hence the
        // explicit length.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string userDataFolder()
{
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = std::string(home) + "/.local/share";
    }
    // With XDG_DATA_HOME set to "/d/", the result is "/d/cantorelle/", without a doubled slash.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/cantorelle/";
}
