#pragma once
// Runs a service command of the program through its action and drives the
// modal dialog it opens, as a user would.
#include "DialogDriver.h"
#include "Delvora32App.h"
#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace dlv::test {

// The program without single-instance check and with the test's message recorder.
inline bool StartApp(CDelvora32App &app) {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return app.InitInstance({}, o);
}

template <class D>
void RunServiceCommand(CDelvora32App &app, unsigned id, const std::function<void(D *)> &drive) {
    bool driven = false;
    const uint64_t wait = dlv::test::OnNextModalOf<D>([&](D *d) {
        drive(d);
        driven = true;
        d->accept();
    });
    const WaitScope scope(wait);
    app.MainFrame()->UpdateCommands();
    QAction *a = app.MainFrame()->Command(id);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    if (CancelWait(wait))
        ADD_FAILURE() << "command " << id << " opened no dialog of the expected kind";
    EXPECT_TRUE(driven);
}

} // namespace dlv::test
