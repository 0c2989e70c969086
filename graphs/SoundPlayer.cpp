#include "graphs/SoundPlayer.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "graphs/StreamProperties.h"

namespace {

// playbin's "flags": audio only, so that a file with pictures opens no window.
constexpr guint kPlayAudioOnly = 0x2;

// A sound may outlast its own length by this much before its pipeline is
// torn down anyway (a stalled output must not keep it for ever).
constexpr GstClockTime kGraceAfterEnd = 10 * GST_SECOND;
// Until the length is known.
constexpr GstClockTime kLongestUnknownSound = 10 * 60 * GST_SECOND;
constexpr GstClockTime kBusPollInterval = 100 * GST_MSECOND;

// The sounds playing now, by their buses (one reference each), so that
// stopSounds can wake their threads. Allocated once and never destroyed:
// a sound thread may outlive static destruction at process exit.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GstBus*> buses;
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

bool isPlayableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs on the sound's own thread: waits for the end, then releases the
// pipeline (taking over the caller's reference) and unregisters its bus.
void watchSound(GstElement* pipeline, GstBus* bus)
{
    const gint64 started = g_get_monotonic_time();  // microseconds
    GstClockTime limit = kLongestUnknownSound;
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, kBusPollInterval,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION));
        if (message) {
            gst_message_unref(message);  // end of stream, error or stopSounds
            break;
        }
        gint64 length = 0;
        if (limit == kLongestUnknownSound && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length)
            && length > 0)
            limit = static_cast<GstClockTime>(length) + kGraceAfterEnd;
        if (static_cast<GstClockTime>(g_get_monotonic_time() - started) * GST_USECOND >= limit)
            break;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    Registry& sounds = registry();
    {
        std::lock_guard<std::mutex> lock(sounds.mutex);
        sounds.buses.erase(std::find(sounds.buses.begin(), sounds.buses.end(), bus));
    }
    gst_object_unref(bus);
    sounds.changed.notify_all();
}

}  // namespace

void playSoundAsync(const std::string& path)
{
    if (!isPlayableFile(path) || !gst_init_check(nullptr, nullptr, nullptr))
        return;
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri)
        return;
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) {
        g_free(uri);
        return;
    }
    g_object_set(pipeline, "uri", uri, "flags", kPlayAudioOnly, nullptr);
    nameSoundStreams(pipeline, StreamRole::Event);
    g_free(uri);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    Registry& sounds = registry();
    {
        std::lock_guard<std::mutex> lock(sounds.mutex);
        sounds.buses.push_back(bus);
    }
    std::thread(watchSound, pipeline, bus).detach();
}

bool stopSounds(std::chrono::milliseconds timeout)
{
    Registry& sounds = registry();
    std::unique_lock<std::mutex> lock(sounds.mutex);
    for (GstBus* bus : sounds.buses) {
        GstStructure* request = gst_structure_new_empty("cantorelle-stop-sound");
        gst_bus_post(bus, gst_message_new_application(nullptr, request));
    }
    return sounds.changed.wait_for(lock, timeout, [&] { return sounds.buses.empty(); });
}

int soundsPlaying()
{
    Registry& sounds = registry();
    std::lock_guard<std::mutex> lock(sounds.mutex);
    return static_cast<int>(sounds.buses.size());
}
