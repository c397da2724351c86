#pragma once
// Runs the Qt event loop in a test until a condition holds.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace dlv::test {

// Runs the event loop until done; false only after a hang's time.
inline bool Pump(const std::function<bool()> &done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

} // namespace dlv::test
