// The skin maker's shared parts: the window's colours, and writing the
// files the program reads.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// The window's own colours: the title band, the body and its bevel greys,
// and the panel of the lyric line; a warm accent for pressed and playing
// controls.
inline const QColor kBody(99, 99, 99);
inline const QColor kTitleBand(14, 26, 43);
inline const QColor kTitleText(200, 210, 220);
inline const QColor kLight1(199, 199, 199), kLight2(179, 179, 179), kLight3(139, 139, 139);
inline const QColor kDark1(19, 19, 19), kDark2(39, 39, 39), kDark3(79, 79, 79);
inline const QColor kLabel(24, 28, 34);
inline const QColor kLyricYellow(228, 228, 148);
inline const QColor kAccent(214, 120, 52);

// Where the files go (the data folder), and how many could not be written.
extern QString outputFolder;
extern int failures;
// The skin images' folder in it ("images", or "images/2x" for the set drawn
// at twice the size), and that size: every image is drawn in the window's
// own pixels on a canvas of this device pixel ratio.
extern QString imagesFolder;
extern int drawScale;

void fail(const QString& what);
void ensureFolder(const QString& relative);
void writeFile(const QString& relative, const QByteArray& bytes);

// A 24-bit bottom-up BMP in imagesFolder: 14-byte file header, 40-byte
// information header carrying the image size, the pixels as the file's last
// bytes.
void writeBmp(const QString& name, const QImage& image);
void writePng(const QString& relative, const QImage& image);

// The approach sound: a WAV file's bytes.
QByteArray chime();

// The cursors (32 x 32, with transparency) and the icon at `size` pixels.
QImage activeCursor();
QImage textLineCursor();
QImage icon(int size);
