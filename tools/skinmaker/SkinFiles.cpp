// Writing the skin's files, and the approach sound.
#include "tools/skinmaker/SkinFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

// Paths given to the writers are relative to this folder, so main sets it before the first write.
QString outputFolder;
int failures = 0;
// main changes this together with drawScale, so both image sets keep the same file names in
// different folders.
QString imagesFolder = "images";
int drawScale = 1;

namespace {

// Low byte first by shifting, the order BMP and WAV need whatever the host's own byte order.
void putU16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
void putU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Only reports and counts: the run goes on to the remaining files, and main turns a non-zero count
// into exit status 1.
void fail(const QString& what)
{
    std::fprintf(stderr, "skinmaker: %s\n", qPrintable(what));
    ++failures;
}

void ensureFolder(const QString& relative)
{
    if (!QDir(outputFolder).mkpath(relative))
        fail("cannot make folder " + relative);
}

// The folder must exist already. The flush is part of the test because a buffered write can
// succeed before the disk refuses the data.
void writeFile(const QString& relative, const QByteArray& bytes)
{
    QFile file(outputFolder + "/" + relative);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        fail("cannot write " + relative);
}

void writeBmp(const QString& name, const QImage& source)
{
    // RGB32 gives one QRgb per pixel, which the scan line cast below relies on.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    // BMP rows are padded to a multiple of 4 bytes: 7 pixels take 21 bytes, so the stride is 24.
    const uint32_t stride = uint32_t((width * 3 + 3) / 4 * 4);
    const uint32_t imageSize = stride * uint32_t(height);
    QByteArray out;
    out.append("BM");
    putU32(out, 54 + imageSize);
    putU32(out, 0);
    putU32(out, 54);
    putU32(out, 40);
    putU32(out, uint32_t(width));
    // A positive height declares bottom-up rows, hence the loop from the last line to the first.
    putU32(out, uint32_t(height));
    putU16(out, 1);
    putU16(out, 24);
    putU32(out, 0);  // uncompressed
    putU32(out, imageSize);
    putU32(out, 2835);  // 72 dpi
    putU32(out, 2835);
    putU32(out, 0);
    putU32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad)
            out.append('\0');
    }
    writeFile(imagesFolder + "/" + name, out);
}

void writePng(const QString& relative, const QImage& image)
{
    if (!image.save(outputFolder + "/" + relative, "PNG"))
        fail("cannot write " + relative);
}

// A soft two-note chime, well under a second: two bell-like tones (a fifth
// apart, the upper one a moment later) with gentle attacks and long decays,
// 44.1 kHz 16-bit stereo, peaking far below full scale.
QByteArray chime()
{
    constexpr int kRate = 44100;
    constexpr double kSeconds = 0.6;
    const int frames = int(kRate * kSeconds);
    struct Note {
        double start, frequency, level;
    };
    const Note notes[] = {{0.0, 987.77, 0.22}, {0.09, 1479.98, 0.16}};  // B5, then F#6
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (const Note& n : notes) {
            const double u = t - n.start;
            // The second note is silent until 0.09 s; a negative u would make the decay grow
            // instead of fade.
            if (u < 0)
                continue;
            // Rising from zero over 8 ms avoids a click at the note's start.
            const double attack = std::min(1.0, u / 0.008);
            const double decay = std::exp(-u * 7.5);
            // A bell: the tone and a quieter, faster-fading partial above it.
            v += n.level * attack * decay *
                 (std::sin(2 * std::numbers::pi * n.frequency * u) + 0.25 * std::exp(-u * 12) * std::sin(2 * std::numbers::pi * n.frequency * 2.76 * u));
        }
        // The factor is 1 until the last 50 ms, then falls linearly: at 0.575 s it is 0.5.
        const double fadeOut = std::min(1.0, (kSeconds - t) / 0.05);  // end in silence
        const auto s = int16_t(std::lround(std::clamp(v * fadeOut, -1.0, 1.0) * 32767));
        // The same sample goes to left and right.
        samples.push_back(s);
        samples.push_back(s);
    }
    QByteArray out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: 26460 frames of 4 bytes give 105840 data bytes, so
    // 105876 is written.
    putU32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 2);
    putU32(out, kRate);
    putU32(out, kRate * 4);
    putU16(out, 4);
    putU16(out, 16);
    out.append("data");
    putU32(out, dataBytes);
    for (int16_t s : samples)
        putU16(out, uint16_t(s));
    return out;
}
