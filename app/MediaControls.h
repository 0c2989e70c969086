// The desktop's media controls: an MPRIS 2 player on the session bus (bus
// name org.mpris.MediaPlayer2.cantorelle, object /org/mpris/MediaPlayer2),
// so that media keys, the desktop's media widget and playerctl play, pause,
// stop and seek the loaded song, show its name and length, and raise or
// close the window. Each call from the bus becomes the window's own command
// (Play and Pause are the pause key's pause and play on in place, Stop is
// the play button's stop and rewind), so the clock and the slider follow
// what the bus did; what the bus sees changes is announced with
// PropertiesChanged (and Seeked for a jump of place).
//
// Threads: user-interface thread only (Qt delivers the bus's calls there).
#pragma once

class QObject;

// Offers the player on the session bus for as long as `owner` lives; nothing
// when there is no session bus. When another program holds the bus name,
// takes "org.mpris.MediaPlayer2.cantorelle.instance<pid>" instead.
void startMediaControls(QObject* owner);
