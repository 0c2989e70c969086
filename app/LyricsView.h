// The lyrics view: a window of its own, resizable, for a singer to read the
// lyrics from (on a second screen, full screen with F11). It shows the line
// the main window's text line shows, whole and large, and the next line of
// the song below it; it follows the song as the text line does (the lyric
// following of jobs/LyricsFollow.h moves both). Its keys are the main
// window's: every key press goes through the same key handling and so
// through the command gate (L there closes it again); F11 or a double click
// takes it to full screen and back (Escape back as well). It opens where and
// as large as it was last closed (kept between runs).
//
// Threads: user-interface thread only.
#pragma once

#include <string>

class QWidget;

// The lyrics view command: opens the view, or closes it when it is open.
void toggleLyricsView();

// Closes the view when it is open (the main window closes).
void closeLyricsView();

// The view while it is open, else null.
QWidget* lyricsView();

// What the view shows: the text line's whole text (the lyric line sung now,
// else the song's name or the window's status text), and the song's next
// lyric line ("" when there is none).
struct LyricsViewLines {
    std::string current;
    std::string next;
};
LyricsViewLines lyricsViewLines();
