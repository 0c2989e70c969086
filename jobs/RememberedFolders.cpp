/*
 * Keeps one folder per dialog under its own settings key, opening the store afresh for each read
 * or write and checking that a folder still exists when it is read.
 */
#include "jobs/RememberedFolders.h"

#include <QFileInfo>

namespace {

const char* keyOf(DialogFolder which)
{
    return which == DialogFolder::Load ? "folders/load" : "folders/save";
}

}  // namespace

QSettings programSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "cantorelle", "cantorelle");
}

std::string rememberedFolder(DialogFolder which)
{
    const QString folder = programSettings().value(keyOf(which)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const std::string path = folder.toStdString();
    // The root "/" already ends in a slash, so only other folders gain one.
    return path.back() == '/' ? path : path + '/';
}

void rememberFolderOf(DialogFolder which, const std::string& path)
{
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    QSettings kept = programSettings();
    kept.setValue(keyOf(which), folder);
}
