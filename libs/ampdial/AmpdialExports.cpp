// The exports of the gain setup library and its one window's state.
#include "Ampdial.h"
#include "AmpdialWindow.h"
#include "ResourceLibrary.h"

#include <QApplication>

namespace dlv {
namespace {

AmpdialState& State() {
    static AmpdialState s;
    return s;
}

QPointer<AmpdialWindow>& Window() {
    static QPointer<AmpdialWindow> w;
    return w;
}

void*& Resources() {
    static void* handle = nullptr;
    return handle;
}

} // namespace
} // namespace dlv

using namespace dlv;

int nAmpdial = 0;

extern "C" {

int ShowAmpdialWindow(const float* gainsIn, float* gainsOut, const float* trace, int count, float* maxOut,
                      AmpdialAppliedCallback applied, int language) {
    if (count <= 0 || !maxOut || !applied || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    // A window still open would share the arrays of the new one: it goes.
    if (AmpdialWindow* old = Window())
        delete old;
    // The texts of the language's resource library beside this one, else the built-in Russian ones.
    FreeResourceLibrary(Resources());
    Resources() = UseResourceLibrary(reinterpret_cast<const void*>(&ShowAmpdialWindow), "Ampdial", language);
    AmpdialState& s = State();
    const size_t n = size_t(count);
    s.count = count;
    s.gains.assign(n, 1.0f);
    if (gainsIn)
        s.gains.assign(gainsIn, gainsIn + n);
    s.trace.assign(n, 0.0f);
    if (trace)
        s.trace.assign(trace, trace + n);
    s.shown.resize(n);
    s.dB.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.dB[i] = 20.0f * std::log10(s.gains[i]);
        s.shown[i] = s.trace[i] * s.gains[i];
    }
    s.user.clear();
    s.mode = 3;
    s.hovered = s.dragged = -1;
    s.gainsOut = gainsOut;
    s.maxOut = maxOut;
    s.applied = applied;
    auto* w = new AmpdialWindow(&s);
    Window() = w;
    // Its texts stay readable while it lives; the library goes with the window.
    // A window deleted after a newer one was shown leaves the newer one's texts.
    QObject::connect(w, &QObject::destroyed, [w](QObject*) {
        if (!Window() || Window().data() == w)
            FreeResourceLibrary(Resources());
    });
    w->show();
    w->update();
    return 1;
}

int CloseAmpdialWindow(void) {
    if (AmpdialWindow* w = Window()) {
        w->OnCancel();
        Window() = nullptr;
    }
    return 0;
}

int fnAmpdial(void) { return 42; }

} // extern "C"

CAmpdial::CAmpdial() = default;
CAmpdial& CAmpdial::operator=(const CAmpdial&) { return *this; }
