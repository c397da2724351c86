// The panel library loaded by path as its host loads it: exactly four
// exports, the host's application object, the calling states and the
// window's size rules.
#include "DialogDriver.h"
#include "RigFixture.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace rigpanel;
using namespace rigpanel::test;

namespace {

// Opens the library on construction and never closes it, so it stays loaded between tests, along
// with its state. Check h before calling Get, because a null handle can make dlsym search the
// whole program instead.
struct Lib {
    void* h = ::dlopen(RIGPANEL_PATH, RTLD_NOW | RTLD_LOCAL);
    template <class F> F Get(const char* name) { return reinterpret_cast<F>(::dlsym(h, name)); }
};

int g_calls = 0;
void First(DeviceSaveParams) { ++g_calls; }
void Second(DeviceSaveParams) { g_calls += 100; }

// Unlike PanelWindow() this also finds a hidden panel, so null means that the window is gone and
// not merely closed.
QDialog* PanelDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "cMainWindow")
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

} // namespace

TEST(RigpanelExports, OnlyTheFourFunctionsAreExported) {
    Lib lib;
    ASSERT_NE(lib.h, nullptr) << dlerror();
    for (const char* name : {"InitMenuDevice", "SetDeviceMenuDevice", "ShowMenuDevice", "DeInitMenuDevice"})
        EXPECT_NE(::dlsym(lib.h, name), nullptr) << name;
    // Mangled names of C++ functions in the rigpanel namespace, which must stay out of the host's
    // reach.
    EXPECT_EQ(::dlsym(lib.h, "_ZN8rigpanel10cConWindow9SaveParamEPNS_15ConsolidatParamE"), nullptr);
    EXPECT_EQ(::dlsym(lib.h, "_ZN8rigpanel9AngleTextEi"), nullptr);
}

TEST(RigpanelExports, CallsFollowTheStatesAndTheWindowSizeRules) {
    Lib lib;
    ASSERT_NE(lib.h, nullptr) << dlerror();
    auto init = lib.Get<InitMenuDeviceFn>("InitMenuDevice");
    auto set = lib.Get<SetDeviceMenuDeviceFn>("SetDeviceMenuDevice");
    auto show = lib.Get<ShowMenuDeviceFn>("ShowMenuDevice");
    auto deinit = lib.Get<DeInitMenuDeviceFn>("DeInitMenuDevice");
    const std::vector<DeviceMenuRecord> rig = OneUnit();
    const DeviceMenuRecordVector view = View(rig);
    EXPECT_EQ(set(&view), 0) << "not initialised";
    EXPECT_EQ(show(0, 0, 700, 700), 0);
    // Remembered before init, so that an application object created by the library would show up
    // as a different address.
    QCoreApplication* host = QCoreApplication::instance();
    ASSERT_EQ(init(1, &First), 1);
    EXPECT_EQ(QCoreApplication::instance(), host) << "the host's application object is used";
    EXPECT_EQ(init(1, &Second), 0) << "already initialised";
    EXPECT_EQ(set(&view), 1);
    // (x, y, width, height) shown -> position and size seen.
    const struct {
        // If either side is too small, both fall back: 900 x 500 becomes 800 x 600, not 900 x 600.
        // A size that is large enough is kept, as 1000 x 700 shows.
        int x, y, w, h;
        QSize size;
        QPoint at;
    } cases[] = {{0, 0, 700, 700, {800, 600}, {}}, {0, 0, 900, 500, {800, 600}, {}},
                 {10, 0, 1000, 700, {1000, 700}, {10, 0}}};
    for (const auto& c : cases) {
        QSize seen;
        QPoint at;
        // Set up before show(), which returns only after the window has closed. The handler notes
        // the geometry and closes the window itself, or the test would hang.
        dlv::test::OnNextShown([](QWidget* w) { return w->objectName() == "cMainWindow"; }, [&](QWidget* w) {
            seen = w->size();
            at = w->pos();
            w->close();
        }, "device panel");
        EXPECT_EQ(show(c.x, c.y, c.w, c.h), 1);
        EXPECT_EQ(seen, c.size) << c.w << "x" << c.h;
        // A null point means that the position is not checked in that case.
        if (!c.at.isNull()) {
            EXPECT_EQ(at, c.at);
        }
    }
    EXPECT_EQ(deinit(), 1);
    EXPECT_EQ(PanelDialog(), nullptr);
    // After DeInit the library refuses records just as it did before the first init.
    EXPECT_EQ(set(&view), 0);
    EXPECT_EQ(init(1, &First), 1) << "initialised again after DeInit";
    // Each successful init is paired with a deinit, which leaves the loaded library uninitialised
    // for whichever test comes next.
    EXPECT_EQ(deinit(), 1);
}
