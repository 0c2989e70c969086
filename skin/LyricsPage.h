// The lyrics view's page: the line sung now, large, and the next line below
// it, smaller and dimmer, on the title band's dark blue. Both are wrapped to
// the page's width (between words, inside a word only when it alone is
// wider than the page) and never cut: their size follows the page's, and
// shrinks only as far as needed for both to fit.
//
// Threads: user-interface thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

inline const QColor kLyricsPageBackground(14, 26, 43);
inline const QColor kLyricsPageCurrent(228, 228, 148);
inline const QColor kLyricsPageNext(150, 165, 185);

// Where the page's two texts go and how large they are drawn.
struct LyricsPageLayout {
    int currentPixels = 0;  // pixel size of the current line's font
    int nextPixels = 0;     // of the next line's (0: no next line)
    QRectF current;         // the current line's rows, centred on the page
    QRectF next;            // the next line's rows, under them
    int currentRows = 0;
    int nextRows = 0;
};

// The layout of `current` and `next` (either may be empty) on a page of
// `page` logical pixels.
LyricsPageLayout layoutLyricsPage(const QString& current, const QString& next, const QSize& page);

// Draws the page (background included) into `painter`'s (0, 0, page).
void drawLyricsPage(QPainter& painter, const QString& current, const QString& next, const QSize& page);
