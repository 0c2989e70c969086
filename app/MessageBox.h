// The Qt face of showMessage (core/Messages.h).
#pragma once

// Makes showMessage open a QMessageBox (no parent, one OK button). Call on the
// user-interface thread once the QApplication exists.
void installMessageBoxHandler();
