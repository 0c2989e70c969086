// The window's face as the paint draws it: background, title band, bevels,
// separators, text line, buttons and slider, at their places and in their
// colours; the skin's own files; and a missing file.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/AppState.h"
#include "skin/Skin.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinInternal.h"
#include "skin/Slider.h"
#include "skin/TextDisplays.h"
#include "tests/skin/SkinTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

QImage dataBitmap(const std::string& name)
{
    QFile file(QString::fromStdString(sourceDataDir() + "images/" + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readSkinBitmap(file).image;
}

// Pixels of `image` (logical = device at ratio 1) in `rect` against
// `expected` from `at`.
::testing::AssertionResult sameRegion(const QImage& image, const QRect& rect, const QImage& expected, QPoint at)
{
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no reference image";
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            if (image.pixel(rect.x() + x, rect.y() + y) != expected.pixel(at.x() + x, at.y() + y))
                return ::testing::AssertionFailure() << "differs at (" << rect.x() + x << ", " << rect.y() + y << ")";
    return ::testing::AssertionSuccess();
}

// The horizontal extent of pixels darker than `limit` in `band` (all
// channels), or lighter than it when `light`.
std::pair<int, int> darkExtent(const QRect& band, int limit, bool light = false)
{
    int left = INT32_MAX, right = -1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (light ? surfaceAt(x, y).value() > limit : surfaceAt(x, y).value() < limit) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

class SkinPaintTest : public ::testing::Test {
protected:
    void SetUp() override { setUpWindowSkin(sourceDataDir()); }
    void TearDown() override { releaseWindowSkin(); }
};

struct PixelCase {
    const char* what;
    int x, y;
    QColor colour;
};

TEST_F(SkinPaintTest, FaceHasItsColoursAtTheirPlaces)
{
    ShownMessages messages;
    appState.songLoaded = true;
    appState.songShownName = "A";
    paintMainWindow();
    EXPECT_TRUE(messages.all.empty());

    const PixelCase cases[] = {
        {"body", 36, 30, {99, 99, 99}},
        {"title band, between the title and the song's state", 100, 8, {14, 26, 43}},
        {"title band, last row", 100, 15, {14, 26, 43}},
        {"light bevel ring 0, left", 0, 50, {199, 199, 199}},
        {"light bevel ring 0, inner left", 1, 50, {199, 199, 199}},
        {"light bevel ring 1, left", 2, 50, {179, 179, 179}},
        {"light bevel ring 2, left", 4, 50, {139, 139, 139}},
        {"light bevel ring 0, top", 150, 16, {199, 199, 199}},
        {"light bevel ring 1, top", 150, 18, {179, 179, 179}},
        {"light bevel ring 2, top", 150, 20, {139, 139, 139}},
        {"dark bevel ring 0, right", 306, 50, {19, 19, 19}},
        {"dark bevel ring 0, inner right", 305, 50, {19, 19, 19}},
        {"dark bevel ring 1, right", 304, 50, {39, 39, 39}},
        {"dark bevel ring 2, right", 302, 50, {79, 79, 79}},
        {"dark bevel ring 0, bottom", 150, 93, {19, 19, 19}},
        {"dark bevel ring 1, bottom", 150, 91, {39, 39, 39}},
        {"dark bevel ring 2, bottom", 150, 89, {79, 79, 79}},
        {"dark bevel over the light corner", 0, 93, {19, 19, 19}},
        {"separator row 0", 150, 50, {179, 179, 179}},
        {"separator row 1", 150, 51, {139, 139, 139}},
        {"separator row 2", 150, 52, {19, 19, 19}},
        {"separator row 3", 150, 53, {39, 39, 39}},
        {"separator row 4", 150, 54, {79, 79, 79}},
        {"separator ends before x 297", 297, 50, {99, 99, 99}},
        {"separator column 84", 84, 70, {179, 179, 179}},
        {"separator column 80", 80, 70, {79, 79, 79}},
        {"separator column 168", 168, 56, {179, 179, 179}},
        {"separator column stops at y 55", 168, 55, {99, 99, 99}},
        {"separator column 252, lowest row", 252, 86, {179, 179, 179}},
        {"text line frame, left", 40, 28, {39, 39, 39}},
        {"text line frame, top", 100, 22, {39, 39, 39}},
        {"text line frame, right", 290, 28, {179, 179, 179}},
        {"text line frame, bottom", 100, 34, {179, 179, 179}},
        {"text line panel without lyrics", 60, 28, {148, 166, 148}},
        {"no lyric arrow without lyrics", 295, 28, {99, 99, 99}},
    };
    for (const PixelCase& c : cases)
        EXPECT_EQ(surfaceAt(c.x, c.y), c.colour) << c.what << " at (" << c.x << ", " << c.y << ")";
    ASSERT_FALSE(changedRects().empty());
    EXPECT_EQ(changedRects().back(), QRect(0, 0, 307, 94));
}

TEST_F(SkinPaintTest, TextLineWithLyricsIsYellowWithItsArrow)
{
    paintMainWindow();
    appState.lyricsAvailable = true;
    showTextLine("A");
    EXPECT_EQ(surfaceAt(60, 28), QColor(228, 228, 148));
    EXPECT_EQ(surfaceAt(295, 28), QColor(39, 39, 39));   // the arrow's point
    EXPECT_EQ(surfaceAt(304, 30), QColor(39, 39, 39));   // its upright side
    EXPECT_EQ(surfaceAt(301, 28), QColor(228, 228, 148)); // filled with the panel colour
    EXPECT_EQ(surfaceAt(297, 25), QColor(99, 99, 99));   // outside it
    EXPECT_TRUE(changedRects().back().contains(QRect(41, 23, 249, 11)));
}

TEST_F(SkinPaintTest, LoadAndSaveImagesAndTheThumbOverTheTrack)
{
    appState.positionSlider.value = 100;
    placeThumb(appState.positionSlider);
    EXPECT_EQ(appState.positionSlider.thumbX, 137);
    paintMainWindow();
    const QImage& surface = windowSurface();
    EXPECT_TRUE(sameRegion(surface, QRect(6, 60, 73, 25), dataBitmap("load.bmp"), {0, 0}));
    EXPECT_TRUE(sameRegion(surface, QRect(171, 60, 76, 25), dataBitmap("save.bmp"), {0, 0}));

    // The track everywhere but under the thumb's opaque pixels; the thumb's
    // own pixels where its mask is black.
    const QImage track = dataBitmap("HTRACK.BMP"), thumb = dataBitmap("HTHUMB.BMP"), mask = dataBitmap("HTHUMBMK.BMP");
    ASSERT_FALSE(track.isNull() || thumb.isNull() || mask.isNull());
    int transparent = 0, opaque = 0;
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 223; ++x) {
            const int tx = x - 100;
            const bool underThumb = tx >= 0 && tx < 7;
            const bool maskWhite = underThumb && mask.pixel(tx, y) == qRgb(255, 255, 255);
            QRgb expected = track.pixel(x, y);
            if (underThumb && !maskWhite) {
                expected = thumb.pixel(tx, y);
                ++opaque;
            } else if (maskWhite) {
                ++transparent;
            }
            ASSERT_EQ(surface.pixel(37 + x, 37 + y), expected) << "at (" << 37 + x << ", " << 37 + y << ")";
        }
    }
    EXPECT_GT(transparent, 0);  // the mask has see-through pixels, and they show the track
    EXPECT_GT(opaque, 40);
}

struct ButtonCase {
    int command;
    bool pressed;
    bool playing;
    const char* bitmap;
    int sourceX;
    QSize size;
};

TEST_F(SkinPaintTest, ButtonsShowTheirNormalPressedAndPlayingImages)
{
    paintMainWindow();
    const ButtonCase cases[] = {
        {0, false, false, "close1.bmp", 0, {12, 12}},     {0, true, false, "close2.bmp", 0, {12, 12}},
        {1, false, false, "minimize1.bmp", 0, {12, 12}},  {1, true, false, "minimize2.bmp", 0, {12, 12}},
        {2, false, false, "play11.bmp", 0, {24, 24}},     {2, true, false, "play12.bmp", 0, {24, 24}},
        {2, false, true, "play11.bmp", 24, {24, 24}},     {2, true, true, "play12.bmp", 24, {24, 24}},
        {6, false, false, "save.bmp", 0, {76, 25}},       {6, true, false, "save.bmp", 76, {76, 25}},
        {7, false, false, "help.bmp", 0, {24, 24}},       {7, true, false, "help.bmp", 24, {24, 24}},
        {8, false, false, "load.bmp", 0, {73, 25}},       {8, true, false, "load.bmp", 73, {73, 25}},
        {10, false, false, "pitch2.bmp", 0, {76, 25}},    {10, true, false, "pitch2.bmp", 76, {76, 25}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "button " << c.command << (c.pressed ? " pressed" : "")
                                          << (c.playing ? " playing" : ""));
        appState.playing = c.playing;
        QImage button(c.size, QImage::Format_RGB32);
        button.fill(Qt::magenta);
        {
            QPainter painter(&button);
            drawSkinButton(painter, c.command, c.pressed, QRect(QPoint(0, 0), c.size));
        }
        EXPECT_TRUE(sameRegion(button, QRect(QPoint(0, 0), c.size), dataBitmap(c.bitmap), {c.sourceX, 0}));
    }
    // The images a user tells apart: pressed from normal, playing from idle.
    const QImage play = dataBitmap("play11.bmp");
    EXPECT_NE(play.copy(0, 0, 24, 24), play.copy(24, 0, 24, 24));
    EXPECT_NE(dataBitmap("load.bmp").copy(0, 0, 73, 25), dataBitmap("load.bmp").copy(73, 0, 73, 25));
}

// The skin set: every file at the size its place asks for, pixel data last
// and the image size in the header.
TEST(SkinFilesTest, EveryFileHasItsSizeAndItsPixelsLast)
{
    const struct {
        const char* name;
        int width, height;
    } files[] = {
        {"close1.bmp", 12, 12},   {"close2.bmp", 12, 12},    {"minimize1.bmp", 12, 12}, {"minimize2.bmp", 12, 12},
        {"play11.bmp", 48, 24},   {"play12.bmp", 48, 24},    {"save.bmp", 152, 25},     {"help.bmp", 48, 24},
        {"load.bmp", 146, 25},    {"pitch2.bmp", 152, 25},   {"HTRACK.BMP", 223, 11},   {"HTRACKMK.BMP", 223, 11},
        {"HTHUMB.BMP", 7, 11},    {"HTHUMBMK.BMP", 7, 11},   {"VTRACK0.BMP", 11, 223},  {"VTRACK.BMP", 11, 223},
        {"VTRACKMK.BMP", 11, 223}, {"VTHUMB000.BMP", 11, 7}, {"VTHUMBMK000.BMP", 11, 7}, {"VTHUMB03.BMP", 11, 7},
        {"VTHUMBMK03.BMP", 11, 7},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> bytes = readFileBytes(sourceDataDir() + "images/" + f.name);
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(int32_t(u32At(bytes, 18)), f.width);
        EXPECT_EQ(int32_t(u32At(bytes, 22)), f.height);
        const uint32_t imageSize = u32At(bytes, 34);
        EXPECT_EQ(imageSize, uint32_t((f.width * 3 + 3) / 4 * 4 * f.height));
        EXPECT_EQ(u32At(bytes, 10) + imageSize, bytes.size());  // the pixels end the file
    }
    // Masks: black where the thumb is, white where the track shows; the thumb
    // black where the mask is white.
    const QImage thumb = dataBitmap("HTHUMB.BMP"), mask = dataBitmap("HTHUMBMK.BMP");
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 7; ++x) {
            const QRgb m = mask.pixel(x, y);
            ASSERT_TRUE(m == qRgb(0, 0, 0) || m == qRgb(255, 255, 255));
            if (m == qRgb(255, 255, 255)) {
                EXPECT_EQ(thumb.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
            }
        }
    }
}

// Program files are looked up in the current folder (when asked), then
// beside the program, then in the installed data folder.
TEST(SkinFilesTest, ProgramFilesAreFoundInTheirOrder)
{
    TempFolder current, beside;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(current.path());
    resetAppState();
    appState.programDir = beside.path();
    const std::string name = "images/only-here.bmp";
    struct Case {
        const char* what;
        bool inCurrent, besideProgram, currentFirst;
        std::string found;
    };
    const Case cases[] = {
        {"nowhere: the name itself", false, false, true, name},
        {"in the current folder", true, false, true, name},
        {"beside the program", false, true, true, beside.file(name)},
        {"in both: the current folder first", true, true, true, name},
        {"in both, program's folder asked first", true, true, false, beside.file(name)},
        {"only in the current folder, not asked there", true, false, false, name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(current.file("images"));
        std::filesystem::remove_all(beside.file("images"));
        for (const auto& [there, folder] : {std::pair{c.inCurrent, &current}, std::pair{c.besideProgram, &beside}}) {
            if (there) {
                std::filesystem::create_directories(folder->file("images"));
                writeFileBytes(folder->file(name), {1});
            }
        }
        EXPECT_EQ(findProgramFile(name, c.currentFirst), c.found);
    }
    std::filesystem::current_path(previous);
    resetAppState();
}

// An installed tree moved elsewhere (a staged install): the data folder
// beside the program's bin folder.
TEST(SkinFilesTest, AMovedInstallFindsItsDataBesideItsBinFolder)
{
    TempFolder prefix;
    resetAppState();
    appState.programDir = prefix.file("bin/");
    const std::string name = "images/moved.bmp";
    std::filesystem::create_directories(prefix.file("bin"));
    std::filesystem::create_directories(prefix.file("share/cantorelle/images"));
    writeFileBytes(prefix.file("share/cantorelle/") + name, {1});
    EXPECT_EQ(findProgramFile(name, false), prefix.file("bin/") + "../share/cantorelle/" + name);
    resetAppState();
}

TEST(SkinFilesTest, CursorsHaveTheirHotSpotsAndTheIconItsSizes)
{
    resetAppState();
    appState.programDir = sourceDataDir();
    const QCursor active = loadActiveCursor(), textLine = loadTextLineCursor();
    EXPECT_EQ(active.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(active.hotSpot(), QPoint(5, 1));
    EXPECT_EQ(textLine.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(textLine.hotSpot(), QPoint(0, 0));
    // The hot spots are on the pictures: the fingertip, the arrow's tip.
    EXPECT_GT(qAlpha(active.pixmap().toImage().pixel(5, 2)), 128);
    EXPECT_GT(qAlpha(textLine.pixmap().toImage().pixel(1, 1)), 128);
    const QList<QSize> sizes = programIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    resetAppState();
}

TEST(SkinFilesTest, ApproachSoundIsAShortSoftChime)
{
    const PcmAudio chime = readWav16(sourceDataDir() + "start.wav");
    EXPECT_EQ(chime.sampleRate, 44100);
    EXPECT_GT(chime.seconds(), 0.2);
    EXPECT_LT(chime.seconds(), 0.8);
    int peak = 0;
    for (int16_t s : chime.samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 3000);    // heard
    EXPECT_LT(peak, 20000);   // soft: well below full scale
    EXPECT_LT(std::abs(int(chime.samples.back())), 200);  // ends in silence, no click
}

TEST_F(SkinPaintTest, MissingFileIsReportedOnceWithItsPathAndTheRestDraws)
{
    TempFolder folder;
    copyFolder(sourceDataDir() + "images", folder.file("images"));
    std::filesystem::remove(folder.file("images/help.bmp"));
    setUpWindowSkin(folder.path());
    if (std::filesystem::exists(CANTORELLE_DATA_DIR "/images/help.bmp"))
        GTEST_SKIP() << "an installed skin would supply the missing file";

    ShownMessages messages;
    paintMainWindow();
    ASSERT_EQ(messages.all.size(), 1u);
    EXPECT_EQ(messages.all[0].first, "Failed to read bitmap");
    EXPECT_EQ(messages.all[0].second, "images/help.bmp");

    EXPECT_TRUE(sameRegion(windowSurface(), QRect(6, 60, 73, 25), dataBitmap("load.bmp"), {0, 0}));
    EXPECT_EQ(surfaceAt(150, 50), QColor(179, 179, 179));
    QImage help(24, 24, QImage::Format_RGB32);
    help.fill(Qt::magenta);
    {
        QPainter painter(&help);
        drawSkinButton(painter, 7, false, QRect(0, 0, 24, 24));
    }
    EXPECT_EQ(help.pixelColor(12, 12), QColor(Qt::magenta));  // blank: left as it was
    QImage load(73, 25, QImage::Format_RGB32);
    {
        QPainter painter(&load);
        drawSkinButton(painter, 8, false, QRect(0, 0, 73, 25));
    }
    EXPECT_TRUE(sameRegion(load, QRect(0, 0, 73, 25), dataBitmap("load.bmp"), {0, 0}));

    // The skin is read once: a second paint reports nothing more.
    paintMainWindow();
    EXPECT_EQ(messages.all.size(), 1u);
}

TEST_F(SkinPaintTest, BitmapWithImageSizeZeroDraws)
{
    TempFolder folder;
    copyFolder(sourceDataDir() + "images", folder.file("images"));
    const QImage load = dataBitmap("load.bmp");
    writeFileBytes(folder.file("images/load.bmp"), bmpBytes(load, 24, {}, 0));
    setUpWindowSkin(folder.path());
    ShownMessages messages;
    paintMainWindow();
    EXPECT_TRUE(messages.all.empty());
    EXPECT_TRUE(sameRegion(windowSurface(), QRect(6, 60, 73, 25), load, {0, 0}));
}

// At a device pixel ratio of 2 the face keeps its 307 x 94 logical pixels:
// nothing is cut, lines cover whole device pixels, and text is drawn at the
// screen's own resolution rather than enlarged.
TEST_F(SkinPaintTest, TwiceTheDevicePixelsKeepTheWholeFaceSharp)
{
    setUpWindowSkin(sourceDataDir(), 2.0);
    appState.songLoaded = true;
    appState.songShownName = "Sharp letters, every one";
    paintMainWindow();
    const QImage& surface = windowSurface();
    ASSERT_EQ(surface.size(), QSize(614, 188));
    EXPECT_EQ(surface.pixelColor(613, 187), QColor(19, 19, 19));  // the last bevel pixel, not cut
    EXPECT_EQ(surface.pixelColor(612, 100), QColor(19, 19, 19));
    for (int dy = 0; dy < 2; ++dy) {
        EXPECT_EQ(surface.pixelColor(300, 100 + dy), QColor(179, 179, 179));  // separator row 0, both device rows
        EXPECT_EQ(surface.pixelColor(300, 102 + dy), QColor(139, 139, 139));
    }
    EXPECT_EQ(surface.pixelColor(2 * 36, 2 * 30), QColor(99, 99, 99));
    // Enlarged text would come in 2 x 2 blocks of one colour; text drawn at
    // the device's resolution does not.
    int mixedBlocks = 0;
    for (int y = 2 * 23; y < 2 * 34; y += 2)
        for (int x = 2 * 100; x < 2 * 230; x += 2) {
            const QRgb c = surface.pixel(x, y);
            if (surface.pixel(x + 1, y) != c || surface.pixel(x, y + 1) != c || surface.pixel(x + 1, y + 1) != c)
                ++mixedBlocks;
        }
    EXPECT_GT(mixedBlocks, 20);
}

TEST(ClockTextTest, MinutesAndSecondsWithTheirPadding)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, " 0:00  "}, {59, " 0:59  "}, {125, " 2:05  "}, {3725, " 62:05  "}, {600, " 10:00  "},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(clockText(seconds), text) << seconds;
}

TEST_F(SkinPaintTest, ClockIsCentredRightOfTheSliderAndALongerTextIsCovered)
{
    paintMainWindow();
    const QRect clockBand(262, 35, 40, 14);
    drawClock(3725);
    // The text is centred with its padding, one space before and two after,
    // so the digits sit half a space left of x = 280.
    const auto wide = darkExtent(clockBand, 160, true);
    ASSERT_GE(wide.second, wide.first);
    EXPECT_NEAR((wide.first + wide.second) / 2.0, 278.0, 3.0);
    EXPECT_TRUE(changedRects().back().contains(QRect(wide.first, 36, wide.second - wide.first + 1, 5)));

    drawClock(5);
    const auto narrow = darkExtent(clockBand, 160, true);
    EXPECT_GT(narrow.first, wide.first);  // the 6 and 2 of 62:05 are gone
    EXPECT_LT(narrow.second, wide.second);
    EXPECT_NEAR((narrow.first + narrow.second) / 2.0, 278.0, 3.0);
}

// A text that fits the line shows whole and centred; a longer one (a long
// song name, a long lyric line) shows in pages that keep inside the panel,
// marked with ellipses, turned in time, which together hold all of it.
TEST_F(SkinPaintTest, TextLineShowsALongTextInPagesThatFitThePanel)
{
    const QRect line(0, 22, 307, 13);
    auto drawn = [&](const std::string& text) {
        paintMainWindow();  // from the same face each time: the text is drawn without a background
        showTextLine(text);
        return windowSurface().copy(line);
    };
    // The columns where the text changed the line.
    const QImage without = drawn("");
    auto textColumns = [&](const QImage& with) {
        std::pair<int, int> extent{INT32_MAX, -1};
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    extent.first = std::min(extent.first, x);
                    extent.second = std::max(extent.second, x);
                }
        return extent;
    };
    const auto [left, right] = textColumns(drawn("Blue Moon"));
    EXPECT_NEAR((left + right) / 2.0, 165.0, 1.5);

    std::string words;
    for (int i = 0; i < 14; ++i)
        words += "word" + std::to_string(i) + " caf\xC3\xA9 ";
    std::string accented;
    for (int i = 0; i < 60; ++i)
        accented += "\xC3\xA9";  // one long word of two-byte letters
    const QFontMetrics metrics(skinFont("Verdana", 12, 400));
    for (const std::string& text : {words, accented}) {
        SCOPED_TRACE(text);
        const std::vector<QString> pages = textLinePages(QString::fromStdString(text), metrics, 241);
        ASSERT_GT(pages.size(), 1u);
        QString joined;
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_LE(metrics.horizontalAdvance(pages[i]), 241) << i;
            EXPECT_EQ(pages[i].endsWith(QChar(0x2026)), i + 1 < pages.size()) << i;
            EXPECT_EQ(pages[i].startsWith(QChar(0x2026)), i > 0) << i;
            joined += pages[i];
        }
        auto bare = [](QString t) { return t.remove(QChar(0x2026)).remove(' '); };
        EXPECT_EQ(bare(joined).toStdString(), bare(QString::fromStdString(text)).toStdString()) << "all of the text, in order";

        const QImage first = drawn(text);
        const auto [firstLeft, firstRight] = textColumns(first);
        EXPECT_GE(firstLeft, 41);
        EXPECT_LE(firstRight, 289);
        turnTextLinePage();
        const QImage second = windowSurface().copy(line);
        EXPECT_NE(second, first);
        const auto [secondLeft, secondRight] = textColumns(second);
        EXPECT_GE(secondLeft, 41);
        EXPECT_LE(secondRight, 289);
        for (size_t i = 1; i < pages.size(); ++i)
            turnTextLinePage();
        EXPECT_EQ(windowSurface().copy(line), first) << "round to the first page";
    }
}

// The pages of a text that shows for a known time (a timed lyric line until
// the next) share that time, so that each shows before the next line comes;
// never faster than a page a second, never slower than the 2.5 s of a text
// without such a time. A repaint keeps the pace; the line shown again
// starts at its first page.
TEST_F(SkinPaintTest, TextLinePagesShareTheTimeTheLineShows)
{
    using std::chrono::milliseconds;
    const struct {
        size_t pages;
        milliseconds lasts, each;
    } cases[] = {
        {3, milliseconds(4500), milliseconds(1500)}, {2, milliseconds(3000), milliseconds(1500)},
        {4, milliseconds(2000), milliseconds(1000)},  // too fast to read: a second a page
        {2, milliseconds(20000), milliseconds(2500)}, {3, milliseconds(0), milliseconds(2500)},
        {1, milliseconds(800), milliseconds(1000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textLinePageTime(c.pages, c.lasts), c.each) << c.pages << " pages in " << c.lasts.count() << " ms";

    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word" + std::to_string(i) + " ";
    appState.songLoaded = true;  // a repaint shows the song's name: these words
    appState.songShownName = words;
    paintMainWindow();
    showTextLine(words, milliseconds(6000));
    const size_t pages = textLinePageCount();
    ASSERT_GT(pages, 1u);
    EXPECT_EQ(textLinePageTimeNow(), textLinePageTime(pages, milliseconds(6000)));
    EXPECT_LT(textLinePageTimeNow(), milliseconds(2500));
    const QRect line(0, 22, 307, 13);
    const QImage first = windowSurface().copy(line);
    turnTextLinePage();
    paintMainWindow();  // a repaint of the face keeps the page and the pace
    EXPECT_NE(windowSurface().copy(line), first);
    EXPECT_EQ(textLinePageTimeNow(), textLinePageTime(pages, milliseconds(6000)));
    showTextLine(words, milliseconds(6000));  // the same line again (a chorus)
    EXPECT_EQ(windowSurface().copy(line), first) << "the line shown again did not start at its first page";
    showTextLine("Short", {});
    showTextLine(words);
    EXPECT_EQ(textLinePageTimeNow(), milliseconds(2500));
}

}  // namespace

namespace {

TEST(SongStateTextTest, TranspositionTempoAndBpmOrNoSteadyBeat)
{
    struct Case {
        bool loaded;
        int32_t semitones;
        int32_t percent;
        float songBpm;
        float targetBpm;
        const char* text;
        int32_t cents = 0;
        bool finest = false;
        bool keepVoice = false;
        bool tuningKnown = false;
        float tuningCents = 0;
    };
    const Case cases[] = {
        {false, 3, 80, 120.0f, 96.0f, ""},
        {true, 3, 80, 120.0f, 96.0f, "+3 st \u00B7 80 % \u00B7 96 BPM"},
        {true, 0, 100, 95.07f, 95.07f, "0 st \u00B7 100 % \u00B7 95 BPM"},
        {true, -12, 200, 120.0f, 240.0f, "-12 st \u00B7 200 % \u00B7 240 BPM"},
        {true, 5, 0, 0.0f, 120.0f, "+5 st \u00B7 no steady beat"},
        {true, 5, 100, 0.0f, 0.0f, "+5 st \u00B7 no steady beat"},
        {true, -1, 80, 0.0f, 0.0f, "-1 st \u00B7 80 % \u00B7 no beat"},
        // Cents beside the semitones, or alone; the finest engine; the
        // song's tuning from 5 cents away on, rounded to whole cents.
        {true, 3, 80, 120.0f, 96.0f, "+3 st +20 ct \u00B7 80 % \u00B7 96 BPM \u00B7 fine", 20, true},
        {true, 0, 100, 0.0f, 0.0f, "-15 ct \u00B7 no steady beat \u00B7 fine \u00B7 voice", -15, true, true},
        {true, -2, 100, 0.0f, 0.0f, "-2 st -50 ct \u00B7 no steady beat", -50, false, true},
        {true, 3, 80, 120.0f, 96.0f, "+3 st \u00B7 80 % \u00B7 96 BPM \u00B7 tuned +30 ct", 0, false, false, true, 30.4f},
        {true, 0, 100, 0.0f, 0.0f, "0 st \u00B7 no steady beat \u00B7 tuned -5 ct", 0, false, false, true, -5.0f},
        {true, 0, 100, 0.0f, 0.0f, "0 st \u00B7 no steady beat", 0, false, false, true, 4.9f},
        {true, 0, 100, 0.0f, 0.0f, "0 st \u00B7 no steady beat", 0, false, false, false, 30.0f},
    };
    for (const Case& c : cases) {
        resetAppState();
        appState.songLoaded = c.loaded;
        appState.pitchSemitones = c.semitones;
        appState.tempoPercent = c.percent;
        appState.songBpm = c.songBpm;
        appState.targetBpm = c.targetBpm;
        appState.pitchCents = c.cents;
        appState.finestEngine = c.finest;
        appState.keepVoice = c.keepVoice;
        appState.songTuningKnown = c.tuningKnown;
        appState.songTuningCents = c.tuningCents;
        EXPECT_EQ(songStateText(), c.text);
    }
    resetAppState();
}

// The state shows in the title band's colours, right of the title and clear
// of the minimise button, and goes with the song.
TEST_F(SkinPaintTest, TheSongsStateShowsAtTheRightOfTheTitleBand)
{
    const QColor band(14, 26, 43);
    auto textColumns = [&] {
        std::pair<int, int> extent{-1, -1};
        for (int x = 100; x < 307; ++x)
            for (int y = 0; y < 16; ++y)
                if (surfaceAt(x, y) != band && surfaceAt(x, y).lightness() > 120) {
                    if (extent.first < 0)
                        extent.first = x;
                    extent.second = x;
                }
        return extent;
    };
    paintMainWindow();
    const std::pair<int, int> empty = textColumns();
    appState.songLoaded = true;
    appState.pitchSemitones = 3;
    appState.tempoPercent = 80;
    appState.songBpm = 120.0f;
    appState.targetBpm = 96.0f;
    drawSongState();
    const auto [left, right] = textColumns();
    EXPECT_GT(left, 120);
    EXPECT_LT(right, 274) << "clear of the minimise button at x 279";
    EXPECT_GT(right, 250) << "right-aligned";
    EXPECT_TRUE(changedRects().back().contains(QRect(left, 2, right - left, 10)));
    appState.songLoaded = false;
    paintMainWindow();
    EXPECT_EQ(textColumns(), empty);
}

// WCAG's contrast ratio of two colours: (lighter + 0.05) / (darker + 0.05)
// of their relative luminances.
double contrastRatio(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The clock's digits, as drawn (with their smoothed edges), reach at least
// 4.5:1 against the clock's background, at both scales.
TEST_F(SkinPaintTest, TheClocksDigitsStandOutFromTheirBackground)
{
    for (qreal ratio : {1.0, 2.0}) {
        setUpWindowSkin(sourceDataDir(), ratio);
        paintMainWindow();
        drawClock(125);
        const QImage& surface = windowSurface();
        const QColor background = surfaceAt(262, 36);
        double best = 0;
        int strong = 0;
        for (int y = int(35 * ratio); y < int(49 * ratio); ++y)
            for (int x = int(262 * ratio); x < int(302 * ratio); ++x) {
                const double contrast = contrastRatio(surface.pixelColor(x, y), background);
                best = std::max(best, contrast);
                strong += contrast >= 4.5;
            }
        std::printf("the clock's best contrast at %g x: %.2f to 1\n", ratio, best);
        EXPECT_GE(best, 4.5) << "ratio " << ratio;
        EXPECT_GT(strong, int(20 * ratio * ratio)) << "the strokes themselves, not a stray pixel";
    }
}

// The wide buttons' labels keep clear of their edges, and each has its
// icon at the left, as Load and Save do: the columns just inside the bevel
// hold no label ink, and the icon's columns some.
TEST(SkinButtonsTest, LabelsKeepClearOfTheEdgesAndEachHasItsIcon)
{
    for (const char* name : {"load.bmp", "save.bmp", "pitch2.bmp"}) {
        SCOPED_TRACE(name);
        const QImage image = skinBitmap(name);
        ASSERT_FALSE(image.isNull());
        const int width = image.width() / 2;  // the normal image; the pressed one follows
        auto inkIn = [&](int fromX, int toX) {
            int ink = 0;
            for (int x = fromX; x <= toX; ++x)
                for (int y = 4; y < image.height() - 4; ++y)
                    ink += image.pixelColor(x, y).lightness() < 90;
            return ink;
        };
        EXPECT_EQ(inkIn(3, 5), 0) << "left edge";
        EXPECT_EQ(inkIn(width - 6, width - 4), 0) << "right edge";
        EXPECT_GT(inkIn(7, 12), 6) << "the icon";
    }
}

}  // namespace
