// What the window and the desktop call the loaded song: its title and
// artist from its tags, its file name only when the tags give no title.
// The text line shows "Title — Artist" until the first lyric line; the
// window's title is "Title — Artist – Cantorelle" ("Cantorelle" without a
// song), which task bars and window lists show; the media controls hand the
// title, artist and album on as they are.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

// "Title — Artist", "Title" without an artist, `fileName` without a title.
std::string shownSongName(const std::string& title, const std::string& artist, const std::string& fileName);

// The window's title for a song shown as `shownName`; "Cantorelle" for "".
std::string windowTitleFor(const std::string& shownName);

// Reads the names of the song at appState.songPath from its tags into
// appState (songTitle, songArtist, songAlbum, songShownName).
void takeSongNames();

// Gives the main window the title of the song loaded now (or none).
void showSongTitle();
