/*
 * Maps icon, button set and pressed button between the program's own enums and QMessageBox. Show
 * calls itself once more when it starts on a worker thread: the second call runs on the
 * application's thread and does the work.
 */
#include "QtMessageSink.h"

#include "StringTable.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace dlv {

MsgAnswer QtMessageSink::Show(const std::string& text, const std::string& caption, MsgIcon icon,
                              MsgButtons buttons) {
    // Workers (the acquisition thread among them) ask the window thread to show
    // the box and wait for the answer: widgets live on that thread only.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Cancel stands if the call cannot be delivered. The lambda may use references because the
        // connection blocks until it has run; for the same reason the window thread must not be
        // waiting for this worker, or both would hang.
        MsgAnswer answer = MsgAnswer::Cancel;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { answer = Show(text, caption, icon, buttons); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    QMessageBox box(QApplication::activeWindow());
    // An empty caption falls back to string 128.
    box.setWindowTitle(QString::fromStdString(caption.empty() ? LoadString(128) : caption));
    // Texts of the string table use Windows line breaks.
    box.setText(QString::fromStdString(text).replace("\r\n", "\n"));
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    using B = QMessageBox::StandardButton;
    QMessageBox::StandardButtons set;
    switch (buttons) {
    case MsgButtons::Ok: set = B::Ok; break;
    case MsgButtons::OkCancel: set = B::Ok | B::Cancel; break;
    case MsgButtons::YesNo: set = B::Yes | B::No; break;
    case MsgButtons::YesNoCancel: set = B::Yes | B::No | B::Cancel; break;
    case MsgButtons::RetryCancel: set = B::Retry | B::Cancel; break;
    case MsgButtons::AbortRetryIgnore: set = B::Abort | B::Retry | B::Ignore; break;
    }
    box.setStandardButtons(set);
    switch (box.exec()) {
    case B::Ok: return MsgAnswer::Ok;
    case B::Cancel: return MsgAnswer::Cancel;
    case B::Yes: return MsgAnswer::Yes;
    case B::No: return MsgAnswer::No;
    case B::Retry: return MsgAnswer::Retry;
    case B::Abort: return MsgAnswer::Abort;
    case B::Ignore: return MsgAnswer::Ignore;
    // Catches any other result: an Ok box answers Ok, the rest answer Cancel, which can reach a
    // YesNo caller although that box has no Cancel button.
    default: return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
}

} // namespace dlv
