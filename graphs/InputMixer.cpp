/*
 * Switches the sound card's recording input to a wanted line and back, through ALSA's simple
 * mixer. A mixer is opened on the first card that offers a capture switch and kept in one
 * installed slot, which selectInputLine works on. Selecting a line notes the enabled one in
 * appState.savedInputLine, and restoreInputLine feeds that name back through the same selection.
 * The mixer must be installed before a selection, or only the capture element's buffer settings
 * are touched.
 */
#include "graphs/InputMixer.h"

#include <alsa/asoundlib.h>
#include <gst/gst.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphMessages.h"

namespace {

// The simple-mixer elements with a capture switch of one opened card.
// Owns the mixer handle; the element pointers belong to it.
class AlsaInputMixer final : public InputMixer {
public:
    AlsaInputMixer(snd_mixer_t* mixer, std::vector<snd_mixer_elem_t*> lines)
        : mixer_(mixer), lines_(std::move(lines)) {}
    // Closing the mixer also frees its elements, so the pointers in lines_ end with it.
    ~AlsaInputMixer() override { snd_mixer_close(mixer_); }
    AlsaInputMixer(const AlsaInputMixer&) = delete;
    AlsaInputMixer& operator=(const AlsaInputMixer&) = delete;

    std::vector<std::string> lineNames() const override
    {
        std::vector<std::string> names;
        for (snd_mixer_elem_t* line : lines_)
            names.emplace_back(snd_mixer_selem_get_name(line));
        return names;
    }

    // A line counts as enabled when any of its channels records.
    std::optional<bool> getEnable(size_t line) override
    {
        if (line >= lines_.size())
            return std::nullopt;
        snd_mixer_handle_events(mixer_);  // pick up switches changed by others
        bool anyRead = false;
        for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
            auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
            // Goes through every channel number ALSA knows and skips those the line lacks. With
            // left off and right on the line counts as enabled; only when no switch could be read
            // is there no answer.
            if (!snd_mixer_selem_has_capture_channel(lines_[line], id))
                continue;
            int value = 0;
            if (snd_mixer_selem_get_capture_switch(lines_[line], id, &value) < 0)
                continue;
            anyRead = true;
            if (value)
                return true;
        }
        if (!anyRead)
            return std::nullopt;
        return false;
    }

    bool putEnable(size_t line, bool enabled) override
    {
        if (line >= lines_.size())
            return false;
        return snd_mixer_selem_set_capture_switch_all(lines_[line], enabled ? 1 : 0) >= 0;
    }

private:
    snd_mixer_t* mixer_;
    std::vector<snd_mixer_elem_t*> lines_;
};

// Opens the simple mixer of one card; none when it has no capture switch.
std::unique_ptr<InputMixer> openCardMixer(int card)
{
    // Until the AlsaInputMixer at the end takes the handle over, each early return after the
    // opening has to close it here.
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return nullptr;
    const std::string device = "hw:" + std::to_string(card);
    if (snd_mixer_attach(mixer, device.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0
        || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    std::vector<snd_mixer_elem_t*> lines;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer); elem; elem = snd_mixer_elem_next(elem)) {
        if (snd_mixer_selem_is_active(elem) && snd_mixer_selem_has_capture_switch(elem))
            lines.push_back(elem);
    }
    if (lines.empty()) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaInputMixer>(mixer, std::move(lines));
}

std::unique_ptr<InputMixer>& installedMixer()
{
    static std::unique_ptr<InputMixer> mixer;
    return mixer;
}

// The first three characters in small letters: the part of a line name that
// selects it.
std::string selectingPrefix(const std::string& name)
{
    // A shorter name is used whole. "Microphone" and "MIC Boost" both give "mic", so both would be
    // selected together.
    std::string prefix = name.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return prefix;
}

// Asks the capture element for small buffers. Its buffer settings must be
// made before the element is linked and brought up, which is why start-up
// selects the line before it builds the capture graph.
void suggestCaptureBuffers(GstElement* capture, const std::string& lastLineName)
{
    GObjectClass* klass = G_OBJECT_GET_CLASS(capture);
    // Both properties are checked before either is set, so the element gets both values or
    // neither.
    if (!g_object_class_find_property(klass, "buffer-time") || !g_object_class_find_property(klass, "latency-time")) {
        showMessage(kMsgNoBufferNegotiation, lastLineName);
        return;
    }
    // The casts matter: g_object_set takes variable arguments and reads each value at the
    // property's 64-bit width. 1024 bytes at 176400 bytes a second give a latency of 5804
    // microseconds, and four of them a buffer of 23216.
    g_object_set(capture, "buffer-time", static_cast<gint64>(kCaptureBufferMicroseconds), "latency-time",
                 static_cast<gint64>(kCaptureLatencyMicroseconds), nullptr);
}

}  // namespace

std::unique_ptr<InputMixer> openAlsaInputMixer()
{
    // ALSA's card walk starts from -1 and sets the number back to -1 after the last card, which
    // ends the loop.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        if (auto mixer = openCardMixer(card))
            return mixer;
    }
    return nullptr;
}

InputMixer* inputMixer()
{
    return installedMixer().get();
}

std::unique_ptr<InputMixer> installInputMixer(std::unique_ptr<InputMixer> mixer)
{
    // Moving out leaves the slot empty, and the old mixer then belongs to the caller: it closes
    // when the returned pointer is dropped.
    std::unique_ptr<InputMixer> previous = std::move(installedMixer());
    installedMixer() = std::move(mixer);
    return previous;
}

int selectInputLine(const std::string& lineName)
{
    // Worked out before the loop, which may rewrite appState.savedInputLine, so a caller's
    // reference to that field would still select the right line.
    const std::string wanted = selectingPrefix(lineName);
    std::string lastLineName;
    if (InputMixer* mixer = inputMixer()) {
        const std::vector<std::string> names = mixer->lineNames();
        for (size_t line = 0; line < names.size(); ++line) {
            lastLineName = names[line];
            const std::optional<bool> enabled = mixer->getEnable(line);
            if (!enabled) {
                showMessage(kMsgNoMixer, names[line]);
                continue;
            }
            // Saving and disabling come before the match, so a wanted line that was already on is
            // saved, switched off and on again. With "Line" on, "Mic" off and "Microphone" asked
            // for, "Line" is saved and disabled and "Mic" enabled. If several lines were on, the
            // last one stays saved.
            if (*enabled) {
                appState.savedInputLine = names[line];
                mixer->putEnable(line, false);
            }
            if (selectingPrefix(names[line]) == wanted)
                mixer->putEnable(line, true);
        }
    }
    // Runs even without a mixer; the caption of a possible message is then empty.
    if (appState.captureFilter)
        suggestCaptureBuffers(appState.captureFilter, lastLineName);
    return 0;
}

void restoreInputLine()
{
    if (!appState.inputLineSwitched)
        return;
    // The case is kept here, since the selection lowers it: "Line In" is passed as "Lin" and
    // compared as "lin". The switched flag is not cleared, so another call would select again.
    const std::string savedPrefix = appState.savedInputLine.substr(0, 3);
    selectInputLine(savedPrefix);
}
