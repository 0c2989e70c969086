#include "jobs/RememberedFolders.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const char* keyOf(DialogFolder which)
{
    return which == DialogFolder::Load ? "folders/load" : "folders/save";
}

QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "cantorelle", "cantorelle");
}

}  // namespace

std::string rememberedFolder(DialogFolder which)
{
    const QString folder = settings().value(keyOf(which)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const std::string path = folder.toStdString();
    return path.back() == '/' ? path : path + '/';
}

void rememberFolderOf(DialogFolder which, const std::string& path)
{
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    QSettings kept = settings();
    kept.setValue(keyOf(which), folder);
}
