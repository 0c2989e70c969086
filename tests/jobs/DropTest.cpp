// Songs dropped on the main window, as a file manager drops them: Qt's drag
// and drop events with file URLs, delivered to the window; the song loaded
// is heard from the PulseAudio null sink.
#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <string>
#include <vector>

#include "app/WindowInput.h"
#include "core/AppState.h"
#include "tests/jobs/ProgramTestSupport.h"

namespace {

constexpr int kRate = 44100;

// Drags `urls` onto the middle of the window and drops them there, if the
// window takes them; returns whether it did.
bool drop(const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF middle(appState.mainWindow->width() / 2.0, appState.mainWindow->height() / 2.0);
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(appState.mainWindow, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(appState.mainWindow, &dropped);
    return dropped.isAccepted();
}

QUrl fileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// Runs events until `songName` is loaded (the load's own loop included).
bool loadedSoon(const std::string& songName)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(appState.songLoaded && appState.songName == songName) && std::chrono::steady_clock::now() < deadline)
        runEventsFor(std::chrono::milliseconds(20));
    return appState.songLoaded && appState.songName == songName;
}

using Drop = ProgramTest;

// A song dropped on the window loads and plays.
TEST_F(Drop, ADroppedSongLoadsAndPlays)
{
    if (!nullSinkReady())
        return;
    const std::string song = makeSong("dropped.wav", makeTone(523.25, 6.0, kRate, 2));
    ASSERT_TRUE(drop({fileUrl(song)}));
    ASSERT_TRUE(loadedSoon("dropped"));
    EXPECT_TRUE(appState.playing);
    EXPECT_NEAR(heardFrequency(listen(1.0)), 523.25, 523.25 * 0.01);
    EXPECT_TRUE(recorder->messages().empty());
}

// Several files: the first loads, after the question about the changed song
// before it, and the window says that it took the first.
TEST_F(Drop, OfSeveralTheFirstLoadsAfterTheSaveQuestion)
{
    if (!nullSinkReady())
        return;
    load(makeSong("tune.wav", makeTone(440.0, 4.0, kRate, 2)));
    ASSERT_TRUE(appState.songLoaded);
    changePitchTempo("2", "100");
    ASSERT_TRUE(appState.pitchTempoChanged);
    const std::string first = makeSong("first.wav", makeTone(330.0, 4.0, kRate, 2));
    const std::string second = makeSong("second.wav", makeTone(660.0, 4.0, kRate, 2));
    const std::string third = makeSong("third.wav", makeTone(880.0, 4.0, kRate, 2));
    std::string asked;
    whenModalShows([&asked](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        asked = box->text().toStdString();
        box->button(QMessageBox::No)->click();
    });
    ASSERT_TRUE(drop({fileUrl(first), fileUrl(second), fileUrl(third)}));
    ASSERT_TRUE(loadedSoon("first"));
    EXPECT_NE(asked.find("'tune'"), std::string::npos) << "no question about the changed song: " << asked;
    runEventsFor(std::chrono::milliseconds(100));
    ASSERT_EQ(recorder->texts(), std::vector<std::string>{oneSongAtATimeText(3, first)});
    EXPECT_EQ(recorder->texts().front(),
              "Cantorelle loads one song at a time: of the 3 files dropped, it took the first, first.wav.");
    EXPECT_NEAR(heardFrequency(listen(1.0)), 330.0, 3.3);
}

// What is no local file (a web address) is not taken.
TEST_F(Drop, WhatIsNoLocalFileIsNotTaken)
{
    EXPECT_FALSE(drop({QUrl("https://example.org/song.mp3")}));
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(appState.songLoaded);
    EXPECT_TRUE(recorder->messages().empty());
}

}  // namespace
