// Reading skin bitmaps: the depths a skin may use, an image size of 0, and
// damaged files that must fail with "Failed to read bitmap" and nothing read
// past the file or allocated beyond reason.
#include <gtest/gtest.h>

#include <QBuffer>

#include "core/AppState.h"
#include "skin/SkinBitmaps.h"
#include "tests/skin/SkinTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

namespace {

// A 3 x 2 picture: odd width, so that every depth pads its rows.
QImage picture(const std::vector<QRgb>& colours)
{
    QImage image(3, 2, QImage::Format_RGB32);
    // Fills row by row and starts the colours again when they run out. Two colours give a b a over
    // b a b, so the rows differ and a picture read upside down is noticed; six colours make every
    // pixel unique.
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[size_t(i) % colours.size()]);
    return image;
}

DecodedBitmap decode(const std::vector<uint8_t>& bytes)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The buffer only points at data, so data has to live until the read is done.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return readSkinBitmap(buffer);
}

// Writes the value low byte first, as BMP headers store numbers: 40000 (0x9C40) becomes 40 9C 00
// 00 in hexadecimal. It overwrites in place without a range check, so four bytes must exist from
// the given position on.
void setU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(SkinBitmapTest, EveryDepthReadsTopRowFirst)
{
    const std::vector<QRgb> six = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
                                   qRgb(10, 20, 30),  qRgb(200, 100, 50), qRgb(99, 99, 99)};
    const std::vector<QRgb> two = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // The palette is empty for the depths that store colours directly. For the others it holds
    // every colour of the picture, so the result can be compared exactly.
    const struct {
        int bits;
        std::vector<QRgb> colours;
        std::vector<QRgb> palette;
    } cases[] = {
        {24, six, {}},
        {32, six, {}},
        {8, six, six},
        {4, six, six},
        {1, two, two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits per pixel");
        const QImage expected = picture(c.colours);
        // Each depth is read twice, because BMP lets uncompressed files give 0 as image size; the
        // reader must then work it out from width, height and depth.
        for (int64_t sizeField : {int64_t(-1), int64_t(0)}) {
            SCOPED_TRACE(sizeField == 0 ? "image size 0" : "image size given");
            const DecodedBitmap bitmap = decode(bmpBytes(expected, c.bits, c.palette, sizeField));
            ASSERT_EQ(bitmap.error, BitmapError::None);
            EXPECT_EQ(bitmap.image, expected);
        }
    }
}

// The pixels are the file's last bytes, wherever its header says they start.
TEST(SkinBitmapTest, PixelsAreTheLastBytesOfTheFile)
{
    const QImage expected = picture({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9)});
    std::vector<uint8_t> bytes = bmpBytes(expected, 24);
    // 54 is the 14-byte file header plus the 40-byte information header. The header is not
    // adjusted, so its pixel offset now points at the inserted bytes, and a reader that followed
    // it would return wrong colours. Counting back from the end, 2 rows of 9 bytes padded to 12,
    // gives the right 24 bytes.
    bytes.insert(bytes.begin() + 54, 10, 0xEE);  // something between the header and the pixels
    const DecodedBitmap bitmap = decode(bytes);
    ASSERT_EQ(bitmap.error, BitmapError::None);
    EXPECT_EQ(bitmap.image, expected);
}

TEST(SkinBitmapTest, DamagedFilesFailCleanly)
{
    // 54 header bytes and 24 pixel bytes, 78 in all. The cases with a wrong image size are
    // measured against this: 78 - 20 = 58 bytes would start at byte 20, inside the header, and 8
    // is less than the 24 the rows need.
    const std::vector<uint8_t> good = bmpBytes(picture({qRgb(1, 2, 3)}), 24);
    std::vector<uint8_t> paletted = bmpBytes(picture({qRgb(0, 0, 0), qRgb(255, 255, 255)}), 8,
                                             {qRgb(0, 0, 0), qRgb(255, 255, 255)});
    setU32(paletted, 46, 0);  // "all 256 colours" while the file holds 2
    // Changes one place in a copy of the good file, so that a case fails for its own reason. Four
    // bytes are always written: at 28 the depth takes two, and the other two are the low half of
    // the compression field, which stays 0, uncompressed.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        setU32(bytes, at, value);
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"information header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
        {"image size larger than the file", with(34, uint32_t(good.size() + 100))},
        {"image size reaching into the header", with(34, uint32_t(good.size() - 20))},
        {"image size far larger than the file", with(34, 0xFFFFFFF0u)},
        {"image size smaller than its rows", with(34, 8)},
        {"negative width", with(18, uint32_t(-3))},
        {"negative height", with(22, uint32_t(-2))},
        {"zero width", with(18, 0)},
        {"absurd width", with(18, 1u << 30)},
        {"absurd height", with(22, 100000)},
        {"absurd size with image size 0", [&] {
             // Three fields change here. With image size 0 only the dimensions tell the size:
             // 40000 * 3 * 40000 is 4.8 billion bytes, more than 32 bits can hold, so the reader
             // has to refuse before it allocates and without being misled by a wrapped product.
             std::vector<uint8_t> bytes = with(18, 40000);
             setU32(bytes, 22, 40000);
             setU32(bytes, 34, 0);
             return bytes;
         }()},
        {"compressed", with(30, 1)},
        {"two bits per pixel", with(28, 2)},
        {"old 12-byte header", with(14, 12)},
        {"header size past the file", with(14, 5000)},
        {"colour table cut short", paletted},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedBitmap bitmap = decode(c.bytes);
        EXPECT_EQ(bitmap.error, BitmapError::Unreadable);
        EXPECT_TRUE(bitmap.image.isNull());

        // As a skin file: one message, with the file's path as caption.
        const std::string path = folder.file("damaged.bmp");
        writeFileBytes(path, c.bytes);
        // Made anew in each round, so the count below covers this one load.
        ShownMessages messages;
        EXPECT_TRUE(loadSkinBitmap(path).isNull());
        // Stops here when nothing was reported, since the next lines read the first message.
        ASSERT_EQ(messages.all.size(), 1u);
        EXPECT_EQ(messages.all[0].first, "Failed to read bitmap");
        EXPECT_EQ(messages.all[0].second, path);
    }
}

TEST(SkinBitmapTest, MissingFileIsReportedWithItsPath)
{
    ShownMessages messages;
    EXPECT_TRUE(loadSkinBitmap("images/no such file.bmp").isNull());
    ASSERT_EQ(messages.all.size(), 1u);
    // The caption is the name as the caller gave it, still relative, and not a full path.
    EXPECT_EQ(messages.all[0], (std::pair<std::string, std::string>{"Failed to read bitmap", "images/no such file.bmp"}));
}

}  // namespace
