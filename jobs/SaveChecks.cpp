/*
 * Filters a suggested name byte by byte, tests a target by setting up an output file for it, and
 * shortens a refused path to a folder that exists.
 */
#include "jobs/SaveChecks.h"

#include <sys/stat.h>

#include <cstring>

#include "core/UserFiles.h"

std::string dialogSafeFileName(const std::string& name)
{
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared unsigned, so that the bytes of UTF-8 letters (0x80 and up) are not taken for
        // control characters.
        if (byte < 0x20 || byte == 0x7F || std::strchr("\"*?[]/\\", c))
            continue;
        if (c == ' ' && (safe.empty() || safe.back() == ' '))
            continue;
        // Leading blanks are already dropped, so " ~a" also gives "a".
        if (c == '~' && safe.empty())
            continue;
        safe += c;
    }
    while (!safe.empty() && safe.back() == ' ')
        safe.pop_back();
    return safe.empty() ? std::string("song") : safe;
}

std::string saveTargetProblem(const std::string& target)
{
    // The same checks the save's own output file makes, and its temporary
    // file made and removed at once: nothing is left.
    const OutputFile probe(target);
    return probe.problem();
}

std::string pathToOfferAgain(const std::string& chosen)
{
    const size_t slash = chosen.rfind('/');
    if (slash == std::string::npos)
        return chosen;
    const std::string name = chosen.substr(slash + 1);
    std::string folder = chosen.substr(0, slash);
    struct stat info {};
    // When only /a exists, /a/b/x.mp3 gives /a/x.mp3; when no folder is left, the name goes under
    // the root.
    while (!folder.empty() && !(stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    return (folder.empty() ? std::string("/") : folder + "/") + name;
}
