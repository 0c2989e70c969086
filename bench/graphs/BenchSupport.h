// Pieces the graph benchmarks share: running a launch-line pipeline to its
// end, and a scratch folder on disk holding a synthesized 4-minute song.
#pragma once

#include <gst/gst.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a gst-launch style pipeline to end of stream (at most ten minutes);
// throws when it cannot be made or ends with an error.
inline void runPipeline(const std::string& description)
{
    GError* rawError = nullptr;
    ElementRef pipeline = adoptElement(gst_parse_launch(description.c_str(), &rawError));
    GErrorPtr error(rawError);
    if (!pipeline)
        throw std::runtime_error(error ? error->message : "no pipeline");
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    BusRef bus(gst_element_get_bus(pipeline.get()));
    MessageRef end(gst_bus_timed_pop_filtered(bus.get(), 600 * GST_SECOND,
                                              static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!end || GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS)
        throw std::runtime_error("pipeline failed: " + description);
}

// The song every graph benchmark works on: 4 minutes of stereo pink noise at
// 44.1 kHz (noise keeps every frame busy), 16-bit S16LE before `encoder`.
inline constexpr const char* kSongSource =
    "audiotestsrc wave=pink-noise volume=0.3 samplesperbuffer=4410 num-buffers=2400 ! "
    "audio/x-raw,format=S16LE,rate=44100,channels=2";

// A scratch folder in /var/tmp (on disk, like the program's own temporary
// folder) holding `song`, made by kSongSource ! encoder ! filesink (or the
// same source for another number of minutes); removed with everything in it
// at the end.
struct BenchFolder {
    BenchFolder(const std::string& name, const std::string& songFile, const std::string& encoder, int minutes = 4)
    {
        if (!initGraphLibrary())
            throw std::runtime_error("no GStreamer");
        std::string pattern = "/var/tmp/cantorelle-" + name + "-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        path = pattern + "/";
        song = path + songFile;
        std::string source = kSongSource;
        const std::string buffers = "num-buffers=2400";
        source.replace(source.find(buffers), buffers.size(), "num-buffers=" + std::to_string(minutes * 600));
        runPipeline(source + " ! " + encoder + " ! filesink location=\"" + song + "\"");
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string path;
    std::string song;
};

}  // namespace bench
