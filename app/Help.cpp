/*
 * Holds at most one help window: the first call builds it and fills it from the help file, and
 * later calls bring the same window forward without reading the file again.
 */
#include "app/Help.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>

#include "core/AppState.h"
#include "skin/Skin.h"

namespace {

// Becomes null by itself when closing the window deletes it, so the next showHelp builds a new one
// instead of using a dead pointer.
QPointer<QTextBrowser> openHelp;

}  // namespace

void showHelp()
{
    if (!openHelp) {
        openHelp = new QTextBrowser;
        openHelp->setAttribute(Qt::WA_DeleteOnClose);
        openHelp->setWindowTitle("Cantorelle Help");
        openHelp->setOpenExternalLinks(false);
        openHelp->resize(560, 520);
        const std::string path = findProgramFile(kHelpFileName, false);
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::ReadOnly))
            openHelp->setHtml(QString::fromUtf8(file.readAll()));
        else
            openHelp->setPlainText(QString("The help file %1 cannot be read: %2")
                                       .arg(QString::fromStdString(path), file.errorString()));
    }
    openHelp->show();
    openHelp->raise();
    openHelp->activateWindow();
}

QWidget* helpWindow()
{
    return openHelp.data();
}
