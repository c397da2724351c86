#pragma once
// The event loop run until a condition, and the scan settings, for the
// acquisition tests with or without the program.
#include "Settings.h"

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

inline void ScanSet(const char *key, int v) { WriteProfileInt("Scanner Init", key, v); }

} // namespace dlv::test
