// The clock right of the position slider and the text line under the title
// band, drawn straight into the window surface (skin/Skin.h).
//
// Threads: user-interface thread only.
#pragma once

#include <QFontMetrics>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Shows `seconds` as " m:ss  " centred at the clock position.
void drawClock(int32_t seconds);

// What the clock shows while the song is stopped: the time left from where
// the position slider's thumb stands (the whole song with the thumb at its
// start), so that moving the thumb shows where playback will start.
int32_t clockSecondsAtThumb();

// Shows `text` (UTF-8) on the text line panel, centred. A text too long for
// the panel shows in pages that fit it, each marked with an ellipsis where
// the text goes on, turned in turn so that all of it can be read: every
// 2.5 s, or, for a text that shows for `lasts` (a timed lyric line until
// the next line's time), at the pace that shows each page once in that time
// (textLinePageTime).
void showTextLine(const std::string& text, std::chrono::milliseconds lasts = {});

// How long each of `pages` pages of a text shows: 2.5 s; for a text that
// shows for `lasts` (above 0), that time shared among its pages, but never
// less than a second a page, nor more than 2.5 s.
std::chrono::milliseconds textLinePageTime(size_t pages, std::chrono::milliseconds lasts);

// How many pages the text line's text shows in now, and how long each shows.
size_t textLinePageCount();
std::chrono::milliseconds textLinePageTimeNow();

// The text the text line shows (whole, whichever of its pages is up).
const std::string& textLineShown();

// The text the text line shows at the next repaint of the face: the status
// text before a song is loaded and while an MP3 save compresses, else the
// lyric line shown, else the song's name.
std::string textLineTextNow();

// `watcher` is called after every drawing of the text line (a new lyric
// line, the song's name, a status text, a repaint of the face), so that the
// lyrics view can follow what the window shows; an empty function stops it.
void watchTextLine(std::function<void()> watcher);

// The pages a text shows in on a line `width` pixels wide: the text itself
// when it fits; else parts that fit with their ellipses, broken between words
// where a part has a space, which together hold the whole text.
std::vector<QString> textLinePages(const QString& text, const QFontMetrics& metrics, int width);

// Shows the text line's next page now (the page timer's step).
void turnTextLinePage();

// The loaded song's state, shown at the right of the title band:
// "+3 st · 80 % · 96 BPM" (transposition, tempo in percent of the song's own,
// the tempo it now plays at), or for a song whose tempo could not be
// measured "+3 st · no steady beat", and "+3 st · 80 % · no beat" once it was
// re-timed by percent; "" while no song is loaded. Cents follow the
// semitones ("+3 st +20 ct", or "+20 ct" alone); the finest engine adds
// "fine" ("fine · voice" when it keeps the voice); a song measured 5 cents
// or more away from A = 440 Hz adds its tuning ("tuned +30 ct").
std::string songStateText();

// The song's state while its tempo is measured (the song plays while it
// still decodes), after its transposition.
inline constexpr const char* kTextMeasuringTempo = "measuring the tempo\u2026";

// The parts of it: the transposition ("+3 st +20 ct", "0 st", "-20 ct")
// and the song's tuning ("tuned -12 ct"; "" when not known or under
// kShownTuningCents away from A = 440 Hz).
std::string transpositionText(int32_t semitones, int32_t cents);
inline constexpr float kShownTuningCents = 5.0f;
std::string tuningText(bool known, float cents);

// Draws songStateText() into the title band (after a load or a change).
void drawSongState();

// The progress of work beside the window (the render of a change): a thin
// line under the song's state, `fraction` (0..1) of its width filled; below
// 0 the line goes.
void drawChangeProgress(double fraction);
double changeProgressShown();  // what the line shows now (below 0: none)

// The clock's text for `seconds`: " m:ss  " (one space before, two after,
// so that a shorter text covers a longer one drawn before it); no hours.
std::string clockText(int32_t seconds);
