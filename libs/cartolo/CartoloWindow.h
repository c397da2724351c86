/*
 * Keeps the state of a map in C++ members and shows it through an embedded web view. Host-side
 * methods such as setLabelXY and setPathVisible take numbers and Qt types; events from the page
 * enter through CartoloBridge, whose slots share their names and signatures with slots of the
 * Cartolo widget, and carry coordinates as strings. Labels exist in two forms, placed by a time or
 * by a point, and tracks are addressed by their index in parallel lists. A signature changed in
 * one of the two classes has to be matched in the other and in the page's script.
 */
#pragma once
// Cartolo: the map window. Holds the model of tracks, labels, cursor and
// view, writes the whole Leaflet page from it, then changes the live page
// with short statements; the page calls back through the bridge object
// "Cartolo" (this window, over a web channel).
#include "Cartolo.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <vector>

class QGroupBox;
class QLabel;
class QListWidget;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QWebChannel;
class QWebEngineView;

namespace cartolo {

class LoaderTiles;

// A label fixed to a point. Longitude comes before latitude, the reverse of Leaflet's own order,
// and the colour is held as text, where DateLabel holds a QColor.
struct LabelXY {
    double lon = 0, lat = 0;
    QString color, text;
    int type = 0;
    QString varName;
};
// A label fixed to a moment. It has no coordinates, so a position must be derived from its time
// before it can be drawn at a point.
struct DateLabel {
    QDateTime time;
    QColor color;
    QString text;
    int type = 0;
    QString varName;
};
// Index entry tying a key to a script variable name. By the convention given at removeLabels, kind
// is 1 for a label placed by time and 2 for one placed by point.
struct LabelId {
    QString key, varName;
    double lon = 0, lat = 0;
    short type = 0, kind = 0;
};

// The host's callbacks; they live in the library, outside the window.
struct Callbacks {
    // Each pointer starts null, meaning no callback is set, so test it before the call: calling a
    // null function pointer is undefined behaviour.
    UserClickLabelCallback clickLabel = nullptr, dblClickLabel = nullptr;
    UserClickMapCallback clickMap = nullptr, dblClickMap = nullptr;
    UserCloseTheWindowCallback closeWindow = nullptr;
};
// Returns a reference, so an assignment through it changes the shared set and not a copy.
Callbacks& HostCallbacks();

// The 64-bit value is split in two, low half first: lo = 0 and hi = 1 stand for 4294967296.
QDateTime fileTimeToDateTime(uint32_t lo, uint32_t hi);
uint64_t dateTimeToFileTime(const QDateTime& t);
// A Windows COLORREF keeps red in its lowest byte, the reverse of #RRGGBB: 0x0000FF is pure red
// and 0xFF0000 pure blue.
QColor ColorFromColorref(uint32_t c);
// Text for a single-quoted script string.
QString ScriptString(const QString& s);

class Cartolo;

// What the page may call, and nothing more: the window's own slots and
// properties stay out of the page's reach.
class CartoloBridge : public QObject {
    Q_OBJECT
public:
    explicit CartoloBridge(Cartolo* window);

public Q_SLOTS:
    void boundsMap(const QString& upEdge, const QString& leftEdge, const QString& downEdge, const QString& rightEdge,
                   int zoomMap);
    void baselayerChanged(const QString& nameLayer);
    // A web channel delivers results asynchronously, so the script gets this int in a callback and
    // not as the value of the call.
    int userClekedByMap(const QString& dolgX, const QString& shirY);
    int userDblClekedByMap(const QString& dolgX, const QString& shirY);
    void userClekedByLabel(const QString& dolgX, const QString& shirY, int typeLabel);
    void userDblClekedByLabel(const QString& dolgX, const QString& shirY, int typeLabel);
    void userMouseMoveOnMap(const QString& dolgX, const QString& shirY);

private:
    // A plain pointer that does not keep the window alive; no slot may run through it once the
    // window is destroyed.
    Cartolo* m_window;
};

// Being a QWidget, it must be created and used on the GUI thread; a host working from another
// thread has to pass its calls over first.
class Cartolo : public QWidget {
    Q_OBJECT
public:
    explicit Cartolo(QWidget* parent = nullptr);
    ~Cartolo() override;

    // ---- model operations ----
    void clearMemory();
    void closeMapWindow();
    bool isWindowVisible();
    int getWindowParameters(int* x, int* y, int* w, int* h);
    void goHome();
    void clearSelecionPoint();
    void clearSelecionPath();
    void clearLabels(int type);
    int deleteLabelDate(const QDateTime& time, int type);
    // Overload taking the time as two 32-bit halves, low half first, followed by the label type.
    int deleteLabelDate(uint32_t lo, uint32_t hi, int type);
    int deleteLabelXY(double lon, double lat, int type);
    void checkIfDeleteOverlay();
    void convertLabelsDateToLabelXY(int flag);
    void addLabelFromGpsFile(const QString& line);
    void makeGpsPath(int index, int fitMap);
    QString gpsPath_ToString(int index);
    QString labelXY_ToString(const LabelXY& l);
    int latLngToQDatetime(int index, double lon, double lat, int mode, QDateTime* out, int labelType = 0);
    QString qColorToHex(const QColor& c);
    void runScript(const QString& js);
    bool writeToLog(const QString& line);
    bool setWriteLog(bool enable, const QString& path);

    // ---- content ----
    int setGpsFile(const QString& path, int fitMap, bool showPath, bool isActive);
    void setLabelDate(const QDateTime& time, const QColor& colour, const QString& text, int type, int pan);
    int setLabelXY(double lon, double lat, const QColor& colour, const QString& text, int type, int pan,
                   const QString& varName = QString());
    void updateLatLng_In_LabelsId_NameList(const QString& varName, double lon, double lat);
    void selectTracePartDate(const QDateTime& t1, const QDateTime& t2, int fitMap);
    bool setPathActive(int track, bool active);
    void setPathVisible(int track, bool visible, int fitMap);
    int showPointDate(int track, const QDateTime& time, bool pan);
    int showPointXY(double lon, double lat, bool pan);
    void setMapView(double lon, double lat, int zoom);
    void setTracePoint(int track, const QString& line, int fitMap);
    void stopDrawingRealTime();

    // ---- readers ----
    bool isFileXML(const QString& path);
    int readGpX_File(const QString& path, int fitMap, bool showPath, bool isActive);
    int readGpsFile(const QString& path, bool showPath, bool isActive);
    int readGpcFile(const QString& path, bool showPath, bool isActive);

    // ---- settings ----
    void setLanguage(int code);
    void setLanguage(const QString& code);
    void setProvider(int num);
    int provider() const { return providerNum; }
    void setColor(int which, uint32_t colorref);
    void setZoomLimit(int which, int zoom);
    void setForceOffline(bool on);
    void setWorkingOffline(bool on);
    void setOverwriteTiles(bool on);
    int setLocalTilesFolder(const QString& path);
    int setMapWindowGeometry(int x, int y, int w, int h);
    int setMapWindowParent(uintptr_t owner);
    // Only stores the flag. pathActive is not touched here, so tracks that are already active stay
    // so when the flag is turned off.
    void setMultiActivePathes(bool on) { blMultiActivePathes = on; }
    void checkPermissionWriteTiles();

    // The page text redrawMap would load now.
    QString pageText();
    bool mapDrawn() const { return blMapDrawn; }
    int trackCount() const { return int(gpsPathes.size()); }
    // There is no range check: i must lie in 0 to trackCount() - 1. The reference points into
    // gpsPathes, so don't hold it across a call that adds or removes tracks.
    const QStringList& trackPoints(int i) const { return gpsPathes[i]; }
    QString tilesFolder() const { return folderToLocalTiles; }
    QString currentStyleFolder() const { return styleFolder; }
    QString currentUrlZXY() const { return urlZXY; }
    // Null until a loader has been assigned, so check it before use. The caller gets a view of the
    // member, not a new object.
    LoaderTiles* loader() const { return loaderTiles; }
    bool workingOffline() const { return blWorkingOffline; }
    // Host names of the tile services (settings; built-in public servers).
    static QString ServiceUrl(const char* key);

public Q_SLOTS:
    void redrawMap();
    void showMap();
    void updateUrl_ZXYAndCurrentStyleFolderByCurrentLayerName();
    // Called by the page.
    void boundsMap(const QString& upEdge, const QString& leftEdge, const QString& downEdge, const QString& rightEdge,
                   int zoomMap);
    void baselayerChanged(const QString& nameLayer);
    int userClekedByMap(const QString& dolgX, const QString& shirY);
    int userDblClekedByMap(const QString& dolgX, const QString& shirY);
    void userClekedByLabel(const QString& dolgX, const QString& shirY, int typeLabel);
    void userDblClekedByLabel(const QString& dolgX, const QString& shirY, int typeLabel);
    void userMouseMoveOnMap(const QString& dolgX, const QString& shirY);
    void checkIfOnline();
    void onResult(QNetworkReply* reply);
    void on_inetAcessChenged();
    // The on_object_signal names follow the pattern that QMetaObject::connectSlotsByName looks
    // for. Where that mechanism makes the connection, renaming a slot or its widget's object name
    // breaks it without a compile error, and adding an explicit connect makes the slot run twice
    // per click.
    void on_btnForceOffline_clicked();
    void on_btnPrepare_clicked();
    void on_btnMakeOffline_clicked();
    void on_btnStop_clicked();
    void on_pushButtonClr_clicked();
    void on_btnSaveHTML_clicked();
    void progressLoaderTiles(int val1, int val2);
    void enableDisableBtnsCache();
    void populateJavaScriptWindowObject();
    void regEventsInJavaScripts();

protected:
    // Sees events only of objects on which this window was installed as a filter. Returning true
    // swallows the event; returning false lets it go on to the object.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // One body for both kinds of click, with dbl telling the double click from the single; the int
    // matches the result type of the two public slots.
    int mapClick(const QString& dolgX, const QString& shirY, bool dbl);
    void labelClick(const QString& dolgX, const QString& shirY, int typeLabel, bool dbl);
    void setupUi();
    void retranslate();
    void sendTrack(int track);
    // Removes the labels of one type placed by time (kind 1) or by point (kind 2) under key.
    bool removeLabels(int type, int kind, const QString& key);

public:
    // The form.
    QStackedWidget* stackedWidget = nullptr;
    QWidget *page = nullptr, *page_2 = nullptr;
    QWebEngineView* webView = nullptr;
    QListWidget* listWidget = nullptr;
    QGroupBox* groupBox = nullptr;
    QPushButton *btnPrepare = nullptr, *btnMakeOffline = nullptr, *btnStop = nullptr, *btnEmulatePath = nullptr,
                *pushButtonClr = nullptr, *btnSaveHTML = nullptr, *btnForceOffline = nullptr;
    QProgressBar *progressBarPage1 = nullptr, *progressBar = nullptr;
    QLabel *labelProgress = nullptr, *label_InetAccess = nullptr;
    QWidget* widgetSpace = nullptr;
    QSpinBox* spinBoxDelay = nullptr;

private:
    QWebChannel* channel = nullptr;
    CartoloBridge* bridge = nullptr;
    bool pageLoading = false;
    QStringList pendingScripts;
    bool blBoundsRequested = false;
    // An integer wide enough for a native window handle; 0 stands for no owner.
    uintptr_t ownerWindow = 0;
    bool blOwnerPending = false;
    QRect windowRect;
    bool blGeometryPending = false;
    bool blMultiActivePathes = false;
    // Colours are text in the #RRGGBB form: #DD0000 is red 221, green 0, blue 0.
    QString colorActiveTrack = QStringLiteral("#DD0000"), colorActiveTrackSelectFragment = QStringLiteral("#33CCFF"),
            colorPassiveTrack = QStringLiteral("#CC9966"), colorPassiveTrackSelectFragment = QStringLiteral("#6666CC");
    // In Leaflet, zooms above maxNativeZoom reuse its tiles enlarged. With both at 19 nothing is
    // enlarged; a maxZoom of 21 would draw zoom 19 tiles at four times their width.
    int maxNativeZoom = 19, maxZoom = 19, minZoom = 0;
    int providerNum = 0;
    bool blNoWritePermission = false;
    QString mapViewScript;
    bool blRedrawBusy = false;
    QString nameLabels = QStringLiteral("Labels"), nameMetal = QStringLiteral("Metal"), nameGpr = QStringLiteral("GPR");
    // Default QDateTime values are invalid, so these two mean nothing until a selection has been
    // set.
    QDateTime selectionStart, selectionEnd;
    bool blSelection = false;
    bool blOverWriteTiles = false;
    bool blMapDrawn = false;
    bool blMetalOverlay = false, blGprOverlay = false, blLabelsOverlay = false;
    double north = 0, west = 0, south = 0, east = 0;
    int zoom = 0;
    int maxTilesForView = 500;
    bool blShowRectDownloadBounds = false, blForceOffline = false;
    LoaderTiles* loaderTiles = nullptr;
    QString circleCursorLatLng;
    // The layer name and its cache folder form a pair and must change together, or tiles of one
    // style would be looked up in the folder of another.
    QString currentLayerName = QStringLiteral("OSM"), styleFolder = QStringLiteral("osm");
    short inetAccess = -1;
    bool blWorkingOffline = true;
    std::vector<DateLabel> labelsDate;
    std::vector<LabelXY> labelsUsual, labelsMetal, labelsGpr;
    QString folderToLocalTiles;
    // The trailing slash matters when this serves as a base address: without it a relative name
    // would replace "Leaflet", turning a.js into qrc:/a.js and not qrc:/Leaflet/a.js.
    QString baseUrl = QStringLiteral("qrc:/Leaflet/");
    QString urlZXY;
    // gpsPathes, pathVisible and pathActive share the track index, so an entry must be added to or
    // removed from all three together. trackCount() looks at gpsPathes alone.
    QList<QStringList> gpsPathes;
    QList<bool> pathVisible, pathActive;
    QStringList pathBefore, pathSelected, pathAfter;
    QNetworkAccessManager* netManager = nullptr;
    QNetworkReply* replyOnline = nullptr;
    // QList does not delete the objects its pointers refer to, so taking an entry out or clearing
    // the list must go with deleting the LabelId.
    QList<LabelId*> labelsIdNameList;
    int labelCounter = 0;
    QString currentLanguage = QStringLiteral("multy");
};

} // namespace cartolo
