// The skin preview: paints the window as the program does, from a data
// folder, with its buttons, in a few states, and writes the pictures stacked
// into one PNG, enlarged, to look at after changing the skin.
//
// Usage: skinpreview <data folder> <output.png> [device pixel ratio]
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "skin/Skin.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"

namespace {

struct Button {
    int command;
    QRect rect;
};
const Button kButtons[] = {{0, {293, 3, 12, 12}},  {1, {279, 3, 12, 12}},  {2, {10, 23, 24, 24}},
                           {6, {171, 60, 76, 25}}, {7, {265, 60, 24, 24}}, {8, {6, 60, 73, 25}},
                           {10, {87, 60, 76, 25}}};

// The window as the screen shows it: the surface with the buttons over it.
QImage windowPicture(bool pressed)
{
    QImage picture = windowSurface().copy();
    QPainter painter(&picture);
    for (const Button& button : kButtons) {
        painter.save();
        painter.translate(button.rect.topLeft());
        drawSkinButton(painter, button.command, pressed, QRect(QPoint(0, 0), button.rect.size()));
        painter.restore();
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: skinpreview DATA_FOLDER OUTPUT.png [RATIO]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const qreal ratio = argc > 3 ? std::atof(argv[3]) : 1.0;
    appState.programDir = std::string(argv[1]) + "/";
    appState.positionSlider = makeSlider(37, 37, 223, 11, 37, 37, 7, 11, 216, 0);
    createWindowSurface(ratio, nullptr);

    std::vector<QImage> pictures;
    paintMainWindow();  // before any song
    pictures.push_back(windowPicture(false));

    appState.songLoaded = true;
    appState.songName = "Blue Moon";
    appState.songSeconds = 225;
    appState.pitchSemitones = 3;
    appState.tempoPercent = 80;
    appState.songBpm = 120.0f;
    appState.targetBpm = 96.0f;
    paintMainWindow();  // a song loaded, stopped
    pictures.push_back(windowPicture(true));

    appState.playing = true;
    appState.lyricsAvailable = true;
    appState.positionSlider.value = 100;
    placeThumb(appState.positionSlider);
    paintMainWindow();
    drawClock(125);
    showTextLine("Blue moon, you saw me standing alone");
    pictures.push_back(windowPicture(false));

    // Enlarged by whole device pixels: 3 times at 100 %, 2 times at 200 %.
    const int scale = std::max(1, int(std::lround(3 / ratio)));
    const QSize size = pictures.front().size() * scale;
    QImage sheet(size.width(), (size.height() + 8) * int(pictures.size()), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t i = 0; i < pictures.size(); ++i)
        painter.drawImage(QRect(QPoint(0, int(i) * (size.height() + 8)), size), pictures[i]);
    painter.end();
    return sheet.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
