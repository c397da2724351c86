// The four exports of the device panel library and its library-wide state.
#include "Rigpanel.h"
#include "cConWindow.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>

using namespace rigpanel;

namespace {

struct PanelState {
    QApplication* ownApplication = nullptr; // only when the host has none
    cConWindow* window = nullptr;
    bool initialised = false;
    // Stays installed after DeInitMenuDevice; the next InitMenuDevice replaces it.
    QTranslator* translator = nullptr;
};

PanelState& State() {
    static PanelState s;
    return s;
}

} // namespace

extern "C" {

int32_t InitMenuDevice(int32_t language, DeviceSaveCallback callback) {
    PanelState& s = State();
    if (s.initialised)
        return 0;
    // The host's application object is used; a second one would break its event loop.
    if (!QCoreApplication::instance()) {
        static int argc = 0;
        s.ownApplication = new QApplication(argc, nullptr);
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    // The window is built before the translator goes in: its title keeps the built-in text.
    if (s.translator) {
        QCoreApplication::removeTranslator(s.translator);
        delete s.translator;
        s.translator = nullptr;
    }
    s.window = new cConWindow(callback);
    const char* catalogue = language == 2 ? ":/Rigpanel/rigpanel_en.qm" : language == 3 ? ":/Rigpanel/rigpanel_zh.qm" : nullptr;
    if (catalogue) {
        auto* t = new QTranslator;
        if (t->load(QString::fromLatin1(catalogue)) && QCoreApplication::installTranslator(t))
            s.translator = t;
        else
            delete t;
    }
    s.initialised = true;
    return 1;
}

int32_t SetDeviceMenuDevice(const DeviceMenuRecordVector* records) {
    PanelState& s = State();
    if (!s.initialised)
        return 0;
    return s.window->SetDeviceMenuDevice(records);
}

int32_t ShowMenuDevice(int32_t x, int32_t y, int32_t width, int32_t height) {
    PanelState& s = State();
    if (!s.initialised)
        return 0;
    cConWindow* w = s.window;
    if (x != 0 || y != 0)
        w->move(x, y);
    if (width >= 800 && height >= 600)
        w->resize(width, height);
    else
        w->resize(800, 600);
    w->setWindowIcon(QIcon());
    w->setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    w->exec();
    return 1;
}

int32_t DeInitMenuDevice(void) {
    PanelState& s = State();
    delete s.window;
    s.window = nullptr;
    delete s.ownApplication;
    s.ownApplication = nullptr;
    s.initialised = false;
    return 1;
}

} // extern "C"
