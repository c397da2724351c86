/*
 * Links the serial scanner to the Qt side of the program. Open reads port and speed from the
 * settings and starts the scanner with Accept as its callback; Accept turns each line into text
 * and queues the key and the event on the application object's thread. The mutex covers the target
 * pointer, which SetTarget writes and Accept reads.
 */
#include "CBarCodeReader.h"

#include "MessageSink.h"
#include "PortChooser.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace dlv {

CBarCodeReader &CBarCodeReader::Instance() {
    static CBarCodeReader reader;
    return reader;
}

bool CBarCodeReader::Open(bool quiet) {
    // An open port is closed first, so calling Open again takes up changed settings.
    if (IsOpen())
        Close();
    const std::string section = LoadString(40014);
    m_strPortName = GetProfileString(section, LoadString(40015), "COM12");
    m_nBaudRate = GetProfileInt(section, LoadString(40016), 9600);
    m_nLastError = m_scanner.Open(m_strPortName, m_nBaudRate);
    if (const int err = m_nLastError) {
        if (!quiet)
            ShowMessage(SerialOpenErrorText(CSerialLine::DevicePath(m_strPortName), err), ErrorCaption(),
                        MsgIcon::Information);
        return false;
    }
    m_scanner.Start([this](const std::string &line, int64_t value) { Accept(line, value); });
    return true;
}

void CBarCodeReader::Close() { m_scanner.Close(); }

void CBarCodeReader::SetTarget(QObject *target) {
    std::lock_guard<std::mutex> lk(m_csTarget);
    m_pTarget = target;
}

void CBarCodeReader::Accept(const std::string &line, int64_t value) {
    // Bytes are characters of the same code (U+0000 to U+00FF).
    const QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
    QPointer<QObject> target;
    {
        // Held only for the copy; the queued call below owns its own QPointer, so a later
        // SetTarget does not redirect a line already on its way.
        std::lock_guard<std::mutex> lk(m_csTarget);
        target = m_pTarget;
    }
    QObject *app = QCoreApplication::instance();
    if (!app)
        return;
    // The key M goes only to this program's focused window; the line to the target.
    QMetaObject::invokeMethod(app, [] {
        QWidget *w = QApplication::focusWidget();
        if (!w)
            return;
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m"));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m"));
    }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(app, [target, text, value] {
        // Tested at delivery, since the target may be destroyed while the call waits. The mask
        // keeps the low half: 4294967297 arrives as 1.
        if (target)
            QCoreApplication::postEvent(target.data(), new BarCodeEvent(text, int32_t(uint64_t(value) & 0xFFFFFFFFu)));
    }, Qt::QueuedConnection);
}

} // namespace dlv
