#include "app/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "core/Messages.h"

namespace {

void showBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace

void installMessageBoxHandler()
{
    setMessageHandler([](const std::string& text, const std::string& caption) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        if (QThread::currentThread() == application->thread()) {
            showBox(text, caption);
            return;
        }
        // A job thread: the box is shown on the user-interface thread and the
        // job waits until the user has closed it.
        QMetaObject::invokeMethod(
            application, [text, caption] { showBox(text, caption); }, Qt::BlockingQueuedConnection);
    });
}
