// Reading the skin's BMP files, and the skin set.
#include "skin/SkinBitmaps.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "core/Messages.h"
#include "skin/Skin.h"
#include "skin/SkinInternal.h"
#include "skin/SkinTexts.h"

namespace {

constexpr qint64 kFileHeaderBytes = 14;
constexpr qint64 kInfoHeaderBytes = 40;          // BITMAPINFOHEADER, the smallest we accept
constexpr qint64 kInfoBytesRead = 40 + 256 * 4;  // the header and the largest colour table

uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

DecodedBitmap failure(BitmapError error) { return DecodedBitmap{QImage(), error}; }

// One row of pixels (as stored) into one line of the image.
void decodeRow(const uint8_t* row, int width, int bitsPerPixel, const std::vector<QRgb>& palette, QRgb* out)
{
    auto colourAt = [&](unsigned index) { return index < palette.size() ? palette[index] : qRgb(0, 0, 0); };
    for (int x = 0; x < width; ++x) {
        switch (bitsPerPixel) {
        case 1:
            out[x] = colourAt((row[x / 8] >> (7 - x % 8)) & 1);
            break;
        case 4:
            out[x] = colourAt((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
            break;
        case 8:
            out[x] = colourAt(row[x]);
            break;
        case 16: {  // 5-5-5, the lowest five bits blue
            const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
            auto expand = [](unsigned five) { return int(five << 3 | five >> 2); };
            out[x] = qRgb(expand(v >> 10 & 31), expand(v >> 5 & 31), expand(v & 31));
            break;
        }
        case 24:
            out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        default:  // 32: blue, green, red, unused
            out[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
            break;
        }
    }
}

}  // namespace

DecodedBitmap readSkinBitmap(QIODevice& file)
{
    const qint64 fileSize = file.size();
    if (fileSize < kFileHeaderBytes + kInfoHeaderBytes || !file.seek(kFileHeaderBytes))
        return failure(BitmapError::Unreadable);
    const QByteArray infoBytes = file.read(std::min(kInfoBytesRead, fileSize - kFileHeaderBytes));
    if (infoBytes.size() < kInfoHeaderBytes)
        return failure(BitmapError::Unreadable);
    const std::vector<uint8_t> info(infoBytes.begin(), infoBytes.end());

    const uint32_t headerSize = u32At(info, 0);
    const int32_t width = int32_t(u32At(info, 4));
    const int32_t height = int32_t(u32At(info, 8));
    const uint16_t bitsPerPixel = u16At(info, 14);
    const uint32_t compression = u32At(info, 16);
    uint32_t imageSize = u32At(info, 20);
    const uint32_t coloursUsed = u32At(info, 32);

    if (headerSize < kInfoHeaderBytes || headerSize > uint64_t(fileSize - kFileHeaderBytes))
        return failure(BitmapError::Unreadable);
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return failure(BitmapError::Unreadable);
    static constexpr std::array<int, 6> kDepths = {1, 4, 8, 16, 24, 32};
    if (compression != 0 || std::find(kDepths.begin(), kDepths.end(), bitsPerPixel) == kDepths.end())
        return failure(BitmapError::Unreadable);

    // Rows are padded to whole 4-byte words. The largest case (4096 x 4096 at
    // 32 bits) is 64 MiB, well inside 32 bits.
    const uint64_t stride = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
    const uint64_t needed = stride * uint64_t(height);
    if (imageSize == 0)
        imageSize = uint32_t(needed);
    if (imageSize < needed)
        return failure(BitmapError::Unreadable);

    std::vector<QRgb> palette;
    if (bitsPerPixel <= 8) {
        const uint32_t most = 1u << bitsPerPixel;
        const uint32_t count = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        if (headerSize + uint64_t(count) * 4 > info.size())
            return failure(BitmapError::Unreadable);  // the colour table is cut short
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = headerSize + i * 4;
            palette.push_back(qRgb(info[at + 2], info[at + 1], info[at]));
        }
    }
    // The pixels are the file's last imageSize bytes; they may not reach into
    // the headers, so a size larger than the file is refused before anything
    // is allocated.
    const uint64_t headersEnd = uint64_t(kFileHeaderBytes) + headerSize + palette.size() * 4;
    if (uint64_t(imageSize) > uint64_t(fileSize) - headersEnd)
        return failure(BitmapError::Unreadable);

    std::vector<uint8_t> pixels;
    QImage image;
    try {
        pixels.resize(imageSize);
        image = QImage(width, height, QImage::Format_RGB32);
    } catch (const std::bad_alloc&) {
        return failure(BitmapError::NoMemory);
    }
    if (image.isNull())
        return failure(BitmapError::NoMemory);
    if (!file.seek(fileSize - imageSize) || file.read(reinterpret_cast<char*>(pixels.data()), imageSize) != imageSize)
        return failure(BitmapError::Unreadable);

    for (int32_t row = 0; row < height; ++row) {  // bottom row first in the file
        decodeRow(pixels.data() + stride * uint64_t(row), width, bitsPerPixel, palette,
                  reinterpret_cast<QRgb*>(image.scanLine(height - 1 - row)));
    }
    return DecodedBitmap{image, BitmapError::None};
}

QImage loadSkinBitmap(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    DecodedBitmap bitmap;
    if (!file.open(QIODevice::ReadOnly))
        bitmap.error = BitmapError::Unreadable;
    else
        bitmap = readSkinBitmap(file);
    switch (bitmap.error) {
    case BitmapError::None:
        break;
    case BitmapError::Unreadable:
        showMessage(kFailedToReadBitmap, path);
        break;
    case BitmapError::NoMemory:
        showMessage(kNotEnoughMemory, "");
        QCoreApplication::exit(0);
        break;
    }
    return bitmap.image;
}

void loadSkinBitmaps()
{
    Skin& s = skin();
    s.imageScale = skinImageScale();
    // Above 100 % each image comes from the set drawn at twice the size when
    // the skin has it there, else from the plain set (drawn larger).
    auto load = [&s](const char* name) {
        if (s.imageScale > 1) {
            const std::string large = findProgramFile(std::string("images/2x/") + name);
            if (QFile::exists(QString::fromStdString(large))) {
                QImage image = loadSkinBitmap(large);
                image.setDevicePixelRatio(s.imageScale);
                return image;
            }
        }
        return loadSkinBitmap(findProgramFile(std::string("images/") + name));
    };
    s.close1 = load("close1.bmp");
    s.minimize1 = load("minimize1.bmp");
    s.close2 = load("close2.bmp");
    s.minimize2 = load("minimize2.bmp");
    s.play11 = load("play11.bmp");
    s.play12 = load("play12.bmp");
    s.save = load("save.bmp");
    s.help = load("help.bmp");
    s.load = load("load.bmp");
    s.pitch2 = load("pitch2.bmp");
    s.htrack = load("HTRACK.BMP");
    s.htrackmk = load("HTRACKMK.BMP");
    s.hthumb = load("HTHUMB.BMP");
    s.hthumbmk = load("HTHUMBMK.BMP");
    // The vertical slider's files and the track mask belong to the set and
    // are read like the others (a missing one is reported), but no slider of
    // the window uses them.
    s.undrawn.clear();
    for (const char* name : {"VTRACK0.BMP", "VTRACKMK.BMP", "VTHUMB000.BMP", "VTHUMBMK000.BMP"})
        s.undrawn.push_back(load(name));
    for (int group = 0; group < 3; ++group) {
        for (const char* name : {"VTRACK.BMP", "VTRACKMK.BMP", "VTHUMB03.BMP", "VTHUMBMK03.BMP"})
            s.undrawn.push_back(load(name));
    }
}
