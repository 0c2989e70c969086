/*
 * Turns a song's tags into the name it is shown by, held in appState, and into the window title.
 */
#include "app/SongTitle.h"

#include <QString>
#include <QWidget>

#include "core/AppState.h"
#include "tags/SavedTags.h"

std::string shownSongName(const std::string& title, const std::string& artist, const std::string& fileName)
{
    // An artist without a title is dropped.
    if (title.empty())
        return fileName;
    return artist.empty() ? title : title + " \u2014 " + artist;
}

std::string windowTitleFor(const std::string& shownName)
{
    return shownName.empty() ? std::string("Cantorelle") : shownName + " \u2013 Cantorelle";
}

void takeSongNames()
{
    AppState& s = appState;
    const SongNames names = readSongNames(s.songPath);
    s.songTitle = names.title;
    s.songArtist = names.artist;
    s.songAlbum = names.album;
    // songName must be set by now, being the fallback for an untitled song.
    s.songShownName = shownSongName(names.title, names.artist, s.songName);
}

void showSongTitle()
{
    const AppState& s = appState;
    // While songLoaded is false, a name left in songShownName stays out of the title.
    if (s.mainWindow)
        s.mainWindow->setWindowTitle(QString::fromStdString(windowTitleFor(s.songLoaded ? s.songShownName : "")));
}
