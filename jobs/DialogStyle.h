// What the program's two dialogs share: sizes given in dialog units, and
// their colours.
//
// Threads: user-interface thread only.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QWidget>

// A rectangle in dialog units, in pixels for the dialogs' 8-point font
// (about 1.5 pixels per horizontal and 1.6 per vertical unit).
inline QRect dialogUnits(int x, int y, int w, int h)
{
    return QRect(int(x * 1.5), int(y * 1.6), int(w * 1.5), int(h * 1.6));
}

// The dialogs' background and the text of their labels.
inline const QColor kDialogColour(136, 153, 153);
inline const QColor kDialogTextColour(30, 30, 30);

inline void applyDialogColours(QWidget& dialog)
{
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::Window, kDialogColour);
    colours.setColor(QPalette::WindowText, kDialogTextColour);
    dialog.setPalette(colours);
    dialog.setAutoFillBackground(true);
}

// The frame of a dialog without a title bar: a dark outline with a light
// inner edge, drawn over the dialog's own painting.
inline void drawDialogFrame(QWidget& dialog)
{
    QPainter painter(&dialog);
    const QRect outline = dialog.rect().adjusted(0, 0, -1, -1);
    painter.setPen(QColor(39, 39, 39));
    painter.drawRect(outline);
    painter.setPen(QColor(199, 199, 199));
    painter.drawLine(outline.left() + 1, outline.top() + 1, outline.right() - 1, outline.top() + 1);
    painter.drawLine(outline.left() + 1, outline.top() + 1, outline.left() + 1, outline.bottom() - 1);
}
