/*
 * Sets and clears Qt's application-wide override cursor.
 */
#include "skin/Cursors.h"

#include <QApplication>
#include <QCursor>

void showWaitCursor()
{
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void showArrowCursor()
{
    // Overrides stack, so a single restore could uncover another.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
