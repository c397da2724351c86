// The exports of the gain-profile library and its process-wide state.
#include "Ampcurve.h"
#include "GainWindow.h"

#include <QApplication>
#include <QPointer>

namespace dlv {
namespace {

// The window works on the model through a plain pointer, so the model has to outlive it; the
// destructor therefore deletes the window before any member goes. QPointer turns null when the
// host's parent widget destroys the window, which is why the exports test it instead of keeping a
// flag.
struct LibraryState {
    GainCurveModel model;
    QPointer<CGainWindow> window;
    ProfileChangedCallback callback = nullptr;
    // -1 means that no language is waiting for a window.
    int pendingLanguage = -1;
    QString pendingPath;
    QApplication* ownApp = nullptr;
    bool initialised = false;

    // The button images register themselves when the library loads and
    // unregister when it unloads (the resource compiler's static objects).
    ~LibraryState() {
        // Widgets can only be destroyed while an application object exists. The window goes first,
        // then the application made here, if any.
        if (initialised && QCoreApplication::instance()) {
            if (window) {
                window->close();
                delete window.data();
            }
            delete ownApp;
        }
    }
};

LibraryState& State() {
    static LibraryState s;
    return s;
}

QString FromUtf16(const char16_t* path) { return path ? QString::fromUtf16(path) : QString(); }

} // namespace
} // namespace dlv

using namespace dlv;

extern "C" {

int acShowWindow(int x, int y, int width, int height, int timeRangeNs, double permittivity, void* parent,
                 bool createApplication) {
    LibraryState& s = State();
    if (!s.initialised) {
        // A second application object in one process is fatal in Qt, so one
        // is made only when the host runs none.
        if (createApplication && !QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv for its whole life, so they must not
            // live on the stack.
            static int argc = 1;
            static char name[] = "Ampcurve";
            static char* argv[] = {name, nullptr};
            s.ownApp = new QApplication(argc, argv);
        }
        s.initialised = true;
    }
    // The time range and permittivity are taken only when a window is created; with one present, a
    // call just sizes, moves and shows it.
    if (!s.window) {
        s.window = new CGainWindow(&s.model, timeRangeNs, permittivity);
        // Owned by the host's window: it stays above it and goes with it.
        if (parent)
            s.window->setParent(static_cast<QWidget*>(parent), s.window->windowFlags());
        s.window->SetCallback(s.callback);
        // The language comes before the path, because SetLanguage sets the general title and
        // SetPath then puts the file name there.
        if (s.pendingLanguage >= 0) {
            s.window->SetLanguage(s.pendingLanguage);
            s.pendingLanguage = -1;
        }
        if (!s.pendingPath.isEmpty())
            s.window->SetPath(s.pendingPath);
    }
    s.window->resize(width, height);
    s.window->move(x, y);
    s.window->show();
    return 0;
}

int acSetTrace(const float* samples, int count) {
    LibraryState& s = State();
    if (!s.window)
        return 3;
    s.window->SetTrace(samples, count);
    return 0;
}

int acLoadProfile(const char16_t* path) {
    LibraryState& s = State();
    const QString p = FromUtf16(path);
    if (!s.model.Load(p.toStdString()))
        return 1;
    if (s.window) {
        s.window->ModelChanged();
        s.window->SetPath(p);
    } else {
        s.pendingPath = p;
    }
    // Called last, so a host that asks for gains inside the callback already gets the new profile.
    if (s.callback)
        s.callback();
    return 0;
}

int acSaveProfile(const char16_t* path) { return State().model.Save(FromUtf16(path).toStdString()) ? 0 : 2; }

// Works without a window too: the initial profile is linear with 1 dB, so sample 500 of 1000 gives
// 10^(0.5/20), about 1.06.
double acGetGainVal(int sample, int count) { return State().model.GainFactor(sample, count); }

void acSetProfileChangedCallback(ProfileChangedCallback callback) {
    LibraryState& s = State();
    s.callback = callback;
    if (s.window)
        s.window->SetCallback(callback);
}

int getWindowState(void) {
    const LibraryState& s = State();
    return s.window && s.window->isVisible() ? 1 : 0;
}

void acCloseWindow(void) {
    // Closing only hides the dialog; the object keeps its trace, and acShowWindow brings it back.
    if (LibraryState& s = State(); s.window)
        s.window->close();
}

int acGetWindowParameters(int out[4]) {
    LibraryState& s = State();
    if (!s.window)
        return 3;
    // The frame corner matches what move() expects and the client size what resize() expects, so
    // the four values can be passed back to acShowWindow.
    const QPoint frame = s.window->frameGeometry().topLeft();
    out[0] = frame.x();
    out[1] = frame.y();
    out[2] = s.window->width();
    out[3] = s.window->height();
    return 0;
}

int acSetLanguage(int index) {
    LibraryState& s = State();
    if (!s.window) {
        // Stored unchecked; the index is looked up when the window is created, and a negative one
        // is ignored there.
        s.pendingLanguage = index;
        return 0;
    }
    return s.window->SetLanguage(index) ? 0 : 4;
}

} // extern "C"
