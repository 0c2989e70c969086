/*
 * Gives skin tests a known starting state and ways to observe results. Setting up a window skin
 * clears the old skin and application state, then creates a surface whose callback appends to one
 * file-wide list of rectangles, which tests read back. Other helpers sample surface pixels,
 * capture messages, encode images as BMP bytes and load skin bitmaps from the source tree.
 */
#include "tests/skin/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/AppState.h"
#include <QFile>

#include "skin/Skin.h"
#include "skin/SkinBitmaps.h"
#include "skin/Slider.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {
std::vector<QRect> reported;

// Appends the low bytes of value, least significant first, as BMP needs: 40 in 4 bytes becomes 40,
// 0, 0, 0.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
}  // namespace

std::string sourceDataDir() { return sourceDir() + "data/"; }

void setUpWindowSkin(const std::string& dataDir, qreal ratio)
{
    releaseSkin();
    resetAppState();
    appState.programDir = dataDir;
    appState.positionSlider = makeSlider(37, 37, 223, 11, 37, 37, 7, 11, 216, 0);
    // Emptied before the surface exists, so rectangles reported during its creation are kept.
    reported.clear();
    createWindowSurface(ratio, [](const QRect& rect) { reported.push_back(rect); });
}

void releaseWindowSkin()
{
    releaseSkin();
    resetAppState();
}

const std::vector<QRect>& changedRects() { return reported; }

// Takes logical coordinates and truncates after scaling: at ratio 1.5, x = 3 reads device pixel 4.
QColor surfaceAt(int x, int y)
{
    const QImage& surface = windowSurface();
    const qreal ratio = surface.devicePixelRatio();
    return surface.pixelColor(int(x * ratio), int(y * ratio));
}

ShownMessages::ShownMessages()
{
    // The handler captures this, so nested instances must be destroyed in reverse order for the
    // right handler to come back.
    previous_ = setMessageHandler(
        [this](const std::string& text, const std::string& caption) { all.emplace_back(text, caption); });
}

ShownMessages::~ShownMessages() { setMessageHandler(previous_); }

// A negative imageSizeField writes the real data size; other values go into the header unchanged,
// even if they disagree with the data.
std::vector<uint8_t> bmpBytes(const QImage& source, int bitsPerPixel, const std::vector<QRgb>& palette,
                              int64_t imageSizeField)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    // Rounds each row up to 4 bytes: 3 pixels at 24 bits are 72 bits, giving 12 bytes.
    const uint32_t stride = uint32_t((width * bitsPerPixel + 31) / 32 * 4);
    const uint32_t imageSize = stride * uint32_t(height);
    const uint32_t pixelOffset = 54 + uint32_t(palette.size()) * 4;
    std::vector<uint8_t> out;
    out.reserve(pixelOffset + imageSize);
    out.push_back('B');
    out.push_back('M');
    put(out, pixelOffset + imageSize, 4);
    put(out, 0, 4);
    put(out, pixelOffset, 4);
    put(out, 40, 4);
    put(out, uint32_t(width), 4);
    put(out, uint32_t(height), 4);
    put(out, 1, 2);
    put(out, uint32_t(bitsPerPixel), 2);
    put(out, 0, 4);
    put(out, imageSizeField < 0 ? imageSize : uint32_t(imageSizeField), 4);
    put(out, 2835, 4);
    put(out, 2835, 4);
    put(out, uint32_t(palette.size()), 4);
    put(out, 0, 4);
    for (QRgb colour : palette) {
        out.push_back(uint8_t(qBlue(colour)));
        out.push_back(uint8_t(qGreen(colour)));
        out.push_back(uint8_t(qRed(colour)));
        out.push_back(0);
    }
    // Ignores alpha, and the first duplicate wins. A missing colour fails the test but encoding
    // continues with index 0.
    auto indexOf = [&](QRgb colour) {
        for (size_t i = 0; i < palette.size(); ++i)
            if ((palette[i] & 0xFFFFFF) == (colour & 0xFFFFFF))
                return uint32_t(i);
        ADD_FAILURE() << "colour not in the palette";
        return 0u;
    };
    // A positive height in the header means rows are stored bottom-up.
    for (int y = height - 1; y >= 0; --y) {
        // Each row is written in place, padded with zeros to its 4-byte stride.
        const size_t rowStart = out.size();
        out.resize(rowStart + stride, 0);
        uint8_t* row = out.data() + rowStart;
        for (int x = 0; x < width; ++x) {
            const QRgb c = image.pixel(x, y);
            switch (bitsPerPixel) {
            case 1:
                // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, shifted by 5.
                row[size_t(x / 8)] |= uint8_t(indexOf(c) << (7 - x % 8));
                break;
            case 4:
                row[size_t(x / 2)] |= uint8_t(indexOf(c) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[size_t(x)] = uint8_t(indexOf(c));
                break;
            default:
                const int bytes = bitsPerPixel / 8;
                row[size_t(x * bytes)] = uint8_t(qBlue(c));
                row[size_t(x * bytes + 1)] = uint8_t(qGreen(c));
                row[size_t(x * bytes + 2)] = uint8_t(qRed(c));
            }
        }
    }
    return out;
}

void copyFolder(const std::string& from, const std::string& to)
{
    // Throws on failure, including when a file already exists at the destination.
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

QImage skinBitmap(const std::string& name)
{
    QFile file(QString::fromStdString(sourceDataDir() + "images/" + name));
    // An unopenable file yields a null image, not a test failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readSkinBitmap(file).image;
}
