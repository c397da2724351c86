#pragma once
// Drives the modal dialog that the next command opens, as a user would:
// f sets its controls, then it is accepted (or rejected).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace dlv::test {

template <class D>
void OnNextDialog(std::function<void(D*)> f, bool accept = true) {
    QTimer::singleShot(0, [f, accept] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "no dialog of the expected kind";
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        f(d);
        if (accept)
            d->accept();
        else
            d->reject();
    });
}

} // namespace dlv::test
