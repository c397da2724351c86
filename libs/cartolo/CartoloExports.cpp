// The C exports: library state, the -10 guard, conversions of the host's
// arguments.
#include "Cartolo.h"

#include "CartoloWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>

using cartolo::Cartolo;

namespace {

// True between a successful cartolo_Init and cartolo_Deinit.
bool libInitialised = false;
// Set only when cartolo_Init had to create the application itself; a host's own QApplication is
// never stored here, so cartolo_Deinit leaves it alone.
QApplication* ownApplication = nullptr;
// Owned here: created by cartolo_Init, deleted by cartolo_Deinit.
Cartolo* mapWindow = nullptr;
// QApplication keeps a reference to its argument count, so this must live at least as long as the
// application and cannot be a local of cartolo_Init.
int appArgc = 0;

// Turns a null pointer into an empty string, so the window's methods never get a raw host pointer
// for text.
QString Text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

} // namespace

// Returns from the calling function with the given answer, or with none when the argument is left
// empty for void functions. It has to come before the first use of mapWindow.
#define CARTOLO_GUARD(result) \
    if (!libInitialised || !mapWindow) \
    return result

extern "C" {

// May be called repeatedly: while the window exists, the same window id is returned. The
// application must exist before the window, as Qt cannot create a widget without a QApplication.
uintptr_t cartolo_Init(void) {
    libInitialised = true;
    if (!QCoreApplication::instance()) {
        ownApplication = new QApplication(appArgc, nullptr);
    }
    if (!mapWindow) {
        // A host running a bare QCoreApplication cannot show widgets. The flag is taken back, so
        // the guarded functions go on refusing, and 0 is returned.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            libInitialised = false;
            return 0;
        }
        mapWindow = new Cartolo(nullptr);
    }
    // Asking for winId() makes Qt create the native window even if the map has not been shown yet.
    return uintptr_t(mapWindow->winId());
}

// The flag falls first, so a host that calls back into the library during the close event gets the
// guard's answer. Calling it again, or without cartolo_Init, is harmless and also returns 0.
int cartolo_Deinit(void) {
    libInitialised = false;
    if (mapWindow) {
        // A close event whether the window is shown or not: downloads stop
        // and the host hears of it.
        QCloseEvent close;
        // sendEvent runs the handler before returning, so the window is still whole while it
        // reacts.
        QCoreApplication::sendEvent(mapWindow, &close);
        mapWindow->hide();
        delete mapWindow;
        // Cleared so that a later cartolo_Init builds a new window.
        mapWindow = nullptr;
    }
    // Comes after the window's deletion, because widgets must not outlive their QApplication.
    if (ownApplication) {
        QCoreApplication::exit(0);
        delete ownApplication;
        ownApplication = nullptr;
    }
    return 0;
}

void cartolo_showMap(void) {
    CARTOLO_GUARD();
    mapWindow->showMap();
}
void cartolo_closeMapWindow(void) {
    CARTOLO_GUARD();
    mapWindow->closeMapWindow();
}
// Before cartolo_Init the answer is false, the same as for a hidden window.
bool cartolo_isWindowVisible(void) {
    CARTOLO_GUARD(false);
    return mapWindow->isWindowVisible();
}
void cartolo_redrawMap(void) {
    CARTOLO_GUARD();
    mapWindow->redrawMap();
}
void cartolo_clearMemory(void) {
    CARTOLO_GUARD();
    mapWindow->clearMemory();
}
void cartolo_checkIfOnline(void) {
    CARTOLO_GUARD();
    mapWindow->checkIfOnline();
}
int cartolo_setMapWindowGeometry(int x, int y, int w, int h) {
    CARTOLO_GUARD(-10);
    return mapWindow->setMapWindowGeometry(x, y, w, h);
}
int cartolo_getWindowParameters(int* x, int* y, int* w, int* h) {
    CARTOLO_GUARD(-10);
    return mapWindow->getWindowParameters(x, y, w, h);
}
int cartolo_setMapWindowParent(uintptr_t owner) {
    CARTOLO_GUARD(-10);
    return mapWindow->setMapWindowParent(owner);
}
void cartolo_setLanguage(int lang) {
    CARTOLO_GUARD();
    mapWindow->setLanguage(lang);
}
void cartolo_setProvider(int provider) {
    CARTOLO_GUARD();
    mapWindow->setProvider(provider);
}
int cartolo_getProvider(void) {
    CARTOLO_GUARD(-10);
    return mapWindow->provider();
}
// A null folder arrives as an empty text and so gets the answer for one.
int cartolo_setLocalTilesFolder(const char16_t* folder) {
    CARTOLO_GUARD(-10);
    return mapWindow->setLocalTilesFolder(Text(folder));
}
void cartolo_setForceOffline(bool on) {
    CARTOLO_GUARD();
    mapWindow->setForceOffline(on);
}
void cartolo_setOverwriteTiles(bool on) {
    CARTOLO_GUARD();
    mapWindow->setOverwriteTiles(on);
}
// The first argument of setZoomLimit selects the limit: 0 for native maximum, 1 for maximum, 2 for
// minimum. The three exports must keep these numbers in step with the window.
void cartolo_setMaxNativeZoom(int zoom) {
    CARTOLO_GUARD();
    mapWindow->setZoomLimit(0, zoom);
}
void cartolo_setMaxZoom(int zoom) {
    CARTOLO_GUARD();
    mapWindow->setZoomLimit(1, zoom);
}
void cartolo_setMinZoom(int zoom) {
    CARTOLO_GUARD();
    mapWindow->setZoomLimit(2, zoom);
}
void cartolo_setMapView(double lon, double lat, int zoom) {
    CARTOLO_GUARD();
    mapWindow->setMapView(lon, lat, zoom);
}
void cartolo_goHome(void) {
    CARTOLO_GUARD();
    mapWindow->goHome();
}
// A null path is passed on as an empty text.
int cartolo_setGpsFile(const char16_t* path, int fitMap, bool showPath, bool isActive) {
    CARTOLO_GUARD(-10);
    return mapWindow->setGpsFile(Text(path), fitMap, showPath, isActive);
}
void cartolo_setPathVisible(int track, bool visible, int fitMap) {
    CARTOLO_GUARD();
    mapWindow->setPathVisible(track, visible, fitMap);
}
bool cartolo_setPathActive(int track, bool active) {
    CARTOLO_GUARD(false);
    return mapWindow->setPathActive(track, active);
}
void cartolo_setMultiActivePathes(bool on) {
    CARTOLO_GUARD();
    mapWindow->setMultiActivePathes(on);
}
// The first argument of setColor selects the slot: 0 and 1 for the active track and its selected
// fragment, 2 and 3 for the passive ones. The COLORREF goes through unconverted, unlike the label
// colours, which are converted in this layer.
void cartolo_setColorActiveTrack(uint32_t c) {
    CARTOLO_GUARD();
    mapWindow->setColor(0, c);
}
void cartolo_setColorActiveTrackSelectFragment(uint32_t c) {
    CARTOLO_GUARD();
    mapWindow->setColor(1, c);
}
void cartolo_setColorPassiveTrack(uint32_t c) {
    CARTOLO_GUARD();
    mapWindow->setColor(2, c);
}
void cartolo_setColorPassiveTrackSelectFragment(uint32_t c) {
    CARTOLO_GUARD();
    mapWindow->setColor(3, c);
}
// Each time comes as two 32-bit halves, low half first; one second is 10,000,000 ticks. Swapping
// the halves would compile without complaint and give a wholly different date.
void cartolo_selectTracePartDate(uint32_t startLo, uint32_t startHi, uint32_t endLo, uint32_t endHi, int fitMap) {
    CARTOLO_GUARD();
    mapWindow->selectTracePartDate(cartolo::fileTimeToDateTime(startLo, startHi),
                                   cartolo::fileTimeToDateTime(endLo, endHi), fitMap);
}
void cartolo_clearSelecionPath(void) {
    CARTOLO_GUARD();
    mapWindow->clearSelecionPath();
}
// The 0 says that the request was passed on, not that a point was found; cartolo_showPointXY, by
// contrast, returns the window's own answer.
int cartolo_showPointDate(int track, uint32_t timeLo, uint32_t timeHi, bool pan) {
    CARTOLO_GUARD(-10);
    mapWindow->showPointDate(track, cartolo::fileTimeToDateTime(timeLo, timeHi), pan);
    return 0;
}
int cartolo_showPointXY(double lon, double lat, bool pan) {
    CARTOLO_GUARD(-10);
    return mapWindow->showPointXY(lon, lat, pan);
}
void cartolo_clearSelecionPoint(void) {
    CARTOLO_GUARD();
    mapWindow->clearSelecionPoint();
}
// Time, colour and text are converted here, so the window receives Qt values; type and flag go
// through unchanged.
void cartolo_setLabelDate(uint32_t timeLo, uint32_t timeHi, uint32_t colour, const char16_t* text, int type,
                          int flag) {
    CARTOLO_GUARD();
    mapWindow->setLabelDate(cartolo::fileTimeToDateTime(timeLo, timeHi), cartolo::ColorFromColorref(colour),
                            Text(text), type, flag);
}
void cartolo_setLabelXY(double lon, double lat, uint32_t colour, const char16_t* text, int type, int flag) {
    CARTOLO_GUARD();
    mapWindow->setLabelXY(lon, lat, cartolo::ColorFromColorref(colour), Text(text), type, flag);
}
// Unlike cartolo_setLabelDate, the raw time halves are handed over without conversion. The answer
// is 0 whether or not a label matched.
int cartolo_deleteLabelDate(uint32_t timeLo, uint32_t timeHi, int type) {
    CARTOLO_GUARD(-10);
    mapWindow->deleteLabelDate(timeLo, timeHi, type);
    return 0;
}
int cartolo_deleteLabelXY_Cartolo(double lon, double lat, int type) {
    CARTOLO_GUARD(-10);
    mapWindow->deleteLabelXY(lon, lat, type);
    return 0;
}
void cartolo_clearLabels(int type) {
    CARTOLO_GUARD();
    mapWindow->clearLabels(type);
}
// Answers 0 once the line has been passed on; it does not tell whether the line could be used.
int cartolo_setTracePoint(int track, const char16_t* line, int mode) {
    CARTOLO_GUARD(-10);
    mapWindow->setTracePoint(track, Text(line), mode);
    return 0;
}
void cartolo_stopDrawingRealTime(void) {
    CARTOLO_GUARD();
    mapWindow->stopDrawingRealTime();
}
// A false answer may also mean that cartolo_Init has not run.
bool cartolo_setWriteLog(bool enable, const char16_t* path) {
    CARTOLO_GUARD(false);
    return mapWindow->setWriteLog(enable, Text(path));
}
// The callback setters have no guard, because the pointers are kept outside the window: a host can
// register them before cartolo_Init. A later call replaces the earlier pointer.
intptr_t cartolo_setUserClickLabelCallback(UserClickLabelCallback fn) {
    cartolo::HostCallbacks().clickLabel = fn;
    return intptr_t(fn);
}
intptr_t cartolo_setUserDblClickLabelCallback(UserClickLabelCallback fn) {
    cartolo::HostCallbacks().dblClickLabel = fn;
    return intptr_t(fn);
}
intptr_t cartolo_setUserClickMapCallback(UserClickMapCallback fn) {
    cartolo::HostCallbacks().clickMap = fn;
    return intptr_t(fn);
}
intptr_t cartolo_setUserDblClickMapCallback(UserClickMapCallback fn) {
    cartolo::HostCallbacks().dblClickMap = fn;
    return intptr_t(fn);
}
// The function must stay callable until cartolo_Deinit returns, as that call sends the window a
// close event too.
intptr_t cartolo_setUserCloseTheWindowCallback(UserCloseTheWindowCallback fn) {
    cartolo::HostCallbacks().closeWindow = fn;
    return intptr_t(fn);
}

} // extern "C"
