#pragma once
// Holds an arrow key on a time-stepped spin box and reports each step it
// took: the press itself, then one repeat of the key at each of the given
// times (ms from the press). The spin's clock is the test's, so no wait.
#include "AccelSpinBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace dlv::test {

struct Held {
    std::vector<int> taken;    // per key event, the first step it made (0: none), unsigned
    std::vector<int> expected; // the step asked of it, cut where the range ends
};

// steps: the step each key event should make, the press's first, then one
// repeat at each time. Qt's first repeat may step twice: the first counts.
inline Held HeldSteps(CAccelSpinBox *spin, const std::vector<int64_t> &atMs, const std::vector<int> &steps) {
    int64_t now = 0;
    spin->SetClock([&now] { return now; });
    // Up when the steps fit above the position, else the way with more room.
    int need = 0;
    for (int s : steps)
        need += s;
    const int above = spin->maximum() - spin->value(), below = spin->value() - spin->minimum();
    const bool up = above >= need || above >= below;
    const Qt::Key key = up ? Qt::Key_Up : Qt::Key_Down;
    Held h;
    std::vector<int> moves;
    int last = spin->value();
    const auto conn = QObject::connect(spin, &QSpinBox::valueChanged, spin, [&](int value) {
        moves.push_back(std::abs(value - last));
        last = value;
    });
    const auto event = [&](size_t i, const std::function<void()> &send) {
        const int room = up ? spin->maximum() - spin->value() : spin->value() - spin->minimum();
        moves.clear();
        send();
        h.taken.push_back(moves.empty() ? 0 : moves.front());
        h.expected.push_back(std::min(i < steps.size() ? steps[i] : 0, room));
    };
    spin->setFocus();
    event(0, [&] { QTest::keyPress(spin, key); });
    for (size_t i = 0; i < atMs.size(); ++i) {
        now = atMs[i];
        event(i + 1, [&] {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(spin, &release);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(spin, &press);
        });
    }
    QTest::keyRelease(spin, key);
    QObject::disconnect(conn);
    spin->SetClock(nullptr);
    return h;
}

} // namespace dlv::test
