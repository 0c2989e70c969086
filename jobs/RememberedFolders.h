// The folders the open and save dialogs last used, kept between runs in the
// user's configuration folder ($XDG_CONFIG_HOME/cantorelle/cantorelle.conf,
// else ~/.config/...), so that each dialog opens where the user left it.
//
// Threads: user-interface thread.
#pragma once

#include <QSettings>

#include <string>

// The store of what the program remembers between runs (these folders, the
// window's size, the lyrics view's place), in the file named above.
QSettings programSettings();

enum class DialogFolder { Load, Save };

// The folder the dialog last used, ending in '/'; "" when there is none or
// it is no longer a folder.
std::string rememberedFolder(DialogFolder which);

// Remembers the folder of `path` (a file chosen in that dialog).
void rememberFolderOf(DialogFolder which, const std::string& path);
