// The program's read-only files: where they are found, the cursors, the icon.
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include "core/AppState.h"
#include "skin/Skin.h"

namespace {

bool isFile(const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); }

// A cursor image of the program with its hot spot, or `fallback` when the
// file is missing or unreadable.
QCursor programCursor(const char* relative, int hotX, int hotY, Qt::CursorShape fallback)
{
    const QPixmap image(QString::fromStdString(findProgramFile(relative, false)));
    if (image.isNull())
        return QCursor(fallback);
    return QCursor(image, hotX, hotY);
}

}  // namespace

std::string findProgramFile(const std::string& relative, bool currentFolderFirst)
{
    if (currentFolderFirst && isFile(relative))
        return relative;
    if (!appState.programDir.empty()) {
        if (isFile(appState.programDir + relative))
            return appState.programDir + relative;
        // The data folder beside the program's bin folder, for an installed
        // tree that was moved (a staged or relocated install:
        // <prefix>/bin/../share/cantorelle/); then where the install put it.
        const std::string relocated = appState.programDir + "../share/cantorelle/" + relative;
        if (isFile(relocated))
            return relocated;
    }
    const std::string installed = std::string(CANTORELLE_DATA_DIR) + "/" + relative;
    if (isFile(installed))
        return installed;
    return relative;
}

// 32 x 32 images; the hot spot is the tip of the pointing finger.
QCursor loadActiveCursor() { return programCursor("cursors/active.png", 5, 1, Qt::PointingHandCursor); }

// 32 x 32; the hot spot is the top-left corner, where its arrow points.
QCursor loadTextLineCursor() { return programCursor("cursors/nolyrics.png", 0, 0, Qt::ForbiddenCursor); }

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name =
            "icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/cantorelle.png";
        const std::string path = findProgramFile(name, false);
        if (isFile(path))
            icon.addFile(QString::fromStdString(path), QSize(size, size));
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("cantorelle"));
    return icon;
}
