/*
 * Ties a uniquely named folder and a small tmpfs mount to the lifetime of their objects, and finds
 * the source tree from the environment, or the current directory without it.
 */
#include "tests/support/TempFolder.h"

#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cantorelle-test-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a test folder");
    path_ = pattern + "/";
}

TempFolder::~TempFolder()
{
    // Taking an error code keeps remove_all from throwing filesystem errors out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

SmallDisk::SmallDisk(const std::string& path) : path_(path)
{
    std::filesystem::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
}

std::string sourceDir()
{
    const char* dir = std::getenv("CANTORELLE_SOURCE_DIR");
    return std::string(dir && *dir ? dir : ".") + "/";
}
