/*
 * Turns keypad reports from the radar into key events of this program. A thread waits for the port
 * layer's answer event, copies the block and looks at its first two bytes: a key report becomes a
 * key press, anything else a message box. Both are queued to the window thread, since widgets may
 * not be touched from this one.
 */
#include "KeypadThread.h"

#include "MessageSink.h"
#include "PortReceiveState.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

namespace dlv {

namespace {

constexpr unsigned kIdsOtherReport = 65934;
constexpr int kKeyReport = 3;

// Press and release in the widget that has the focus now, if it is ours.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // Null when no window of this program has the focus; the key is then dropped. The event queue
    // takes over the posted events and deletes them.
    QWidget *w = QApplication::focusWidget();
    if (!w)
        return;
    QApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

} // namespace

CKeypadThread::~CKeypadThread() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CKeypadThread::Start() {
    if (m_thread.joinable())
        return;
    m_stop = false;
    // Set before the thread exists, so Running() is true as soon as Start returns.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

bool CKeypadThread::KeyOfCode(int code, Qt::Key *key, Qt::KeyboardModifiers *modifiers) {
    static const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3,     Qt::Key_Up,    Qt::Key_Down,
                                   Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Escape};
    // Codes count from 1: code 4 takes keys[3], the Up key. Code 7 is Backtab and also carries
    // Shift, as Qt reports Shift+Tab.
    if (code < 1 || code > 9)
        return false;
    *key = keys[code - 1];
    *modifiers = code == 7 ? Qt::ShiftModifier : Qt::NoModifier;
    return true;
}

void CKeypadThread::Run() {
    auto &rs = ReceiveState();
    while (!m_stop && rs.TransportHandle.load()) {
        // The timeout is what lets the loop notice a stop or a vanished transport when no reports
        // come.
        if (!rs.AnswerDataEvent.Wait(500))
            continue;
        // A copy under the port's lock: the transport's thread writes the block.
        uint8_t block[PortReceiveState::kAnswerBytes];
        const int n = CopyAnswerBuffer(block, int(sizeof block));
        if (n < 2 || m_stop)
            continue;
        // Low byte first: the bytes 3, 0 make 3, a key report.
        const int first = block[0] | block[1] << 8;
        if (first == kKeyReport) {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            if (n > 2 && KeyOfCode(block[2], &key, &modifiers))
                QMetaObject::invokeMethod(qApp, [key, modifiers] { PressKey(key, modifiers); }, Qt::QueuedConnection);
            continue;
        }
        const std::string text =
            StrFormat(LoadString(kIdsOtherReport).c_str(), n, n > 2 ? block[2] : 0, n > 3 ? block[3] : 0);
        // Shown by the window thread, so that a stop never waits on an open box.
        QMetaObject::invokeMethod(qApp, [text] { ShowMessage(text, {}, MsgIcon::Information); }, Qt::QueuedConnection);
    }
    m_running = false;
}

} // namespace dlv
