// The stretch command's argument vector: switches, clamps, the BPM step's
// tempo rule, the fixed texts and how stretchMessages is kept.
#include <gtest/gtest.h>

#include <vector>

#include <SoundTouch.h>

#include "stretch/StretchCommand.h"
#include "stretch/StretchTexts.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks how soundstretch argument vectors turn into parameters or failure texts, and what a run
// leaves in the shared message and BPM state. Two tables drive the first half: one row per
// argument vector for the parser, then one per wanted and input BPM for the tempo rule. The second
// half calls the full command through a helper and reads the globals stretchMessages and sourceBpm
// afterwards. A later run can overwrite those globals, so a test inspects them right after the run
// it means.
enum class Raised { Nothing, IntroductionAndUsage, Licence, IllegalParameter };

// A row of the parser table. The unset defaults are expectations too: a field left at zero asserts
// that the parser leaves that parameter at zero, so a row names only what its switches change.
struct SwitchCase {
    const char* name;
    // Holds bare pointers, which is sound here because the rows use string literals; text built at
    // run time would have to outlive the table.
    std::vector<const char*> arguments;  // after "soundstretch"
    Raised raised = Raised::Nothing;
    const char* quoted = "";  // the switch an illegal-parameter text quotes
    float tempo = 0, pitch = 0, rate = 0;
    int quick = 0, noAntiAlias = 0, bpmRequested = 0;
    float wantedBpm = 0;
    bool hasOutput = true;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SwitchCase; without it a failing row prints as raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

SwitchCase ok(const char* name, std::vector<const char*> switches)
{
    SwitchCase c{name, {"in.wav", "out.wav"}};
    c.arguments.insert(c.arguments.end(), switches.begin(), switches.end());
    return c;
}

// A valid switch stands before the bad one, so the row also shows that the error quotes the
// offending switch and not simply the first.
SwitchCase illegal(const char* name, const char* quotedSwitch)
{
    SwitchCase c = ok(name, {"-pitch=2", quotedSwitch});
    c.raised = Raised::IllegalParameter;
    c.quoted = quotedSwitch;
    return c;
}

std::vector<SwitchCase> switchCases()
{
    std::vector<SwitchCase> cases;
    // The row comes in by value, is edited and then stored, so each lambda states only how its row
    // differs from the defaults.
    auto add = [&](SwitchCase c, auto&& edit) {
        edit(c);
        cases.push_back(c);
    };
    add(ok("TempoAboveRangeClampsTo5000", {"-tempo=10000"}), [](SwitchCase& c) { c.tempo = 5000; });
    add(ok("PitchBelowRangeClampsToMinus60", {"-pitch=-100"}), [](SwitchCase& c) { c.pitch = -60; });
    add(ok("RateBelowRangeClampsToMinus95", {"-rate=-99"}), [](SwitchCase& c) { c.rate = -95; });
    add(ok("UpperCaseSwitchActsLikeLowerCase", {"-TEMPO=20"}), [](SwitchCase& c) { c.tempo = 20; });
    add(ok("OnlyTheFirstLetterCounts", {"-t=20", "-pItch=3.5"}), [](SwitchCase& c) { c.tempo = 20, c.pitch = 3.5f; });
    add(ok("LaterSwitchOverridesEarlier", {"-tempo=10", "-tempo=-20"}), [](SwitchCase& c) { c.tempo = -20; });
    add(ok("ValueIsTheLongestNumberAtTheStart", {"-rate=12.5abc", "-pitch=+3"}),
        [](SwitchCase& c) { c.rate = 12.5f, c.pitch = 3; });
    // The earlier 20 matters: a result of 0 shows that the unreadable value overwrote it, where
    // ignoring the switch would have left 20.
    add(ok("ValueWithoutNumberIsZero", {"-tempo=20", "-tempo=abc"}), [](SwitchCase& c) { c.tempo = 0; });
    add(ok("NotANumberIsZero", {"-tempo=nan"}), [](SwitchCase& c) { c.tempo = 0; });
    // 1e999 is beyond the range of a double, so this covers overflow while reading the number as
    // well as the clamp at 5000.
    add(ok("HugeValueClampsToTheTop", {"-rate=1e999"}), [](SwitchCase& c) { c.rate = 5000; });
    add(ok("QuickIgnoresItsValue", {"-quick=0"}), [](SwitchCase& c) { c.quick = 1; });
    add(ok("NaaSkipsAntiAliasFilter", {"-NAA"}), [](SwitchCase& c) { c.noAntiAlias = 1; });
    add(ok("BpmWithoutValueOnlyMeasures", {"-bpm"}), [](SwitchCase& c) { c.bpmRequested = 1; });
    add(ok("BpmWithTextValueOnlyMeasures", {"-bpm=abc"}), [](SwitchCase& c) { c.bpmRequested = 1; });
    add(ok("BpmWithValueSetsTheWantedBpm", {"-bpm=120"}), [](SwitchCase& c) { c.bpmRequested = 1, c.wantedBpm = 120; });
    // The wanted BPM is expected back at its default 0, so the later switch cancels the 120 and
    // leaves only the measuring request.
    add(ok("DetectSwitchMeasures", {"-bpm=120", "-detect"}), [](SwitchCase& c) { c.bpmRequested = 1; });
    add(illegal("SwitchWithoutEqualsIsIllegal", "-tempo"), [](SwitchCase&) {});
    add(illegal("SwitchWithoutDashIsIllegal", "tempo=5"), [](SwitchCase&) {});
    add(illegal("UnknownLetterIsIllegal", "-x=1"), [](SwitchCase&) {});
    add(illegal("LoneDashIsIllegal", "-"), [](SwitchCase&) {});
    add(illegal("EmptySwitchIsIllegal", ""), [](SwitchCase&) {});
    add(ok("LicenceSwitchAnywhere", {"-tempo=5", "-license"}), [](SwitchCase& c) { c.raised = Raised::Licence; });
    add(SwitchCase{"TwoArgumentsGiveIntroductionAndUsage", {"in.wav"}, Raised::IntroductionAndUsage},
        [](SwitchCase&) {});
    add(SwitchCase{"NoArgumentsGiveIntroductionAndUsage", {}, Raised::IntroductionAndUsage}, [](SwitchCase&) {});
    // With the program name this is a vector of two, as in the in.wav row above, yet the licence
    // switch wins over the introduction.
    add(SwitchCase{"TwoArgumentsWithLicenceGiveTheLicence", {"-License"}, Raised::Licence}, [](SwitchCase&) {});
    // The dash in second place marks a switch instead of an output path, and parsing starts there:
    // -bpm itself must still count, not only -t=5.
    add(SwitchCase{"SecondArgumentSwitchMeansNoOutput", {"in.wav", "-bpm", "-t=5"}}, [](SwitchCase& c) {
        c.hasOutput = false, c.bpmRequested = 1, c.tempo = 5;
    });
    return cases;
}

class SwitchParsing : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchParsing, GivesTheParametersOrTheFailureText)
{
    const SwitchCase& c = GetParam();
    std::vector<const char*> vector{"soundstretch"};
    vector.insert(vector.end(), c.arguments.begin(), c.arguments.end());

    // Stays empty for rows that should parse; that emptiness selects the branch below.
    std::string expectedFailure;
    if (c.raised == Raised::IntroductionAndUsage)
        expectedFailure = std::string(stretchtext::introduction) + std::string(stretchtext::usage);
    else if (c.raised == Raised::Licence)
        expectedFailure = std::string(stretchtext::licence);
    else if (c.raised == Raised::IllegalParameter)
        expectedFailure = "ERROR : Illegal parameter \"" + std::string(c.quoted) + "\".\n\n" +
                          std::string(stretchtext::usage);

    if (!expectedFailure.empty()) {
        try {
            parseStretchParams(static_cast<int>(vector.size()), vector.data());
            FAIL() << "parsed";
        } catch (const StretchError& error) {
            // The exception carries the bare text; the newline that the command tests expect at
            // the end is not part of it.
            EXPECT_EQ(std::string(error.what()), expectedFailure);
        }
        return;
    }
    const StretchParams p = parseStretchParams(static_cast<int>(vector.size()), vector.data());
    EXPECT_EQ(p.inputPath, "in.wav");
    EXPECT_EQ(p.outputPath.has_value(), c.hasOutput);
    EXPECT_EQ(p.outputPath.value_or(""), c.hasOutput ? "out.wav" : "");
    EXPECT_FLOAT_EQ(p.tempoChange, c.tempo);
    EXPECT_FLOAT_EQ(p.pitchChange, c.pitch);
    EXPECT_FLOAT_EQ(p.rateChange, c.rate);
    EXPECT_EQ(p.quickSeek, c.quick);
    EXPECT_EQ(p.skipAntiAlias, c.noAntiAlias);
    EXPECT_EQ(p.bpmRequested, c.bpmRequested);
    EXPECT_FLOAT_EQ(p.wantedBpm, c.wantedBpm);
}

// The names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Vectors, SwitchParsing, testing::ValuesIn(switchCases()),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The BPM step's tempo rule: the input's BPM against the wanted one.
struct BpmCase {
    const char* name;
    std::vector<const char*> switches;
    float inputBpm;
    float expectedTempo;
};

void PrintTo(const BpmCase& c, std::ostream* os) { *os << c.name; }

class BpmStep : public testing::TestWithParam<BpmCase> {};

// The tempo is the percentage that takes the input BPM to the wanted one: 120 wanted over 100
// gives (120 / 100 - 1) x 100 = 20, and 2 over 100 gives -98. At 0.001 the formula yields -99.999,
// which the floor lifts to -99.
TEST_P(BpmStep, SetsTheTempoThatMeetsTheWantedBpm)
{
    const BpmCase& c = GetParam();
    std::vector<const char*> vector{"soundstretch", "in.wav", "out.wav"};
    vector.insert(vector.end(), c.switches.begin(), c.switches.end());
    StretchParams p = parseStretchParams(static_cast<int>(vector.size()), vector.data());
    // Edits p in place, so an input BPM of 0 or no wanted BPM must leave the parsed tempo
    // standing.
    applyWantedBpm(p, c.inputBpm);
    EXPECT_NEAR(p.tempoChange, c.expectedTempo, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, BpmStep,
    testing::Values(BpmCase{"WantedBpmReplacesAnEarlierTempo", {"-tempo=-50", "-bpm=120"}, 100, 20},
                    BpmCase{"UnknownInputBpmChangesNothing", {"-tempo=-50", "-bpm=120"}, 0, -50},
                    BpmCase{"NoWantedBpmChangesNothing", {"-tempo=7", "-bpm=abc"}, 100, 7},
                    BpmCase{"BpmTempoIsNotClampedToTheSwitchRange", {"-bpm=2"}, 100, -98},
                    // A near-zero tempo would stall the library; an unbounded one breaks it.
                    BpmCase{"BpmTempoStaysAboveMinus99", {"-bpm=0.001"}, 100, -99},
                    BpmCase{"InfiniteWantedBpmStopsAtTheTop", {"-bpm=inf"}, 100, 5000}),
    [](const testing::TestParamInfo<BpmCase>& info) { return std::string(info.param.name); });

// The other tests compare against these same constants and would follow an accidental edit; the
// literal lengths here would not.
TEST(StretchTexts, UsageAndIntroductionHaveTheirFixedLengths)
{
    EXPECT_EQ(stretchtext::usage.size(), 618u);
    EXPECT_EQ(stretchtext::introduction.size(), 140u);
    EXPECT_EQ(stretchtext::usage.substr(0, 8), "Usage :\n");
    EXPECT_EQ(stretchtext::usage.back(), '\n');
}

// Runs that fail before reading any file: the messages and sourceBpm.
std::string run(std::vector<const char*> arguments, uint8_t measureBpm = 1, float knownBpm = 0)
{
    arguments.insert(arguments.begin(), "soundstretch");
    // The successful runs below pass through here as well, so -1 does not tell failure from
    // success; the failure text does.
    EXPECT_EQ(runStretchCommand(static_cast<int>(arguments.size()), arguments.data(), measureBpm, knownBpm), -1);
    return std::string(stretchFailureText());
}

TEST(StretchMessages, StartWithTheVersionLineAndEndWithTheFailure)
{
    const std::string failure = run({"in.wav"});
    const std::string versionLine = "version string=" + std::string(soundtouch::SoundTouch::getVersionString()) + "\n";
    EXPECT_EQ(stretchMessages.substr(0, versionLine.size()), versionLine);
    EXPECT_EQ(failure, std::string(stretchtext::introduction) + std::string(stretchtext::usage) + "\n");
    // Equal sizes show that nothing stands between the version line and the failure.
    EXPECT_EQ(stretchMessages.size(), versionLine.size() + failure.size());
}

TEST(StretchMessages, LicenceNoticeFitsUncut)
{
    EXPECT_EQ(run({"-l"}), std::string(stretchtext::licence) + "\n");
}

TEST(StretchMessages, OverLongTextKeepsItsStartAndShowsTheCut)
{
    // A named string, because the run gets only a pointer into it.
    const std::string longSwitch = "-x" + std::string(2000, 'y');
    run({"in.wav", "out.wav", longSwitch.c_str()});
    // Asserted, not merely expected: the substr below would throw if the text were shorter than
    // four characters.
    ASSERT_EQ(stretchMessages.size(), kStretchMessagesCapacity);
    EXPECT_EQ(stretchMessages.substr(stretchMessages.size() - 4), "...\n");
    EXPECT_EQ(std::string(stretchFailureText()).substr(0, 30), "ERROR : Illegal parameter \"-xy");
}

TEST(StretchMessages, SuccessfulRunLeavesOnlyTheVersionLine)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440, 0.1, 8000, 1));
    // The temporary path strings live until the whole statement ends, so their pointers stay valid
    // throughout the run.
    EXPECT_EQ(run({folder.file("in.wav").c_str(), folder.file("out.wav").c_str()}), "");
    EXPECT_EQ(stretchMessages.find("version string="), 0u);
}

TEST(SourceBpm, RunsWithoutBpmStepLeaveItAlone)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440, 0.1, 8000, 1));
    // 42 is a marker that neither run would produce; the second run offers 99 as the known BPM,
    // which would show if the step were reached.
    sourceBpm = 42;
    run({folder.file("in.wav").c_str(), folder.file("out.wav").c_str(), "-tempo=5"});
    EXPECT_EQ(sourceBpm, 42);
    // Fails opening the input, before the BPM step.
    EXPECT_NE(run({folder.file("absent.wav").c_str(), "-bpm"}, 0, 99), "");
    EXPECT_EQ(sourceBpm, 42);
}

TEST(SourceBpm, KnownBpmIsTakenWhenNotMeasuring)
{
    TempFolder folder;
    writeWav16(folder.file("in.wav"), makeTone(440, 0.1, 8000, 1));
    EXPECT_EQ(run({folder.file("in.wav").c_str(), "-bpm=120"}, 0, 100), "");
    EXPECT_EQ(sourceBpm, 100);
    // A known BPM of 0 still replaces the 100 left by the run before, and the run succeeds
    // although no tempo can be derived from it.
    EXPECT_EQ(run({folder.file("in.wav").c_str(), "-bpm=120"}, 0, 0), "");
    EXPECT_EQ(sourceBpm, 0);
}

}  // namespace
