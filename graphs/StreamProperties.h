// The program's sound streams named for the sound server.
//
// Desktop volume controls list every stream by the properties its client
// gives: which program plays it (name and icon) and what kind of sound it is.
// Without them a stream shows up under a generic name, and a desktop that
// lowers music for a call or ducks event sounds cannot tell the song from the
// approach sound. Only the sound server's sink (pulsesink, also in front of
// PipeWire) has a "stream-properties" property; the hook below finds it
// wherever a pipeline's audio sink creates it, however deep inside bins such
// as autoaudiosink or playbin, and gives it the program's properties. Other
// outputs (ALSA, a test's fakesink) are left alone.
//
// Threads: nameSoundStreams on any thread that owns the pipeline; the hook
// itself runs on whatever thread adds the sink (a state change of the
// pipeline), touches only the new element and needs no lock.
#pragma once

#include <gst/gst.h>

// The program's id on the desktop: the name of its desktop entry and of its
// software-centre metadata, given to the sound server as application.id.
inline constexpr const char* kApplicationId = "org.cantorelle.Cantorelle";
inline constexpr const char* kApplicationName = "Cantorelle";
// The icon's name in the desktop's icon theme.
inline constexpr const char* kApplicationIconName = "cantorelle";

// What a pipeline plays, as the sound server's media.role.
enum class StreamRole {
    Music,  // the song
    Event,  // a short sound of the program's own, such as the approach sound
};

// The role's name for the sound server: "music" or "event".
const char* streamRoleName(StreamRole role);

// Makes every sound-server sink in `pipeline` (a GstBin), already there or
// added later at any depth, carry the program's name, icon and id and
// `role`. Calling it again on the same pipeline changes nothing: the first
// role stays, so a long-lived pipeline may be hooked at each build.
void nameSoundStreams(GstElement* pipeline, StreamRole role);
