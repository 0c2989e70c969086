// The switch of the recording input to the microphone and its restore at
// exit, against a fake mixer with named lines.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/InputMixer.h"

namespace {

// The defaults let a test write only what matters: {"Mic"} is off and readable, {"Aux", true,
// false} is on but cannot be read.
struct FakeLine {
    std::string name;
    bool enabled = false;
    bool readable = true;  // false: the line's switch cannot be read
};

// Lines held by the test; the mixer works on them through a pointer so
// that the test can look at them after installing the mixer.
class FakeMixer final : public InputMixer {
public:
    // The vector is neither copied nor owned, so it must outlive the mixer. The fixture uninstalls
    // the mixer in TearDown, while lines_ still exists.
    explicit FakeMixer(std::vector<FakeLine>* lines) : lines_(lines) {}
    // A name's position here is the line number the other two methods take, so the order must stay
    // that of the vector.
    std::vector<std::string> lineNames() const override
    {
        std::vector<std::string> names;
        for (const FakeLine& line : *lines_)
            names.push_back(line.name);
        return names;
    }
    std::optional<bool> getEnable(size_t line) override
    {
        if (!(*lines_)[line].readable)
            return std::nullopt;
        return (*lines_)[line].enabled;
    }
    // Works on an unreadable line too, so a test notices when a line that should be left alone is
    // switched.
    bool putEnable(size_t line, bool enabled) override
    {
        (*lines_)[line].enabled = enabled;
        return true;
    }

private:
    std::vector<FakeLine>* lines_;
};

struct Shown {
    std::string text, caption;
};

class InputMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAppState();
        // The handler captures the fixture, so it must not outlive it: TearDown puts the previous
        // handler back.
        previousHandler_ = setMessageHandler(
            [this](const std::string& text, const std::string& caption) { shown_.push_back({text, caption}); });
    }
    void TearDown() override
    {
        installInputMixer(nullptr);
        // Drops the reference a test took with gst_object_ref_sink, while the field still holds
        // the pointer.
        if (appState.captureFilter)
            gst_object_unref(appState.captureFilter);
        resetAppState();
        setMessageHandler(previousHandler_);
    }
    void useLines(std::vector<FakeLine> lines)
    {
        // The member's address stays the same, so a mixer installed earlier sees the new lines too
        // until the next statement replaces it.
        lines_ = std::move(lines);
        installInputMixer(std::make_unique<FakeMixer>(&lines_));
    }
    // Keyed by name, so the order of the lines does not matter. Two lines of the same name would
    // collapse into one entry, so a test needs distinct names.
    std::map<std::string, bool> enabledByName() const
    {
        std::map<std::string, bool> result;
        for (const FakeLine& line : lines_)
            result[line.name] = line.enabled;
        return result;
    }

    std::vector<FakeLine> lines_;
    std::vector<Shown> shown_;
    MessageHandler previousHandler_;
};

struct SelectionCase {
    const char* what;
    std::vector<FakeLine> before;
    std::string lineName;
    std::map<std::string, bool> after;
    std::string savedInputLine;
};

TEST_F(InputMixerTest, SelectsLinesByTheirFirstThreeLettersAndRemembersTheLastEnabledOne)
{
    const std::vector<SelectionCase> cases = {
        {"every line beginning with mic, in any case, is enabled; Line In is not",
         {{"Microphone"}, {"Mic Volume"}, {"MIC"}, {"Line In", true}},
         "mic",
         {{"Microphone", true}, {"Mic Volume", true}, {"MIC", true}, {"Line In", false}},
         "Line In"},
        {"of two lines enabled before, the later one is remembered",
         {{"CD", true}, {"Line In", true}, {"Mic"}},
         "mic",
         {{"CD", false}, {"Line In", false}, {"Mic", true}},
         "Line In"},
        {"an enabled microphone line is remembered and stays enabled",
         {{"Line In"}, {"Mic", true}},
         "mic",
         {{"Line In", false}, {"Mic", true}},
         "Mic"},
        {"no line enabled before leaves nothing remembered",
         {{"Line In"}, {"CD"}, {"Mic"}},
         "mic",
         {{"Line In", false}, {"CD", false}, {"Mic", true}},
         ""},
        {"only the first three letters of the wanted name count",
         {{"Line In"}, {"LINE Boost"}, {"Mic", true}},
         "Line 2",
         {{"Line In", true}, {"LINE Boost", true}, {"Mic", false}},
         "Mic"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The third case leaves "Mic" saved and the fourth expects nothing saved. Clearing keeps
        // the cases independent of each other.
        appState.savedInputLine.clear();
        useLines(c.before);
        EXPECT_EQ(selectInputLine(c.lineName), 0);
        EXPECT_EQ(enabledByName(), c.after);
        EXPECT_EQ(appState.savedInputLine, c.savedInputLine);
    }
    EXPECT_TRUE(shown_.empty());
}

TEST_F(InputMixerTest, ExitRestoresTheLineSelectedBeforeStartUp)
{
    // "line boost" is off here yet on after the restore, because the restore goes by the first
    // three letters and not by each line's earlier state.
    useLines({{"Mic"}, {"Line In", true}, {"line boost"}, {"CD"}});
    ASSERT_EQ(selectInputLine("mic"), 0);
    // Set by hand, since restoreInputLine acts only with this flag;
    // ExitWithoutASwitchAtStartUpTouchesNothing covers the case without it.
    appState.inputLineSwitched = true;
    ASSERT_EQ(appState.savedInputLine, "Line In");

    // The saved "Line In" is cut to "Lin": every line beginning with lin in
    // any case comes back, and the microphone goes off.
    restoreInputLine();
    EXPECT_EQ(enabledByName(), (std::map<std::string, bool>{
                                   {"Mic", false}, {"Line In", true}, {"line boost", true}, {"CD", false}}));
}

TEST_F(InputMixerTest, ExitWithNothingSavedLeavesEveryLineDisabled)
{
    useLines({{"Mic"}, {"Line In"}});
    ASSERT_EQ(selectInputLine("mic"), 0);
    appState.inputLineSwitched = true;
    ASSERT_TRUE(appState.savedInputLine.empty());

    restoreInputLine();
    EXPECT_EQ(enabledByName(), (std::map<std::string, bool>{{"Mic", false}, {"Line In", false}}));
    // The microphone line met on the way is what the field now remembers.
    EXPECT_EQ(appState.savedInputLine, "Mic");
}

TEST_F(InputMixerTest, ExitWithoutASwitchAtStartUpTouchesNothing)
{
    useLines({{"Mic", true}, {"Line In"}});
    // A saved name alone must not start the restore: without the flag, Mic stays on and Line In
    // off.
    appState.savedInputLine = "Line In";
    restoreInputLine();
    EXPECT_EQ(enabledByName(), (std::map<std::string, bool>{{"Mic", true}, {"Line In", false}}));
}

TEST_F(InputMixerTest, ALineThatCannotBeReadIsReportedAndLeftAlone)
{
    // The unreadable line stands in the middle, so the selection has to go on past it: Line In is
    // still read, remembered and switched off.
    useLines({{"Mic"}, {"Aux", true, false}, {"Line In", true}});
    EXPECT_EQ(selectInputLine("mic"), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Capture filter no mixer");
    EXPECT_EQ(shown_[0].caption, "Aux");
    // Aux still being on shows that it was not written; any other line not beginning with "mic"
    // ends up off, as Line In does.
    EXPECT_EQ(enabledByName(), (std::map<std::string, bool>{{"Mic", true}, {"Aux", true}, {"Line In", false}}));
    EXPECT_EQ(appState.savedInputLine, "Line In");
}

TEST_F(InputMixerTest, WithoutMixerOrCaptureDeviceNothingHappensQuietly)
{
    installInputMixer(nullptr);
    appState.savedInputLine = "Line In";
    EXPECT_EQ(selectInputLine("mic"), 0);
    EXPECT_EQ(appState.savedInputLine, "Line In");
    EXPECT_TRUE(shown_.empty());
}

TEST_F(InputMixerTest, TheCaptureElementIsAskedForFourBuffersOf1024Bytes)
{
    gst_init(nullptr, nullptr);
    GstElement* capture = gst_element_factory_make("pulsesrc", "myaudiorec");
    // Skipping here leaves captureFilter unset, so TearDown has nothing to release.
    if (!capture)
        GTEST_SKIP() << "no pulsesrc element here";
    // Turns the floating reference into one the field owns, which TearDown releases.
    appState.captureFilter = GST_ELEMENT(gst_object_ref_sink(capture));
    useLines({{"Mic"}});
    EXPECT_EQ(selectInputLine("mic"), 0);

    // 1024 bytes of 16-bit stereo at 44.1 kHz are 256 frames, 5804 us.
    gint64 bufferTime = 0, latencyTime = 0;
    // Both properties are 64-bit, and g_object_get writes through untyped pointers, so narrower
    // variables would be overrun.
    g_object_get(appState.captureFilter, "buffer-time", &bufferTime, "latency-time", &latencyTime, nullptr);
    // 256 / 44100 s is 5804.99 us, cut off and not rounded.
    EXPECT_EQ(latencyTime, 5804);
    // Four times the cut value, 23216 us; worked out from 1024 frames at once it would be 23219.
    EXPECT_EQ(bufferTime, 4 * 5804);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(InputMixerTest, ACaptureElementWithoutBufferSettingsIsReportedWithTheLastLineName)
{
    gst_init(nullptr, nullptr);
    // Unlike pulsesrc, audiotestsrc has neither a buffer-time nor a latency-time property, so the
    // buffer request cannot be met.
    appState.captureFilter = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("audiotestsrc", "myaudiorec")));
    useLines({{"Mic"}, {"Line In"}});
    EXPECT_EQ(selectInputLine("mic"), 0);
    // One message for the element, not one per line. Its caption is the last line in the mixer's
    // order, although "mic" was asked for.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Capture filter no buffer negotiated");
    EXPECT_EQ(shown_[0].caption, "Line In");
}

}  // namespace
