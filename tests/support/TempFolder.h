// Folders for one test: a fresh one, removed with everything in it
// afterwards, and a small disk.
#pragma once

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// A tmpfs of 64 KiB mounted over a folder (made when missing) while it lives,
// for a full disk; mounting needs root, as CI runs: check mounted().
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// The source tree, for committed fixtures (tests/fixtures/...), ending in '/'.
std::string sourceDir();
