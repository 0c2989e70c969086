// Helpers of the skin tests: the skin painted from a data folder, the
// messages shown meanwhile, BMP files made in the test, and pixel reading.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Messages.h"

// The project's own skin files (data/ of the source tree), ending in '/'.
std::string sourceDataDir();

// Resets appState, points programDir at `dataDir`, makes the position slider
// as start-up does and a window surface of the given ratio that records the
// rectangles reported changed. releaseWindowSkin undoes it.
void setUpWindowSkin(const std::string& dataDir, qreal ratio = 1.0);
void releaseWindowSkin();
const std::vector<QRect>& changedRects();

// The surface's colour at logical point (x, y) (its top-left device pixel).
QColor surfaceAt(int x, int y);

// Records every showMessage call (text, caption) while it lives.
class ShownMessages {
public:
    ShownMessages();
    ~ShownMessages();
    ShownMessages(const ShownMessages&) = delete;
    ShownMessages& operator=(const ShownMessages&) = delete;
    std::vector<std::pair<std::string, std::string>> all;

private:
    MessageHandler previous_;
};

// The bytes of a bottom-up, uncompressed BMP of `bitsPerPixel` (1, 4, 8: a
// palette of `palette`; 24, 32: direct) from `image`, with the image size
// field set to `imageSizeField` (the real size when negative).
std::vector<uint8_t> bmpBytes(const QImage& image, int bitsPerPixel, const std::vector<QRgb>& palette = {},
                              int64_t imageSizeField = -1);

// Copies the files of `from` (recursively) into `to`.
void copyFolder(const std::string& from, const std::string& to);

// A bitmap of the project's skin (data/images/<name>), decoded.
QImage skinBitmap(const std::string& name);
