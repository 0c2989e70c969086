/*
 * Turns the arguments of "cantorelle render" into a RenderOptions, builds the file name for each
 * song and checks the output folder. The functions that can refuse something report it as text,
 * with an empty string for success; renderOutputName hands that text back through a parameter,
 * since its result is the name. A name pattern goes through the same expand() twice, once with
 * sample values while the switches are parsed and again with the real song, so its syntax errors
 * show before a song is named. The file system is touched only by outputFolderProblem, which looks
 * but creates nothing.
 */
#include "cli/RenderPlan.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "cli/SongTracks.h"
#include "cli/ToolRuns.h"
#include "core/UserFiles.h"
#include "stretch/StretchCommand.h"
#include "tags/SavedTags.h"

namespace {

// A whole decimal number with an optional sign, nothing after it.
bool readInteger(std::string_view text, int& value)
{
    // from_chars takes a minus sign but no plus, so "+2" has to lose its sign first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Comparing stop with end refuses trailing text: "12x" parses as 12 but stops at the x. In
    // that case value has already been overwritten, so a caller must not use it after false.
    return !text.empty() && error == std::errc() && stop == end;
}

// The argument must be at least as long as name, or substr throws; callers match the switch first.
// The result is a view into the argument and copies nothing.
std::string_view valueOf(std::string_view argument, std::string_view name)
{
    return argument.substr(name.size());
}

bool startsWith(std::string_view text, std::string_view head)
{
    // substr cuts the count to what is there, so a text shorter than head simply compares unequal.
    return text.substr(0, head.size()) == head;
}

// Zero gets no sign: 2 gives "+2", 0 gives "0" and -3 gives "-3".
std::string signedNumber(int value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

// The changes as the suggested save name puts them between its brackets.
std::string changeText(const RenderOptions& options)
{
    // An empty song name leaves only the bracketed part. From " (+2, 120 %)", 12 characters,
    // substr(2, 9) drops the space and both brackets and leaves "+2, 120 %". The size test keeps
    // the unsigned subtraction from wrapping round on a shorter result.
    const std::string named = changedSongName("", renderChange(options));
    return named.size() >= 3 ? named.substr(2, named.size() - 3) : std::string();
}

// Expands `pattern`; `problem` says what is wrong with it, if anything.
std::string expand(const std::string& pattern, const std::string& name, const RenderOptions& options,
                   std::string& problem)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Doubled braces must be tested before single ones, or "{{" would open a field. In
        // "{name}}}" the first } closes the field and the other two give one literal brace.
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '}') {
            problem = "a lone } in the name pattern (write }} for a brace)";
            return {};
        }
        if (c != '{') {
            out += c;
            continue;
        }
        const size_t close = pattern.find('}', i);
        if (close == std::string::npos) {
            problem = "an unclosed { in the name pattern";
            return {};
        }
        // For "{name}" at position 0, close is 5 and the field is the 4 characters from position
        // 1. The text put in is not scanned again, so braces in a song's name stay as they are.
        const std::string field = pattern.substr(i + 1, close - i - 1);
        if (field == "name")
            out += name;
        else if (field == "pitch")
            out += signedNumber(options.pitchSemitones);
        else if (field == "tempo")
            out += std::to_string(options.tempoPercent);
        else if (field == "change")
            out += changeText(options);
        else {
            problem = "the name pattern has an unknown field {" + field + "} (known: {name} {pitch} {tempo} {change})";
            return {};
        }
        // Leaves i on the closing brace; the loop's own step moves past it.
        i = close;
    }
    return out;
}

}  // namespace

// Both the default name and the {change} field take their values from here, so the two describe
// the same change.
SongChange renderChange(const RenderOptions& options)
{
    SongChange change;
    change.pitchSemitones = options.pitchSemitones;
    change.pitchCents = options.pitchCents;
    change.tempoPercent = options.tempoPercent;
    change.finestEngine = options.finestEngine;
    change.keepVoice = options.keepVoice;
    return change;
}

std::string renderPatternProblem(const std::string& pattern)
{
    std::string problem;
    // The expanded text is thrown away. Braces and field names are judged alike for any song, so a
    // sample name and default options are enough.
    expand(pattern, "x", RenderOptions{}, problem);
    return problem;
}

std::string renderOutputName(const std::string& songPath, const RenderOptions& options, std::string& problem)
{
    // expand() sets problem only on failure, so text left from an earlier call would otherwise
    // look like a new error.
    problem.clear();
    const std::string name = nameWithoutExtension(songPath);
    std::string base = options.namePattern.empty()
                           ? changedSongName(name, renderChange(options))
                           : expand(options.namePattern, name, options, problem);
    if (!problem.empty())
        return {};
    // A slash would move the file into another folder: "{name}/{pitch}" for "song" at +2 gives
    // "song/+2" and is refused. The test belongs here and not in renderPatternProblem, because the
    // result depends on the song and its values.
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos ||
        base.find('\0') != std::string::npos) {
        problem = "\"" + base + "\" cannot be a file name";
        return {};
    }
    return base + (options.format == RenderFormat::Wav ? ".wav" : ".mp3");
}

// Returns the first problem found, or an empty string; after a problem, options is only partly
// filled. Reading starts at argv[0], so the caller passes just the arguments after the command's
// name. A value switch given twice keeps its last value.
std::string parseRenderOptions(int argc, char** argv, RenderOptions& options)
{
    options = RenderOptions{};
    bool folderGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A switch whose value may follow as the next argument ("-o DIR", "-j 2").
        auto valueAfter = [&](std::string_view name, std::string_view& value) {
            if (a == name) {
                if (i + 1 >= argc)
                    return false;
                // Advancing i takes the value out of the loop, so it is not read again as a song.
                // Whatever follows is taken, even if it begins with a dash.
                value = argv[++i];
                return true;
            }
            value = valueOf(a, std::string(name) + "=");
            return true;
        };
        std::string_view value;
        if (a == "-o" || startsWith(a, "-o=")) {
            // "-o=" gives an empty value, which must be refused before back() is called on the
            // folder below.
            if (!valueAfter("-o", value) || value.empty())
                return "-o needs a folder";
            options.folder = std::string(value);
            if (options.folder.back() != '/')
                options.folder += '/';
            folderGiven = true;
        } else if (a == "-j" || startsWith(a, "-j=")) {
            if (!valueAfter("-j", value) || !readInteger(value, options.jobs) || options.jobs < 1)
                return "-j needs a number of songs at a time, 1 or more";
        } else if (startsWith(a, "-pitch=")) {
            // The limits are spelled out as text in the message and again in renderUsage, so a
            // changed constant needs both changed too. The same goes for cents and tempo.
            if (!readInteger(valueOf(a, "-pitch="), options.pitchSemitones) ||
                options.pitchSemitones < -kRenderMaxSemitones || options.pitchSemitones > kRenderMaxSemitones)
                return "-pitch= takes semitones from -12 to 12";
        } else if (startsWith(a, "-cents=")) {
            if (!readInteger(valueOf(a, "-cents="), options.pitchCents) || options.pitchCents < -kMostCents ||
                options.pitchCents > kMostCents)
                return "-cents= takes cents from -50 to 50";
        } else if (startsWith(a, "-engine=")) {
            value = valueOf(a, "-engine=");
            if (value == "quick" || value == "finest")
                options.finestEngine = value == "finest";
            else
                return "-engine= is quick or finest";
        } else if (a == "-formants") {
            options.keepVoice = true;
        } else if (startsWith(a, "-tempo=")) {
            if (!readInteger(valueOf(a, "-tempo="), options.tempoPercent) ||
                options.tempoPercent < kRenderLowestTempo || options.tempoPercent > kRenderHighestTempo)
                return "-tempo= takes a percent of the song's tempo from 50 to 200";
        } else if (startsWith(a, "-format=")) {
            value = valueOf(a, "-format=");
            if (value == "mp3")
                options.format = RenderFormat::Mp3;
            else if (value == "wav")
                options.format = RenderFormat::Wav;
            else
                return "-format= is wav or mp3";
        } else if (startsWith(a, "-name=")) {
            options.namePattern = std::string(valueOf(a, "-name="));
            if (options.namePattern.empty())
                return "-name= needs a pattern";
            if (const std::string problem = renderPatternProblem(options.namePattern); !problem.empty())
                return problem;
        } else if (a == "-force") {
            options.force = true;
        } else if (a == "--remembered") {
            options.remembered = true;
        } else if (startsWith(a, "-") && a != "-") {
            // Has to come after the known switches, which begin with a dash as well. A lone "-"
            // counts as a song, while a file whose name begins with a dash must be given with a
            // path, such as "./-song.mp3".
            return "unknown switch " + std::string(a);
        } else {
            options.songs.emplace_back(a);
        }
    }
    // Checked after the loop so that -formants may stand before or after -engine=finest.
    if (options.keepVoice && !options.finestEngine)
        return "-formants keeps the voice with -engine=finest only";
    if (options.songs.empty())
        return "no song given";
    if (!folderGiven)
        return "no output folder given (-o FOLDER)";
    // Compares values, not whether the switches were given, so -pitch=0 or -tempo=100 passes.
    if (options.remembered && (options.pitchSemitones != 0 || options.tempoPercent != 100))
        return "--remembered renders each song with its own remembered values: no -pitch= or -tempo= with it";
    return {};
}

std::string outputFolderProblem(const std::string& folder)
{
    const std::string quoted = inQuotes(folder);
    std::string path = folder;
    // With a trailing slash, stat on a plain file fails with ENOTDIR; without it, the file is
    // found and reported as not a folder. The root "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::string() : "the output folder " + quoted + " is not a folder";
    // Saved at once, since later calls may overwrite errno. Only ENOENT and ENOTDIR mean that some
    // part of the path is absent or no folder; other errors, such as a denied permission, are told
    // in the system's words.
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
        return "the output folder " + quoted + ": " + systemErrorText(error);
    // The deepest folder on the way that is there, and the one below it
    // that is not.
    std::string missing = path;
    // Climbs one level at a time. For "/a/b/c" with only "/a" there, missing goes from "/a/b/c" to
    // "/a/b", and the loop stops because "/a" is a folder. A relative path ends at its first part,
    // which has no slash left.
    for (;;) {
        const size_t slash = missing.rfind('/');
        if (slash == std::string::npos)
            break;
        const std::string parent = slash == 0 ? std::string("/") : missing.substr(0, slash);
        if (stat(parent.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return "the output folder " + quoted + " does not exist: " + inQuotes(parent) + " is not a folder";
            break;
        }
        missing = parent;
    }
    std::string problem = "the output folder " + quoted + " does not exist";
    // Names the missing part only when it lies above the requested folder; otherwise the message
    // would give the same path twice.
    if (missing != path)
        problem += ": " + inQuotes(missing) + " is missing";
    return problem;
}

const char* renderUsage()
{
    return "  cantorelle render SONG... -o FOLDER [-pitch=N] [-cents=C] [-tempo=P] [-engine=quick|finest]\n"
           "                    [-formants] [-format=wav|mp3] [-j N] [-name=PATTERN] [-force]\n"
           "  cantorelle render --remembered SONG... -o FOLDER [-format=wav|mp3] [-j N] [-name=PATTERN] [-force]\n"
           "      transpose and re-time songs and save them into FOLDER, as the window saves them:\n"
           "      -pitch= semitones (-12..12, default 0), -cents= a fine tuning on top (-50..50),\n"
           "      -engine= quick (default) or finest (slower render), -formants keeps the voice's\n"
           "      character (with finest), -tempo= percent of the song's tempo\n"
           "      (50..200, default 100), -format= mp3 (default, tagged) or wav, -j songs at a time\n"
           "      (default: one per core), -force replaces existing files. Files are named\n"
           "      \"NAME (+2, 120 %).mp3\", or by -name= with {name} {pitch} {tempo} {change}\n"
           "      ({{ and }} for braces), e.g. -name='{name} in {pitch}'. --remembered renders each\n"
           "      song in the key and tempo it was last practised in the window.\n";
}
