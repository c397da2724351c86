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

// Runs the event loop until done while progress keeps changing; false only
// when it stood still for a hang's time. For long runs whose length is set by
// what the machine manages, not by a clock.
template <class Progress>
inline bool PumpWhileMoving(const std::function<bool()> &done, Progress progress, int stallMs = 60000) {
    auto last = progress();
    QElapsedTimer still;
    still.start();
    while (!done()) {
        const auto now = progress();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() > stallMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

inline void ScanSet(const char *key, int v) { WriteProfileInt("Scanner Init", key, v); }

} // namespace dlv::test
