// The exports of the palette setup library and its one window's state.
#include "Huedial.h"
#include "HuedialWindow.h"
#include "ResourceLibrary.h"

#include <QApplication>

#include <dlfcn.h>

namespace dlv {
namespace {

HuedialState& State() {
    static HuedialState s;
    return s;
}

QPointer<HuedialWindow>& Window() {
    static QPointer<HuedialWindow> w;
    return w;
}

void*& Resources() {
    static void* handle = nullptr;
    return handle;
}

// The folder this library was loaded from.
std::string LibraryDir() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ShowHuedialWindow), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace
} // namespace dlv

using namespace dlv;

int nHuedial = 0;

extern "C" {

int ShowHuedialWindow(const uint32_t* palette, int count, HuedialAppliedCallback applied, int language) {
    // The file, grey and colour operations always write 256 entries.
    if (count != 256 || !palette || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    if (HuedialWindow* old = Window()) {
        Window() = nullptr;
        delete old;
    }
    // The texts of the language's resource library beside this one, else the built-in Russian ones.
    FreeResourceLibrary(Resources());
    Resources() = UseResourceLibrary(reinterpret_cast<const void*>(&ShowHuedialWindow), "Huedial", language);
    HuedialState& s = State();
    s.palette.assign(palette, palette + count);
    s.applyToAll = false;
    s.applied = applied;
    auto* w = new HuedialWindow(&s, LibraryDir());
    Window() = w;
    // A window deleted after a newer one was shown leaves the newer one's texts.
    QObject::connect(w, &QObject::destroyed, [w](QObject*) {
        if (!Window() || Window().data() == w)
            FreeResourceLibrary(Resources());
    });
    w->show();
    w->update();
    return 1;
}

int CloseHuedialWindow(void) {
    if (HuedialWindow* w = Window()) {
        Window() = nullptr;
        w->OnCancel();
    }
    return 0;
}

int fnHuedial(void) { return 42; }

} // extern "C"

CHuedial::CHuedial() = default;
CHuedial& CHuedial::operator=(const CHuedial&) { return *this; }
