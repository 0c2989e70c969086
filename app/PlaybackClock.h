// The playback clock and seeking: every 30 ms while a song plays, the clock
// shows the time left, moves the position slider's thumb, shows the timed
// lyric line whose time has come, takes the song
// back to the practice loop's start when it reached the loop's end, and ends
// playback at the end of the track; the slider's value turns into a seek.
//
// Threads: user-interface thread only (the 30 ms timer runs there, also
// inside dialogs and message boxes).
#pragma once

// The 30 ms timer's work.
void clockTick();

// Moves the playing track to the place the position slider's value stands for.
void seekToSlider();
