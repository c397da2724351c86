/*
 * Keeps tracks, labels and view settings as a model in a Qt widget and shows them on a Leaflet
 * page inside a web view. Model methods change the lists first and, while blMapDrawn is set, also
 * send the matching script through runScript; redrawMap instead writes the whole page from the
 * model. Scripts sent while a page loads are held back and run once loading ends. Clicks and view
 * changes in the page return over the web channel to CartoloBridge, which passes them to the
 * window and from there to the host's callbacks. A test request decides between tiles from a
 * server and tiles on disk, and LoaderTiles fills the disk folder.
 */
#include "CartoloWindow.h"

#include "LoaderTiles.h"
#include "LogProgram.h"
#include "PageScheme.h"
#include "Settings.h"
#include "TrackReaders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <QTimeZone>

#include <cmath>
#include <utility>

namespace cartolo {

// One table shared by every map window of the process, created at first use. The caller writes
// through the reference, and an entry left null is simply not called.
Callbacks& HostCallbacks() {
    static Callbacks c;
    return c;
}

// Milliseconds from 1 January 1601, where FILETIME starts, to 1 January 1970, where Qt's epoch
// time starts.
static constexpr qint64 kEpochFrom1601Ms = 11644473600000LL;

// Joins the two halves of a FILETIME, which counts steps of 100 ns, and divides by 10000 to get
// milliseconds; anything finer is lost. 116444736000000000 / 10000 = 11644473600000, less the
// offset 0, which is the start of 1970 in UTC.
QDateTime fileTimeToDateTime(uint32_t lo, uint32_t hi) {
    const uint64_t ft = (uint64_t(hi) << 32) | lo;
    return QDateTime::fromMSecsSinceEpoch(qint64(ft / 10000) - kEpochFrom1601Ms, Qt::UTC);
}

// The reverse of fileTimeToDateTime, exact to the millisecond. Times before 1601 give 0, because
// the unsigned result cannot hold them.
uint64_t dateTimeToFileTime(const QDateTime& t) {
    const qint64 ms = t.toMSecsSinceEpoch() + kEpochFrom1601Ms;
    return ms < 0 ? 0 : uint64_t(ms) * 10000;
}

// The colour number has red in its lowest byte, then green, then blue: 0x0000FF is pure red and
// 0xFF0000 pure blue. The top byte is ignored.
QColor ColorFromColorref(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Also makes the text keys of labels set by position. setLabelXY and deleteLabelXY must format a
// coordinate in the same way, or a label would not be found again.
static QString Fixed15(double v) { return QString::number(v, 'f', 15); }
// Reads the date and time fields of track rows and also writes the keys of dated labels. Keys are
// parsed back with it in latLngToQDatetime, so both directions depend on this one format.
static const QString kTimeFormat = QStringLiteral("yyyy:MM:dd hh:mm:ss.zzz");

// Takes the time from the first two fields of a split row. Setting the time spec keeps the clock
// reading and only declares it as UTC, so 10:00 in the file stays 10:00. Too few fields or
// unreadable text give an invalid time, which makeGpsPath and convertLabelsDateToLabelXY use to
// skip the row.
static QDateTime PointTime(const QStringList& f) {
    if (f.size() < 2)
        return QDateTime();
    QDateTime t = QDateTime::fromString(f[0] + QLatin1Char(' ') + f[1], kTimeFormat);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Looks up a service address by its key: the setting in section Cartolo if there is one, otherwise
// the value in the table. A key that the table lacks gives an empty string and does not reach the
// settings.
QString Cartolo::ServiceUrl(const char* key) {
    struct Entry {
        const char* key;
        const char* def;
    };
    // Public tile services; each address is a setting (section "Cartolo").
    static const Entry kDefaults[] = {
        {"OsmUrl", "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png"},
        {"OsmDeUrl", "http://{s}.tile.openstreetmap.de/tiles/osmde/{z}/{x}/{y}.png"},
        {"SputnikUrl", "http://tiles.maps.sputnik.ru/tiles/kmt2/{z}/{x}/{y}.png"},
        {"SputnikDownloadUrl", "http://tiles.maps.sputnik.ru/{z}/{x}/{y}.png"},
        {"MapboxUrl", "https://api.tiles.mapbox.com/v4/{id}/{z}/{x}/{y}.png"},
        // The Mapbox token has no built-in value: the other layers need none.
        {"MapboxToken", ""},
    };
    for (const Entry& e : kDefaults)
        if (qstrcmp(e.key, key) == 0)
            return QString::fromStdString(dlv::GetProfileString("Cartolo", e.key, e.def));
    return QString();
}

// The order matters. The widgets come first because the calls after them use them, the layer and
// tile folder follow the reset, and the channel is set on the page before any map is loaded. The
// map itself is first drawn by showMap or redrawMap.
Cartolo::Cartolo(QWidget* parent) : QWidget(parent) {
    setupUi();
    btnEmulatePath->hide();
    pushButtonClr->hide();
    listWidget->hide();
    btnSaveHTML->hide();
    spinBoxDelay->hide();
    // Has to run before the layer name is set, since it empties currentLayerName.
    clearMemory();
    setLanguage(QStringLiteral("en"));
    currentLayerName = QStringLiteral("OSM");
    styleFolder = QStringLiteral("osm");
    folderToLocalTiles = QCoreApplication::applicationDirPath() + QStringLiteral("/Tiles");
    updateUrl_ZXYAndCurrentStyleFolderByCurrentLayerName();
    webView->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Tiles come from file: addresses when offline and from http or https servers otherwise, so
    // the page asks for both kinds.
    webView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    webView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    baseUrl = QStringLiteral("qrc:/Leaflet/");
    // The window filters its own events, so eventFilter sees a close request before the normal
    // handling does.
    installEventFilter(this);
    netManager = new QNetworkAccessManager(this);
    connect(netManager, &QNetworkAccessManager::finished, this, &Cartolo::onResult);
    channel = new QWebChannel(this);
    webView->page()->setWebChannel(channel);
    populateJavaScriptWindowObject();
    connect(webView, &QWebEngineView::loadFinished, this, [this](bool) {
        // Must be cleared before the loop: runScript would otherwise put each script straight back
        // into the waiting list. The scripts run in the order they were sent, whether or not the
        // load succeeded.
        pageLoading = false;
        const QStringList pending = std::exchange(pendingScripts, {});
        for (const QString& js : pending)
            runScript(js);
        QTimer::singleShot(300, this, &Cartolo::regEventsInJavaScripts);
    });
    // Created without a parent, so the destructor has to delete it.
    loaderTiles = new LoaderTiles;
    connect(loaderTiles, &LoaderTiles::progress, this, &Cartolo::progressLoaderTiles);
    checkPermissionWriteTiles();
    // -1 means not checked yet. The delay leaves the host time to set things up before the first
    // request goes out.
    if (inetAccess == -1)
        QTimer::singleShot(1000, this, &Cartolo::checkIfOnline);
}

// Downloads are stopped before the loader goes. The label entries are plain pointers owned by the
// list, so they are freed here by hand.
Cartolo::~Cartolo() {
    loaderTiles->stopLoading(true);
    delete loaderTiles;
    qDeleteAll(labelsIdNameList);
}

// Builds two stacked pages: index 0 holds the map with its row of controls, index 1 a progress bar
// shown while dated labels are placed before the first drawing. The constructor hides some of the
// controls afterwards.
void Cartolo::setupUi() {
    setObjectName(QStringLiteral("Cartolo"));
    resize(739, 391);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* verticalLayout_3 = new QVBoxLayout(page);
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    webView = new QWebEngineView(page);
    webView->setObjectName(QStringLiteral("webView"));
    webView->setUrl(QUrl(QStringLiteral("about:blank")));
    verticalLayout_3->addWidget(webView, 1);
    listWidget = new QListWidget(page);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    verticalLayout_3->addWidget(listWidget);
    groupBox = new QGroupBox(page);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* h = new QHBoxLayout(groupBox);
    const QMargins m = h->contentsMargins();
    h->setContentsMargins(m.left(), 0, m.right(), 0);
    // Creates a button in the control row; a maxWidth of 0 means no limit. The caller still has to
    // add it to the layout, which fixes its place in the row.
    auto button = [&](const char* name, int maxWidth, bool checkable) {
        auto* b = new QPushButton(groupBox);
        b->setObjectName(QLatin1String(name));
        if (maxWidth > 0)
            b->setMaximumWidth(maxWidth);
        b->setCheckable(checkable);
        return b;
    };
    btnPrepare = button("btnPrepare", 0, true);
    h->addWidget(btnPrepare);
    btnMakeOffline = button("btnMakeOffline", 75, false);
    h->addWidget(btnMakeOffline);
    progressBarPage1 = new QProgressBar(groupBox);
    progressBarPage1->setObjectName(QStringLiteral("progressBarPage1"));
    progressBarPage1->setValue(24);
    progressBarPage1->setTextVisible(false);
    h->addWidget(progressBarPage1);
    labelProgress = new QLabel(QStringLiteral("110/150"), groupBox);
    labelProgress->setObjectName(QStringLiteral("labelProgress"));
    h->addWidget(labelProgress);
    btnStop = button("btnStop", 40, false);
    h->addWidget(btnStop);
    // Takes up the free width of the row. progressLoaderTiles narrows it to 38 pixels to make room
    // for the progress display, and the limit is lifted when that is hidden.
    widgetSpace = new QWidget(groupBox);
    widgetSpace->setObjectName(QStringLiteral("widgetSpace"));
    widgetSpace->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    widgetSpace->setMinimumWidth(38);
    h->addWidget(widgetSpace);
    spinBoxDelay = new QSpinBox(groupBox);
    spinBoxDelay->setObjectName(QStringLiteral("spinBoxDelay"));
    spinBoxDelay->setRange(5, 9000);
    spinBoxDelay->setValue(50);
    h->addWidget(spinBoxDelay);
    btnEmulatePath = button("btnEmulatePath", 75, false);
    btnEmulatePath->setText(QStringLiteral("EmulatePath"));
    h->addWidget(btnEmulatePath);
    pushButtonClr = button("pushButtonClr", 0, false);
    h->addWidget(pushButtonClr);
    btnSaveHTML = button("btnSaveHTML", 0, false);
    h->addWidget(btnSaveHTML);
    label_InetAccess = new QLabel(QStringLiteral("label_InetAccess"), groupBox);
    label_InetAccess->setObjectName(QStringLiteral("label_InetAccess"));
    h->addWidget(label_InetAccess);
    btnForceOffline = button("btnForceOffline", 24, true);
    btnForceOffline->setIcon(QIcon(QStringLiteral(":/icons/noWiFi.png")));
    h->addWidget(btnForceOffline);
    verticalLayout_3->addWidget(groupBox);
    stackedWidget->addWidget(page);
    page_2 = new QWidget;
    page_2->setObjectName(QStringLiteral("page_2"));
    auto* verticalLayout_2 = new QVBoxLayout(page_2);
    verticalLayout_2->addItem(new QSpacerItem(20, 94, QSizePolicy::Minimum, QSizePolicy::Expanding));
    progressBar = new QProgressBar(page_2);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(24);
    progressBar->setTextVisible(false);
    verticalLayout_2->addWidget(progressBar);
    verticalLayout_2->addItem(new QSpacerItem(20, 93, QSizePolicy::Minimum, QSizePolicy::Expanding));
    stackedWidget->addWidget(page_2);
    verticalLayout->addWidget(stackedWidget);
    setWindowTitle(QStringLiteral("Form"));
    btnPrepare->setText(QStringLiteral("Prepare"));
    btnMakeOffline->setText(QStringLiteral("MakeOffline"));
    btnStop->setText(QStringLiteral("Stop"));
    pushButtonClr->setText(QStringLiteral("clr"));
    btnSaveHTML->setText(QStringLiteral("SaveHtml"));
    stackedWidget->setCurrentIndex(0);
    connect(btnPrepare, &QPushButton::clicked, this, &Cartolo::on_btnPrepare_clicked);
    connect(btnMakeOffline, &QPushButton::clicked, this, &Cartolo::on_btnMakeOffline_clicked);
    connect(btnStop, &QPushButton::clicked, this, &Cartolo::on_btnStop_clicked);
    connect(pushButtonClr, &QPushButton::clicked, this, &Cartolo::on_pushButtonClr_clicked);
    connect(btnSaveHTML, &QPushButton::clicked, this, &Cartolo::on_btnSaveHTML_clicked);
    connect(btnForceOffline, &QPushButton::clicked, this, &Cartolo::on_btnForceOffline_clicked);
}

// The on-screen list receives lines only while it is visible; the result is that of the log file
// alone.
bool Cartolo::writeToLog(const QString& line) {
    if (listWidget && listWidget->isVisible())
        listWidget->addItem(line);
    return LogProgram::instance().writeToLog(line);
}

// An empty path keeps the current log file name. The return value tells whether the line written
// as a trial went through.
bool Cartolo::setWriteLog(bool enable, const QString& path) {
    LogProgram::instance().setEnable(enable);
    if (!path.isEmpty())
        LogProgram::instance().setLogFileName(path);
    return writeToLog(QStringLiteral("setWriteLog"));
}

// Sends a change to the page. The text must end with a complete statement, since another one is
// glued directly to it.
void Cartolo::runScript(const QString& js) {
    // While a new page loads, statements wait for it: its text was written
    // before them, so they are changes it does not hold yet.
    if (pageLoading) {
        pendingScripts.append(js);
        return;
    }
    // The added null becomes the result of the script. Without it the result would be the Leaflet
    // object that the last call returns, which the engine would have to convert for Qt.
    webView->page()->runJavaScript(js + QStringLiteral("null;"));
}

// ---------------------------------------------------------------- model

void Cartolo::clearMemory() {
    // Empties the model and resets the controls without sending a script: the old page stays in
    // the view until redrawMap writes a new one. Colours, zoom limits, language and tile folder
    // are kept.
    writeToLog(QStringLiteral("clearMemory"));
    // Lets the next loaded page be asked for its bounds again.
    blBoundsRequested = false;
    windowRect = QRect();
    providerNum = 0;
    // Variable names may start over, because no label is left and the next page is written afresh.
    labelCounter = 0;
    qDeleteAll(labelsIdNameList);
    labelsIdNameList.clear();
    circleCursorLatLng.clear();
    mapViewScript.clear();
    currentLayerName.clear();
    labelsDate.clear();
    labelsUsual.clear();
    labelsMetal.clear();
    labelsGpr.clear();
    progressBar->setValue(0);
    stackedWidget->setCurrentIndex(0);
    pathBefore.clear();
    pathSelected.clear();
    pathAfter.clear();
    pathVisible.clear();
    pathActive.clear();
    gpsPathes.clear();
    blOverWriteTiles = false;
    blSelection = false;
    label_InetAccess->clear();
    progressBarPage1->setValue(0);
    progressBarPage1->hide();
    labelProgress->hide();
    btnStop->hide();
    btnMakeOffline->hide();
    // Qt's largest widget size, which means no limit on the width.
    widgetSpace->setMaximumWidth(16777215);
    // From here on model methods only fill the lists; nothing is sent until redrawMap sets the
    // flag again.
    blMapDrawn = false;
    blMetalOverlay = blGprOverlay = blLabelsOverlay = false;
}

void Cartolo::closeMapWindow() {
    writeToLog(QStringLiteral("closeMapWindow"));
    // Hiding sends no close event, so the host's closeWindow callback is not called. Model and
    // page stay for the next showMap.
    hide();
}

bool Cartolo::isWindowVisible() {
    writeToLog(QStringLiteral("isWindowVisible"));
    return isVisible();
}

// The position includes the window frame, the size does not. Null pointers are skipped, so a
// caller can ask for single values.
int Cartolo::getWindowParameters(int* x, int* y, int* w, int* h) {
    writeToLog(QStringLiteral("getWindowParameters_Cartolo"));
    const QRect f = frameGeometry();
    if (x)
        *x = f.x();
    if (y)
        *y = f.y();
    if (w)
        *w = width();
    if (h)
        *h = height();
    return 0;
}

void Cartolo::goHome() {
    writeToLog(QStringLiteral("goHome"));
    runScript(QStringLiteral("goHome();"));
}

// The stored position goes too, so that a page written later starts with the circle hidden.
void Cartolo::clearSelecionPoint() {
    writeToLog(QStringLiteral("clearSelecionPoint"));
    circleCursorLatLng.clear();
    if (blMapDrawn)
        runScript(QStringLiteral("showCircleCursor(false);"));
}

// Ends the selection and rebuilds each track as one line in a single colour. The zoom and position
// of the map stay, as fitMap is 0.
void Cartolo::clearSelecionPath() {
    writeToLog(QStringLiteral("clearSelecionPath"));
    blSelection = false;
    // With these lists empty, makeGpsPath appends one entry per call and the loop from 0 upward
    // puts track i at position i again.
    pathBefore.clear();
    pathSelected.clear();
    pathAfter.clear();
    if (blMapDrawn)
        runScript(QStringLiteral("gpsPathes.clearLayers();"));
    for (int i = 0; i < gpsPathes.size(); ++i)
        makeGpsPath(i, 0);
}

// Empties the label list of one type and its group on the page. Dated labels not yet placed are
// dropped only with -1. A type outside the known ones changes nothing.
void Cartolo::clearLabels(int type) {
    writeToLog(QStringLiteral("clearLabels 0=usual,1=metal,2=grl,-1 delete all\ttypeLabel=%1").arg(type));
    QString js;
    switch (type) {
    case 0:
        labelsUsual.clear();
        js = QStringLiteral("mapLabels.clearLayers();");
        break;
    case 1:
        labelsMetal.clear();
        js = QStringLiteral("metal.clearLayers();");
        break;
    case 2:
        labelsGpr.clear();
        js = QStringLiteral("gpr.clearLayers();");
        break;
    case -1:
        labelsDate.clear();
        labelsUsual.clear();
        labelsMetal.clear();
        labelsGpr.clear();
        js = QStringLiteral("metal.clearLayers();gpr.clearLayers(); mapLabels.clearLayers();");
        break;
    default:
        return;
    }
    if (blMapDrawn)
        runScript(js);
}

// Names the page group that holds labels of a type. It must agree with the choice of list in
// removeLabels and setLabelXY, where other numbers also fall to the usual labels.
static const char* GroupOf(int type) { return type == 1 ? "metal" : type == 2 ? "gpr" : "mapLabels"; }

// Removes the labels whose type, kind and key match, from the model, from the page and from
// labelsIdNameList. Kind 1 is a label set by time, with the time as key; kind 2 one set by
// position, with the coordinates as key. True also comes back when only the entry existed and the
// label had not been placed yet.
bool Cartolo::removeLabels(int type, int kind, const QString& key) {
    std::vector<LabelXY>& list = type == 1 ? labelsMetal : type == 2 ? labelsGpr : labelsUsual;
    bool removed = false;
    // Runs from the end, because removing an entry shifts those behind it, which have been visited
    // already.
    for (int i = int(labelsIdNameList.size()) - 1; i >= 0; --i) {
        LabelId* id = labelsIdNameList[i];
        if (id->type != type || id->kind != kind || id->key != key)
            continue;
        for (auto it = list.begin(); it != list.end(); ++it) {
            // The variable name ties the entry to its label and to its marker on the page. The
            // loop must end after erase, which makes the iterator invalid.
            if (it->varName == id->varName) {
                list.erase(it);
                if (blMapDrawn)
                    runScript(id->varName + QStringLiteral(".removeFrom(%1);").arg(QLatin1String(GroupOf(type))));
                break;
            }
        }
        delete id;
        labelsIdNameList.removeAt(i);
        removed = true;
    }
    return removed;
}

// Deletes a dated label in either state, already placed or still waiting for a track. The key is
// written in UTC as in setLabelDate, so a time given in another zone still matches. Returns -1 if
// nothing was found.
int Cartolo::deleteLabelDate(const QDateTime& time, int type) {
    writeToLog(QStringLiteral("deleteLabelDate_Cartolo"));
    const QString key = time.toUTC().toString(kTimeFormat);
    bool removed = removeLabels(type, 1, key);
    // Labels still waiting in labelsDate are compared by time directly, since they have no
    // position yet.
    for (auto it = labelsDate.begin(); it != labelsDate.end();) {
        if (it->type == type && it->time == time) {
            it = labelsDate.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed)
        return -1;
    if (blMapDrawn)
        checkIfDeleteOverlay();
    return 0;
}

int Cartolo::deleteLabelDate(uint32_t lo, uint32_t hi, int type) {
    const QDateTime t = fileTimeToDateTime(lo, hi);
    qDebug() << "deleteLabelDate_Cartolo_FILETIME" << t;
    return deleteLabelDate(t, type);
}

// Finds labels by the exact text of their coordinates: 37.5 and 55.25 give
// X37.500000000000000_Y55.250000000000000. The caller must pass the same values as to setLabelXY,
// not nearby ones. Labels set by time are of another kind and are not touched.
int Cartolo::deleteLabelXY(double lon, double lat, int type) {
    writeToLog(QStringLiteral("deleteLabelXY_Cartolo"));
    const QString key = QStringLiteral("X%1_Y%2").arg(Fixed15(lon), Fixed15(lat));
    bool removed = removeLabels(type, 2, key);
    if (!removed)
        return -1;
    if (blMapDrawn)
        checkIfDeleteOverlay();
    return 0;
}

// Takes a label group out of the layer control once no entry of its type is left. Clearing the
// flag lets setLabelXY add the overlay again with the next label.
void Cartolo::checkIfDeleteOverlay() {
    int counts[3] = {0, 0, 0};
    for (const LabelId* id : labelsIdNameList)
        if (id->type >= 0 && id->type <= 2)
            ++counts[id->type];
    qDebug() << "checkIfDeleteOverlay" << counts[0] << counts[1] << counts[2];
    if (counts[0] == 0 && blLabelsOverlay) {
        runScript(QStringLiteral("cLayers.removeLayer(mapLabels);"));
        blLabelsOverlay = false;
    }
    if (counts[1] == 0 && blMetalOverlay) {
        runScript(QStringLiteral("cLayers.removeLayer(metal);"));
        blMetalOverlay = false;
    }
    if (counts[2] == 0 && blGprOverlay) {
        runScript(QStringLiteral("cLayers.removeLayer(gpr);"));
        blGprOverlay = false;
    }
}

// Gives dated labels a position: a label lands on the track point whose time is the last one not
// after its own, without interpolation. Placed labels go through setLabelXY and so also appear on
// a map already drawn. With no track loaded the labels keep waiting.
void Cartolo::convertLabelsDateToLabelXY(int flag) {
    writeToLog(QStringLiteral("convertLabelsDateToLabelXY"));
    if (gpsPathes.isEmpty() || labelsDate.empty())
        return;
    progressBar->setValue(0);
    // The progress page covers the map area only before the first drawing; a map in view stays
    // visible.
    if (!blMapDrawn)
        stackedWidget->setCurrentIndex(1);
    QCoreApplication::processEvents();
    // Events may run other operations in between: work on a copy.
    const std::vector<DateLabel> labels = labelsDate;
    const int count = int(labels.size());
    for (int i = 0; i < count; ++i) {
        progressBar->setValue(int(100.0 / count * i));
        QCoreApplication::processEvents();
        const DateLabel& d = labels[i];
        for (int t = 0; t < gpsPathes.size(); ++t) {
            const QStringList pts = gpsPathes[t];
            bool lastAdded = false, placed = false;
            QDateTime prev;
            QStringList prevF;
            for (int k = 0; k + 1 < pts.size(); ++k) {
                const QStringList a = pts[k].split(QLatin1Char('\t'));
                const QStringList b = pts[k + 1].split(QLatin1Char('\t'));
                const QDateTime ta = PointTime(a), tb = PointTime(b);
                if (a.size() < 5 || !ta.isValid() || !tb.isValid())
                    continue;
                // The start of the interval counts and the end does not, so a time equal to an
                // inner point matches one pair only. With points at 10:00:00, 10:00:02 and
                // 10:00:04, a label at 10:00:02 fits the second pair and takes the position of the
                // second point.
                if (ta <= d.time && d.time < tb) {
                    placed = true;
                    // The name given by setLabelDate is passed on, so setLabelXY makes no second
                    // entry in labelsIdNameList. The existing entry gets its coordinates in the
                    // next statement, provided the label was accepted.
                    lastAdded = setLabelXY(a[4].toDouble(), a[2].toDouble(), d.color, d.text, d.type, flag,
                                           d.varName) == 1;
                    if (lastAdded)
                        updateLatLng_In_LabelsId_NameList(d.varName, a[4].toDouble(), a[2].toDouble());
                }
            }
            // A label that was accepted is finished; otherwise the next track gets its turn.
            if (placed && lastAdded)
                break;
            // The last point has no successor and so can never start an interval. A label with
            // exactly its time is caught here.
            if (!pts.isEmpty()) {
                const QStringList l = pts.last().split(QLatin1Char('\t'));
                if (l.size() >= 5 && PointTime(l) == d.time &&
                    setLabelXY(l[4].toDouble(), l[2].toDouble(), d.color, d.text, d.type, flag, d.varName) == 1)
                    updateLatLng_In_LabelsId_NameList(d.varName, l[4].toDouble(), l[2].toDouble());
            }
        }
    }
    // The waiting list is emptied as a whole, including labels whose time fits no track.
    labelsDate.clear();
    stackedWidget->setCurrentIndex(0);
    qDebug() << "finish";
}

// Reads a marker row split by tabs: date in field 1, time in field 2, colour number in field 3,
// text in field 4. It becomes a usual label set by time. Shorter rows are ignored, and an
// unreadable colour counts as 0, which is black.
void Cartolo::addLabelFromGpsFile(const QString& line) {
    writeToLog(QStringLiteral("addLabelFromGpsFile\tlblGps=%1").arg(line));
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < 5)
        return;
    QDateTime t = QDateTime::fromString(f[1] + QLatin1Char(' ') + f[2], kTimeFormat);
    t.setTimeSpec(Qt::UTC);
    setLabelDate(t, ColorFromColorref(f[3].toUInt()), f[4].trimmed(), 0, 0);
}

// Turns the rows of one track into the three coordinate texts that gpsPath_ToString draws, and
// updates the page if it is drawn. With fitMap 1 the map pans to the last point, with 2 it goes
// home, and with other values the view stays. Without a selection the whole track lies in the
// first text.
void Cartolo::makeGpsPath(int index, int fitMap) {
    writeToLog(QStringLiteral("makeGpsPath\tfitMap=%1").arg(fitMap));
    if (index < 0 || index >= gpsPathes.size())
        return;
    QString before, selected, after, last;
    for (const QString& line : gpsPathes[index]) {
        const QStringList f = line.split(QLatin1Char('\t'));
        const QDateTime t = PointTime(f);
        if (!t.isValid() || f.size() < 5)
            continue;
        // Field 2 is the latitude and field 4 the longitude, copied as text without conversion, so
        // a row must already carry its signs.
        const QString text = QStringLiteral("[") + f[2] + QStringLiteral(", ") + f[4] + QStringLiteral("],");
        if (!blSelection) {
            before += text;
            last = text;
        } else if (t >= selectionStart && t < selectionEnd) {
            // Each part starts with the last point of the part before it, so that the lines join
            // without a gap. For points P1 to P5 with P3 and P4 selected the parts are P1 P2, then
            // P2 P3 P4, then P4 P5.
            if (selected.isEmpty())
                selected += last;
            selected += text;
            last = text;
        } else if (t >= selectionEnd) {
            if (after.isEmpty())
                after += last;
            after += text;
        } else {
            before += text;
            last = text;
        }
    }
    // Cuts the comma after the last point; an empty part is left alone.
    for (QString* s : {&before, &selected, &after})
        if (s->size() > 1)
            s->chop(1);
    // A track rebuilt while its entry exists (points arriving live) takes
    // the place of its entry; a new track appends one.
    const bool replace = index < pathBefore.size();
    if (replace) {
        pathBefore[index] = before;
        pathSelected[index] = selected;
        pathAfter[index] = after;
    } else {
        pathBefore.append(before);
        pathSelected.append(selected);
        pathAfter.append(after);
    }
    if (!blMapDrawn)
        return;
    // A new entry always goes to the end, so it carries the number of its track only if tracks are
    // built in the order of their index.
    const int entry = replace ? index : int(pathBefore.size()) - 1;
    QString js;
    // The old lines must leave the map before the variable is assigned anew, or nothing could
    // reach them any more. The typeof test covers a page on which this track has no variable yet.
    if (replace)
        js = QStringLiteral("if (typeof gpsPath%1 !== 'undefined') {gpsPath%1.removeFrom(gpsPathes);gpsPath%1.clearLayers();}")
                 .arg(entry);
    js += gpsPath_ToString(entry);
    if (fitMap == 1 && !gpsPathes[index].isEmpty()) {
        const QStringList f = gpsPathes[index].last().split(QLatin1Char('\t'));
        if (f.size() >= 5)
            js += QStringLiteral("map.panTo([%1,%2]);").arg(f[2], f[4]);
    } else if (fitMap == 2) {
        js += QStringLiteral("goHome();");
    }
    runScript(js);
}

// Finds the time that belongs to a clicked place: mode 1 searches the labels of labelType, mode 2
// the points of track index. The nearest one wins however far away it is. Returns 0 with the time
// in out, -1 when no label or no time is found, and -2 when the track is missing or has no usable
// row.
int Cartolo::latLngToQDatetime(int index, double lon, double lat, int mode, QDateTime* out, int labelType) {
    writeToLog(QStringLiteral("latLngToQDatetime"));
    if (mode == 1) {
        const LabelId* best = nullptr;
        double bestD = 0;
        for (const LabelId* id : labelsIdNameList) {
            if (id->type != labelType)
                continue;
            // Sum of the differences in degrees, not a true distance; it serves only to compare
            // candidates. Of two equal ones the first stays.
            const double d = std::abs(lat - id->lat) + std::abs(lon - id->lon);
            if (!best || d < bestD) {
                best = id;
                bestD = d;
            }
        }
        if (!best)
            return -1;
        // The key of a dated label is its UTC time as text, so it is parsed back here.
        if (best->kind == 1) {
            QDateTime t = QDateTime::fromString(best->key, kTimeFormat);
            t.setTimeSpec(Qt::UTC);
            if (out)
                *out = t;
            return 0;
        }
        // A label set by position has no time. The caller gets the start of 1970 together with the
        // failure code, which labelClick turns into a zero time for the host.
        if (best->kind == 2 && out)
            *out = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        return -1;
    }
    if (mode == 2) {
        if (index < 0 || index >= gpsPathes.size() || gpsPathes[index].isEmpty())
            return -2;
        int best = -1;
        double bestD = 0;
        QDateTime bestT;
        for (const QString& line : gpsPathes[index]) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 5)
                continue;
            const double d = std::abs(lat - f[2].toDouble()) + std::abs(lon - f[4].toDouble());
            if (best < 0 || d < bestD) {
                best = 1;
                bestD = d;
                bestT = PointTime(f);
            }
        }
        if (best < 0)
            return -2;
        if (out)
            *out = bestT;
        return 0;
    }
    return -1;
}

// Two hex digits per channel with leading zeros: red 255, green 0, blue 10 gives #ff000a.
// Transparency is left out.
QString Cartolo::qColorToHex(const QColor& c) {
    const QString s = QStringLiteral("#%1%2%3")
                          .arg(c.red(), 2, 16, QLatin1Char('0'))
                          .arg(c.green(), 2, 16, QLatin1Char('0'))
                          .arg(c.blue(), 2, 16, QLatin1Char('0'));
    writeToLog(QStringLiteral("qColorToHex\t") + s);
    return s;
}

// ---------------------------------------------------------------- content

bool Cartolo::isFileXML(const QString& path) {
    writeToLog(QStringLiteral("isFileXML\t") + path);
    return IsFileXml(path);
}

// A new track joins the model; one active track at a time unless several
// are allowed.
static void AddTrackFlags(QList<bool>& visible, QList<bool>& active, bool showPath, bool isActive) {
    // Both lists must gain an entry whenever gpsPathes does, for they share its index;
    // gpsPath_ToString gives nothing for a track without flags.
    visible.append(showPath);
    active.append(isActive);
}

// Waypoints become blue usual labels at their own position, even if the file has no track. Each
// track of the file becomes a track of its own with the same flags, and the index of the last one
// is returned.
int Cartolo::readGpX_File(const QString& path, int fitMap, bool showPath, bool isActive) {
    qDebug() << "readGpX_File" << path;
    writeToLog(QStringLiteral("readGpX_File\t") + path);
    if (path.isEmpty())
        return -1;
    const GpxContent gpx = ReadGpx(path);
    for (const GpxWaypoint& w : gpx.waypoints)
        setLabelXY(w.lon, w.lat, QColor(Qt::blue), w.name, 0, 0);
    if (!gpx.opened || gpx.tracks.isEmpty())
        return 0;
    // Earlier tracks are made passive before the new flags are appended, so the new tracks keep
    // the state asked for.
    if (!blMultiActivePathes && isActive)
        setPathActive(-1, false);
    int last = 0;
    for (const QStringList& t : gpx.tracks) {
        gpsPathes.append(t);
        AddTrackFlags(pathVisible, pathActive, showPath, isActive);
        last = int(gpsPathes.size()) - 1;
        // The path texts are built here, so setGpsFile does not call makeGpsPath for this kind of
        // file.
        makeGpsPath(last, fitMap);
    }
    return last;
}

// Adds the track and its flags but not its path texts: the caller has to follow with makeGpsPath
// for the returned index, as setGpsFile does. The marker rows of the file become labels set by
// time.
int Cartolo::readGpsFile(const QString& path, bool showPath, bool isActive) {
    writeToLog(QStringLiteral("readGpsFile\t") + path);
    if (path.isEmpty())
        return -1;
    const TextTrack t = ReadGpsLog(path);
    for (const QString& m : t.markers)
        addLabelFromGpsFile(m);
    gpsPathes.append(t.points);
    // Comes before the flags are added, so that the new track is not switched off along with the
    // others.
    if (!blMultiActivePathes && isActive)
        setPathActive(-1, false);
    AddTrackFlags(pathVisible, pathActive, showPath, isActive);
    return int(gpsPathes.size()) - 1;
}

// Works like readGpsFile and also leaves makeGpsPath to the caller, but takes only the points of
// the file.
int Cartolo::readGpcFile(const QString& path, bool showPath, bool isActive) {
    writeToLog(QStringLiteral("readGpcFile\t") + path);
    if (path.isEmpty())
        return -1;
    const TextTrack t = ReadGpc(path);
    qDebug() << "cntRowsGpcFile" << t.points.size();
    gpsPathes.append(t.points);
    if (!blMultiActivePathes && isActive)
        setPathActive(-1, false);
    AddTrackFlags(pathVisible, pathActive, showPath, isActive);
    return int(gpsPathes.size()) - 1;
}

// Loads a track file of a kind found in two steps: XML content is read as GPX whatever the name
// says, and only then does the extension decide. Returns the track index, or -1 for an empty path
// or an extension that is not known.
int Cartolo::setGpsFile(const QString& path, int fitMap, bool showPath, bool isActive) {
    writeToLog(QStringLiteral("setGpsFileStart\t") + path +
               QStringLiteral("; fitMap=%1; showPath%2;isActive%3").arg(fitMap).arg(showPath).arg(isActive));
    int result = -1;
    if (isFileXML(path)) {
        result = readGpX_File(path, fitMap, showPath, isActive);
    } else {
        // The extension is compared in lower case, so Track.GPS is read like track.gps. A name
        // without a dot has an empty extension and matches nothing.
        const int dot = int(path.lastIndexOf(QLatin1Char('.')));
        const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
        if (ext == QLatin1String("gps"))
            result = readGpsFile(path, showPath, isActive);
        else if (ext == QLatin1String("gpc"))
            result = readGpcFile(path, showPath, isActive);
        if (result >= 0)
            makeGpsPath(result, fitMap);
    }
    writeToLog(QStringLiteral("setGpsFileEnd\t") + path + QStringLiteral("; fitMap=%1;indx=%2").arg(fitMap).arg(result));
    return result;
}

// Stores a label that has a time but no place yet. On a drawn map it is placed at once, otherwise
// redrawMap does it before writing the page. A call that repeats type and time of the last waiting
// label adds nothing.
void Cartolo::setLabelDate(const QDateTime& time, const QColor& colour, const QString& text, int type, int pan) {
    writeToLog(QStringLiteral("setLabelDate\tdate=%1; textLabel=%2; typeLabel=%3")
                   .arg(time.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")), text)
                   .arg(type));
    // Counts up even when the label turns out to be a repeat. Gaps in the numbers do no harm,
    // since the names only have to differ.
    ++labelCounter;
    const QString var = QStringLiteral("lblDate_%1").arg(labelCounter);
    if (!labelsDate.empty() && labelsDate.back().type == type && labelsDate.back().time == time) {
        // the same label again
    } else {
        labelsDate.push_back({time, colour, text, type, var});
        // The coordinates stay 0, 0 until updateLatLng_In_LabelsId_NameList fills them in after
        // placement.
        auto* id = new LabelId{time.toUTC().toString(kTimeFormat), var, 0, 0, short(type), 1};
        labelsIdNameList.append(id);
    }
    if (blMapDrawn)
        convertLabelsDateToLabelXY(pan);
}

// Adds a label at a position and returns 1, or 0 if it was not taken. An empty varName means a new
// label set by position; a given one belongs to a dated label that setLabelDate has already
// registered.
int Cartolo::setLabelXY(double lon, double lat, const QColor& colour, const QString& text, int type, int pan,
                        const QString& varName) {
    writeToLog(QStringLiteral("setLabelXY\tdolgX=%1; shirY=%2; textLabel=%3; typeLabel=%4")
                   .arg(QString::number(lon, 'g', 6), QString::number(lat, 'g', 6), text)
                   .arg(type));
    std::vector<LabelXY>& list = type == 1 ? labelsMetal : type == 2 ? labelsGpr : labelsUsual;
    LabelXY l{lon, lat, qColorToHex(colour), text, type, varName};
    if (l.varName.isEmpty()) {
        ++labelCounter;
        l.varName = QStringLiteral("lblXY_%1").arg(labelCounter);
    }
    if (!list.empty() && list.back().type == type && (list.back().lon == lon || list.back().lat == lat))
        return 0;
    list.push_back(l);
    // Only a label set by position is entered here. Its key must have the form that deleteLabelXY
    // builds, longitude first.
    if (varName.isEmpty())
        labelsIdNameList.append(new LabelId{QStringLiteral("X%1_Y%2").arg(Fixed15(lon), Fixed15(lat)), l.varName, lon,
                                            lat, short(type), 2});
    // Before the first drawing the list entry is enough, because pageText writes the labels from
    // it. Pan 1 centres the map on the label, 2 goes home.
    if (blMapDrawn) {
        QString js = labelXY_ToString(l);
        if (pan == 1)
            js += QStringLiteral("map.panTo([%1,%2]);").arg(Fixed15(lat), Fixed15(lon));
        else if (pan == 2)
            js += QStringLiteral("goHome();");
        // The first label of a type also brings its group into the layer control. The flag keeps
        // the following labels from adding it again.
        if (type == 1 && !blMetalOverlay) {
            js += QStringLiteral("cLayers.addOverlay(metal,'%1');").arg(ScriptString(nameMetal));
            blMetalOverlay = true;
        } else if (type == 2 && !blGprOverlay) {
            js += QStringLiteral("cLayers.addOverlay(gpr,'%1');").arg(ScriptString(nameGpr));
            blGprOverlay = true;
        } else if (type == 0 && !blLabelsOverlay) {
            js += QStringLiteral("cLayers.addOverlay(mapLabels,'%1');").arg(ScriptString(nameLabels));
            blLabelsOverlay = true;
        }
        runScript(js);
    }
    return 1;
}

// Gives a dated label the position at which it was placed, so that a click near it finds it in
// latLngToQDatetime.
void Cartolo::updateLatLng_In_LabelsId_NameList(const QString& varName, double lon, double lat) {
    writeToLog(QStringLiteral("updateLatLng_In_LabelsId_NameList"));
    if (varName.isEmpty())
        return;
    for (LabelId* id : labelsIdNameList)
        if (id->varName == varName) {
            id->lon = lon;
            id->lat = lat;
        }
}

// Marks the part of the tracks from the earlier time, included, to the later one, excluded; the
// arguments may come in either order. The same selection again returns early, without redrawing
// and without moving the map.
void Cartolo::selectTracePartDate(const QDateTime& t1, const QDateTime& t2, int fitMap) {
    writeToLog(QStringLiteral("selectTracePartDate"));
    const QDateTime a = std::min(t1, t2), b = std::max(t1, t2);
    // blSelection is part of the test because clearSelecionPath leaves the old times in place: the
    // same range chosen afterwards must be drawn again.
    const bool changed = a != selectionStart || b != selectionEnd || !blSelection;
    selectionStart = a;
    selectionEnd = b;
    blSelection = true;
    if (!changed)
        return;
    // The three lists are emptied together so that makeGpsPath appends the tracks in their order
    // again.
    pathBefore.clear();
    pathSelected.clear();
    pathAfter.clear();
    if (blMapDrawn)
        runScript(QStringLiteral("gpsPathes.clearLayers();"));
    for (int i = 0; i < gpsPathes.size(); ++i)
        makeGpsPath(i, fitMap);
}

// Replaces a track on the page, for instance after its colours changed. The old group is taken off
// first, as the new statements reuse its variable name.
void Cartolo::sendTrack(int track) {
    if (blMapDrawn)
        runScript(QStringLiteral("gpsPath%1.removeFrom(gpsPathes);gpsPath%1.clearLayers();").arg(track) +
                  gpsPath_ToString(track));
}

// Sets which tracks are drawn in the active colours. If several active tracks are not allowed,
// activating one switches off the rest, and a negative index can only switch off all. Otherwise -1
// sets every track. Returns false for an index past the end and for activating all when just one
// may be active.
bool Cartolo::setPathActive(int track, bool active) {
    writeToLog(QStringLiteral("setPathActive\tindx=%1,isActive=%2").arg(track).arg(active));
    const int n = int(pathActive.size());
    if (track >= n)
        return false;
    // Sends a track to the page only if its flag really changes, which spares resending the points
    // of the others.
    auto change = [&](int i, bool v) {
        if (pathActive[i] != v) {
            pathActive[i] = v;
            sendTrack(i);
        }
    };
    if (!blMultiActivePathes) {
        if (track < 0) {
            if (active)
                return false;
            for (int i = 0; i < n; ++i)
                change(i, false);
            return true;
        }
        // The others are switched off first, so two tracks are not active at the same time.
        if (active)
            for (int i = 0; i < n; ++i)
                if (i != track)
                    change(i, false);
        change(track, active);
        return true;
    }
    if (track == -1) {
        for (int i = 0; i < n; ++i)
            change(i, active);
    } else if (track >= 0) {
        change(track, active);
    }
    return true;
}

// Shows or hides a track by joining its group to the map or taking it off; the points stay in the
// page. If the state is already as asked, the view is not fitted either. Here fitMap 1 fits the
// map to this track, unlike in makeGpsPath, where it pans to the last point.
void Cartolo::setPathVisible(int track, bool visible, int fitMap) {
    writeToLog(QStringLiteral("setPathVisible\tindx=%1,blVisible=%2,fitMap=%3").arg(track).arg(visible).arg(fitMap));
    if (track < 0 || track >= pathVisible.size() || pathVisible[track] == visible)
        return;
    pathVisible[track] = visible;
    if (!blMapDrawn)
        return;
    QString js = visible ? QStringLiteral("gpsPath%1.addTo(gpsPathes);").arg(track)
                         : QStringLiteral("gpsPath%1.removeFrom(gpsPathes);").arg(track);
    if (fitMap == 1)
        js += QStringLiteral("map.fitBounds(gpsPath%1.getBounds());").arg(track);
    else if (fitMap == 2)
        js += QStringLiteral("goHome();");
    runScript(js);
}

// Puts the circle on the last point that is not later than the given time. With points at 10:00:00
// and 10:00:05, the time 10:00:03 picks the first. Returns -1 if the track is missing or starts
// later.
int Cartolo::showPointDate(int track, const QDateTime& time, bool pan) {
    writeToLog(QStringLiteral("showPointDate_Cartolo"));
    if (track < 0 || track >= gpsPathes.size())
        return -1;
    const QStringList& pts = gpsPathes[track];
    // The search from the end stops at its first hit, which is the latest such point as long as
    // the rows are in time order.
    for (int k = int(pts.size()) - 1; k >= 0; --k) {
        const QStringList f = pts[k].split(QLatin1Char('\t'));
        const QDateTime t = PointTime(f);
        if (f.size() >= 5 && t.isValid() && t <= time) {
            showPointXY(f[4].toDouble(), f[2].toDouble(), pan);
            return 0;
        }
    }
    return -1;
}

// The position is stored as script text, latitude first, so that a page written later shows the
// circle too.
int Cartolo::showPointXY(double lon, double lat, bool pan) {
    writeToLog(QStringLiteral("showPointXY_Cartolo"));
    circleCursorLatLng = QStringLiteral("[%1,%2]").arg(Fixed15(lat), Fixed15(lon));
    if (blMapDrawn) {
        QString js = QStringLiteral("circleCursor.setLatLng(%1);").arg(circleCursorLatLng) +
                     QStringLiteral("showCircleCursor(true);");
        if (pan)
            js += QStringLiteral("map.panTo(circleCursor.getLatLng());");
        runScript(js);
    }
    return 0;
}

// The statement is kept and repeated at the end of each new page until clearMemory drops it.
void Cartolo::setMapView(double lon, double lat, int z) {
    writeToLog(QStringLiteral("setMapView_Cartolo"));
    mapViewScript = QStringLiteral("map.setView([%1, %2],%3);").arg(Fixed15(lat), Fixed15(lon)).arg(z);
    if (blMapDrawn)
        runScript(mapViewScript);
}

// Adds one live row to a track and redraws that track, or adds a label when the row starts with M.
// A point row needs six fields: date, time, latitude, N or S, longitude, E or W. Shorter ones are
// ignored.
void Cartolo::setTracePoint(int track, const QString& line, int fitMap) {
    writeToLog(QStringLiteral("setTracePoint_Cartolo"));
    if (track < 0 || track >= gpsPathes.size() || line.isEmpty())
        return;
    QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < 4)
        return;
    if (f[0].toUpper() == QLatin1String("M")) {
        addLabelFromGpsFile(line);
        return;
    }
    if (f.size() < 6)
        return;
    // The coordinates still lack their signs here, as the hemisphere is given by a letter. A row
    // with zero for both is therefore dropped as having no position.
    const double lat = f[2].toDouble(), lon = f[4].toDouble();
    if (!(lat > 0 || lon > 0))
        return;
    // makeGpsPath copies the fields as text, so the sign must be in the stored row: 33.5 with S
    // becomes -33.5.
    if (f[3].toUpper() == QLatin1String("S"))
        f[2].prepend(QLatin1Char('-'));
    if (f[5].toUpper() == QLatin1String("W"))
        f[4].prepend(QLatin1Char('-'));
    gpsPathes[track].append(f.join(QLatin1Char('\t')));
    makeGpsPath(track, fitMap);
}

// The page stays as it is while the model goes on changing. The next redrawMap brings both
// together again.
void Cartolo::stopDrawingRealTime() {
    writeToLog(QStringLiteral("stopDrawingRealTime"));
    blMapDrawn = false;
}

// Looks up the track point nearest to the click and reports its time, the clicked place and the
// track index to the host. The index is returned even if no callback is set, -1 if no track gave a
// point.
int Cartolo::mapClick(const QString& dolgX, const QString& shirY, bool dbl) {
    writeToLog(QStringLiteral("userClekedByMap"));
    if (gpsPathes.isEmpty())
        return -1;
    const double lon = dolgX.toDouble(), lat = shirY.toDouble();
    for (int t = 0; t < gpsPathes.size(); ++t) {
        QDateTime time;
        if (latLngToQDatetime(t, lon, lat, 2, &time) == 0) {
            // The host receives the time as the two 32-bit halves of a FILETIME, the low half
            // first.
            const uint64_t ft = dateTimeToFileTime(time);
            UserClickMapCallback cb = dbl ? HostCallbacks().dblClickMap : HostCallbacks().clickMap;
            if (cb)
                cb(uint32_t(ft), uint32_t(ft >> 32), lon, lat, t);
            return t;
        }
    }
    return -1;
}

int Cartolo::userClekedByMap(const QString& dolgX, const QString& shirY) { return mapClick(dolgX, shirY, false); }
int Cartolo::userDblClekedByMap(const QString& dolgX, const QString& shirY) { return mapClick(dolgX, shirY, true); }

// Reports a click on a label to the host, with the time of the nearest label of that type. With no
// entries in labelsIdNameList nothing is reported.
void Cartolo::labelClick(const QString& dolgX, const QString& shirY, int typeLabel, bool dbl) {
    writeToLog(QStringLiteral("userClekedByLabel"));
    if (labelsIdNameList.isEmpty())
        return;
    const double lon = dolgX.toDouble(), lat = shirY.toDouble();
    QDateTime t;
    uint64_t ft = 0;
    // For a label set by position the lookup fails and ft stays 0, which tells the host that there
    // is no time.
    if (latLngToQDatetime(-1, lon, lat, 1, &t, typeLabel) == 0)
        ft = dateTimeToFileTime(t);
    UserClickLabelCallback cb = dbl ? HostCallbacks().dblClickLabel : HostCallbacks().clickLabel;
    if (cb)
        cb(uint32_t(ft), uint32_t(ft >> 32), lon, lat);
}

void Cartolo::userClekedByLabel(const QString& x, const QString& y, int type) { labelClick(x, y, type, false); }
void Cartolo::userDblClekedByLabel(const QString& x, const QString& y, int type) { labelClick(x, y, type, true); }
void Cartolo::userMouseMoveOnMap(const QString&, const QString&) {}

// ---------------------------------------------------------------- page and bridge

void Cartolo::redrawMap() {
    writeToLog(QStringLiteral("redrawMap"));
    // Placing the labels handles window events, and one of them may ask for a redraw again. That
    // inner call ends here, and the outer one goes on to write the page.
    if (blRedrawBusy)
        return;
    if (!labelsDate.empty()) {
        blRedrawBusy = true;
        convertLabelsDateToLabelXY(0);
        blRedrawBusy = false;
    }
    stackedWidget->setCurrentIndex(0);
    // The check marks the map as offline until an answer comes, so the page written below uses
    // tiles on disk. onResult draws it again when the answer is there.
    if (inetAccess == -1)
        checkIfOnline();
    // The page lives beside the resources of baseUrl, under the page scheme.
    ServePage(webView->page()->profile(), pageText());
    // The number changes the address with every load (?1, ?2 and so on), so a page kept from an
    // earlier load does not answer for the new one.
    static int loads = 0;
    // Scripts still waiting belonged to the previous page. The new text was written from the model
    // after those changes, so they can be dropped, while later ones wait until this load has
    // ended.
    pageLoading = true;
    pendingScripts.clear();
    webView->load(QUrl(QStringLiteral("%1:/Leaflet/map.html?%2").arg(QLatin1String(kPageScheme)).arg(++loads)));
    // From now on model methods send scripts as well; until the load ends runScript holds them.
    blMapDrawn = true;
}

// The name must stay Cartolo, because the page head looks the object up as ch.objects.Cartolo.
void Cartolo::populateJavaScriptWindowObject() {
    // The web channel keeps the object across page loads.
    if (!bridge)
        bridge = new CartoloBridge(this);
    channel->registerObject(QStringLiteral("Cartolo"), bridge);
}

// Stands between the page and the window, so that the page is given these few calls and not the
// widget itself. The window is its parent and deletes it. Coordinates arrive as strings, as the
// bridge script in the page sends them.
CartoloBridge::CartoloBridge(Cartolo* window) : QObject(window), m_window(window) {}
void CartoloBridge::boundsMap(const QString& a, const QString& b, const QString& c, const QString& d, int z) {
    m_window->boundsMap(a, b, c, d, z);
}
void CartoloBridge::baselayerChanged(const QString& name) { m_window->baselayerChanged(name); }
int CartoloBridge::userClekedByMap(const QString& x, const QString& y) { return m_window->userClekedByMap(x, y); }
int CartoloBridge::userDblClekedByMap(const QString& x, const QString& y) { return m_window->userDblClekedByMap(x, y); }
void CartoloBridge::userClekedByLabel(const QString& x, const QString& y, int t) { m_window->userClekedByLabel(x, y, t); }
void CartoloBridge::userDblClekedByLabel(const QString& x, const QString& y, int t) {
    m_window->userDblClekedByLabel(x, y, t);
}
void CartoloBridge::userMouseMoveOnMap(const QString& x, const QString& y) { m_window->userMouseMoveOnMap(x, y); }

void Cartolo::regEventsInJavaScripts() {
    writeToLog(QStringLiteral("regEventsInJavaScripts"));
    // The bounds are asked for once after a reset; later changes arrive through the page's moveend
    // handler.
    if (blBoundsRequested)
        return;
    blBoundsRequested = true;
    runScript(QStringLiteral(
        "Cartolo.boundsMap(map.getBounds().getNorth(), map.getBounds().getWest(), "
        "map.getBounds().getSouth(),map.getBounds().getEast(),map.getZoom());"));
}

// Stores the visible area in degrees for the tile download.
void Cartolo::boundsMap(const QString& upEdge, const QString& leftEdge, const QString& downEdge,
                        const QString& rightEdge, int zoomMap) {
    north = upEdge.toDouble();
    west = leftEdge.toDouble();
    south = downEdge.toDouble();
    east = rightEdge.toDouble();
    zoom = zoomMap;
    // A newly loaded page starts without the rectangle, so its state is sent with each report. The
    // page ignores a value it already has.
    runScript(blShowRectDownloadBounds ? QStringLiteral("showRectDownloadBounds(true);")
                                       : QStringLiteral("showRectDownloadBounds(false);"));
}

// Handles the closing of the window itself: downloads are stopped, then the host is told. Other
// events take the normal way.
bool Cartolo::eventFilter(QObject* object, QEvent* event) {
    if (object == this && event->type() == QEvent::Close) {
        loaderTiles->stopLoading(true);
        if (HostCallbacks().closeWindow)
            HostCallbacks().closeWindow();
        // The event ends here and does not reach the widget's own close handler.
        return true;
    }
    return QWidget::eventFilter(object, event);
}

// ---------------------------------------------------------------- settings

void Cartolo::setLanguage(int code) {
    writeToLog(QStringLiteral("setLanguage 0=ru,1=en,2=ch,3=de\tlangCode=%1").arg(code));
    static const char* const kCodes[] = {"ru", "en", "ch", "de"};
    // A number outside 0 to 3 becomes a code that the text table does not hold, which leads to the
    // English texts.
    setLanguage(code >= 0 && code < 4 ? QString::fromLatin1(kCodes[code]) : QStringLiteral("mutly"));
}

// Sets the texts of buttons, window title and overlay names. The code is compared in lower case,
// and the one already in use changes nothing.
void Cartolo::setLanguage(const QString& codeIn) {
    writeToLog(QStringLiteral("setLanguage\tstrLang=%1").arg(codeIn));
    if (codeIn.isEmpty())
        return;
    const QString code = codeIn.toLower();
    if (code == currentLanguage)
        return;
    currentLanguage = code;
    struct Texts {
        const char *code, *labels, *metal, *gpr, *prepare, *start, *stop, *title;
    };
    static const Texts kTexts[] = {
        {"ru", "Метки", "Металл", "ГРЛ", "Кэширование", "Старт", "Стоп", "Карта"},
        {"en", "Labels", "Metal", "GPR", "Caching", "Start", "Stop", "Map"},
        {"de", "Labels", "Metal", "GPR", "Caching", "Starten", "Stoppen", "Map"},
        {"ch", "标签", "金属", "雷达数据", "缓存", "开始", "停止", "Map"},
    };
    // The second row, English, is the fallback for unknown codes, so it must keep its place in the
    // table.
    const Texts* t = &kTexts[1];
    for (const Texts& e : kTexts)
        if (code == QLatin1String(e.code))
            t = &e;
    nameLabels = QString::fromUtf8(t->labels);
    nameMetal = QString::fromUtf8(t->metal);
    nameGpr = QString::fromUtf8(t->gpr);
    btnPrepare->setText(QString::fromUtf8(t->prepare));
    btnMakeOffline->setText(QString::fromUtf8(t->start));
    btnStop->setText(QString::fromUtf8(t->stop));
    setWindowTitle(QString::fromUtf8(t->title));
    // The overlay names are written into the page, so a drawn map has to be written again to show
    // them.
    if (blMapDrawn)
        redrawMap();
}

// Selects the base layer by number, 1 for OSM De, 2 for OSM Ru and any other for OSM, along the
// same path as a choice made in the page. The redraw is needed here because the page itself does
// not yet know of the change.
void Cartolo::setProvider(int num) {
    writeToLog(QStringLiteral("setProvider\tproviderNum=%1").arg(num));
    if (num == providerNum)
        return;
    baselayerChanged(num == 1 ? QStringLiteral("OSM De") : num == 2 ? QStringLiteral("OSM Ru") : QStringLiteral("OSM"));
    if (isVisible())
        redrawMap();
}

// Derives from the layer title the script variable and folder name, the address for downloads and
// the provider number, which must always change together. A title it does not know leaves the
// three as they are. OSM Ru downloads from another address than the one the page uses.
void Cartolo::updateUrl_ZXYAndCurrentStyleFolderByCurrentLayerName() {
    if (currentLayerName == QLatin1String("OSM")) {
        styleFolder = QStringLiteral("osm");
        urlZXY = ServiceUrl("OsmUrl");
        providerNum = 0;
    } else if (currentLayerName == QLatin1String("OSM De")) {
        styleFolder = QStringLiteral("osmDe");
        urlZXY = ServiceUrl("OsmDeUrl");
        providerNum = 1;
    } else if (currentLayerName == QLatin1String("OSM Ru")) {
        styleFolder = QStringLiteral("sputnik");
        urlZXY = ServiceUrl("SputnikDownloadUrl");
        providerNum = 2;
    }
}

// Called when the user picks a layer in the page and by setProvider.
void Cartolo::baselayerChanged(const QString& nameLayer) {
    writeToLog(QStringLiteral("baselayerChanged\tnameLayer=%1").arg(nameLayer));
    const int old = providerNum;
    currentLayerName = nameLayer;
    updateUrl_ZXYAndCurrentStyleFolderByCurrentLayerName();
    // Another provider means another server, so the earlier answer no longer counts and a new
    // check starts.
    if (providerNum != old)
        checkIfOnline();
}

// The colours are numbered active track, its selected part, passive track, its selected part. Only
// the stored value changes; a track takes the new colour when it is next sent or the page is
// redrawn.
void Cartolo::setColor(int which, uint32_t colorref) {
    const QString hex = qColorToHex(ColorFromColorref(colorref));
    QString* targets[] = {&colorActiveTrack, &colorActiveTrackSelectFragment, &colorPassiveTrack,
                          &colorPassiveTrackSelectFragment};
    if (which >= 0 && which < 4)
        *targets[which] = hex;
}

void Cartolo::setZoomLimit(int which, int z) {
    (which == 0 ? maxNativeZoom : which == 1 ? maxZoom : minZoom) = z;
    // The limits are options of the tile layers fixed in the page text, so a drawn page has to be
    // written again.
    if (blMapDrawn)
        redrawMap();
}

// Makes the page use tiles on disk regardless of the connection. blWorkingOffline keeps the true
// result of the check, so lifting this setting brings the server tiles back without a new request.
void Cartolo::setForceOffline(bool on) {
    writeToLog(QStringLiteral("setForceOffline\tblforceOffline=%1").arg(on ? 1 : 0));
    if (on == blForceOffline)
        return;
    blForceOffline = on;
    if (isVisible())
        redrawMap();
    // The button has to follow when the call did not come from it. Its signals are held back
    // meanwhile and then restored to their earlier state.
    const bool blocked = btnForceOffline->blockSignals(true);
    btnForceOffline->setChecked(on);
    btnForceOffline->blockSignals(blocked);
    on_inetAcessChenged();
}

// Notes the result of the connection check and updates the lamp and the cache buttons. It does not
// redraw; onResult does that after calling it.
void Cartolo::setWorkingOffline(bool on) {
    writeToLog(QStringLiteral("setWorkingOffline\tblVal=%1").arg(on));
    if (on == blWorkingOffline)
        return;
    blWorkingOffline = on;
    on_inetAcessChenged();
}

void Cartolo::setOverwriteTiles(bool on) {
    writeToLog(QStringLiteral("setOverwriteTiles\tblOverWriteTiles=%1").arg(on));
    blOverWriteTiles = on;
}

// Sets the root folder for cached tiles and tests it. Returns -1 for an empty path, -2 if the
// folder cannot be written, which still keeps it for reading, and 0 otherwise.
int Cartolo::setLocalTilesFolder(const QString& path) {
    if (path.isEmpty())
        return -1;
    writeToLog(QStringLiteral("setLocalTilesFolder\t") + path);
    QString p = QDir::fromNativeSeparators(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p = QDir::cleanPath(p);
    folderToLocalTiles = p;
    checkPermissionWriteTiles();
    return blNoWritePermission ? -2 : 0;
}

// Finds out by trying: the folder is created if needed and a small file is written into it and
// removed. The result decides whether the cache buttons can be used.
void Cartolo::checkPermissionWriteTiles() {
    writeToLog(QStringLiteral("checkPermissionWriteTiles"));
    blNoWritePermission = false;
    if (folderToLocalTiles.isEmpty()) {
        blNoWritePermission = true;
    } else if (!QDir().mkpath(folderToLocalTiles)) {
        blNoWritePermission = true;
    } else {
        // Opening the probe empties a file of this name and the next step deletes it, so the name
        // must not be used for anything else in the folder.
        QFile probe(folderToLocalTiles + QStringLiteral("/tmptmp.tmp"));
        if (!probe.open(QIODevice::WriteOnly)) {
            blNoWritePermission = true;
        } else {
            probe.close();
            probe.remove();
        }
    }
    enableDisableBtnsCache();
}

// Caching needs both a writable folder and a server that answers. This runs after a change of
// either, through checkPermissionWriteTiles and on_inetAcessChenged.
void Cartolo::enableDisableBtnsCache() {
    const bool on = !blNoWritePermission && !blWorkingOffline;
    writeToLog(QStringLiteral("enableDisableBtnsCache\t") + (on ? QStringLiteral("setEnabled=true")
                                                                : QStringLiteral("setEnabled=false")));
    btnPrepare->setEnabled(on);
    btnMakeOffline->setEnabled(on);
}

// A hidden window only remembers the rectangle, and showMap applies it.
int Cartolo::setMapWindowGeometry(int x, int y, int w, int h) {
    writeToLog(QStringLiteral("setMapWindowGeometry"));
    windowRect = QRect(x, y, w, h);
    if (isVisible())
        setGeometry(windowRect);
    else
        blGeometryPending = true;
    return 0;
}

// Only stores the owner's window number; showMap makes the connection when it next opens the
// hidden window.
int Cartolo::setMapWindowParent(uintptr_t owner) {
    writeToLog(QStringLiteral("setMapWindowParent; %1").arg(quint64(owner)));
    if (owner == ownerWindow) {
        blOwnerPending = false;
        return 0;
    }
    ownerWindow = owner;
    blOwnerPending = true;
    return 0;
}

void Cartolo::showMap() {
    writeToLog(QStringLiteral("showMap"));
    if (!isVisible()) {
        // A rectangle that is empty or starts left of the screen's zero is not applied. The
        // pending flag is dropped after use, so a window the user has moved is not put back each
        // time it is shown.
        if (windowRect.x() >= 0 && windowRect.isValid() && blGeometryPending) {
            blGeometryPending = false;
            setGeometry(windowRect);
        }
        if (ownerWindow && blOwnerPending) {
            // The owner keeps the map window above it (X11 transient-for).
            winId();
            // The window handle exists only after winId() has created the native window, hence the
            // call just before.
            if (QWindow* own = windowHandle())
                own->setTransientParent(QWindow::fromWinId(WId(ownerWindow)));
        }
        // A page already drawn is kept, so hiding and showing the window does not reload the map.
        if (!blMapDrawn)
            redrawMap();
    }
    showNormal();
}

// ---------------------------------------------------------------- internet check

void Cartolo::checkIfOnline() {
    // Turns the tile address into that of one real tile: zoom 0, column 0, row 0 is the single
    // tile that covers the world. {s} is the subdomain, for which a is used.
    QString test = urlZXY;
    test.replace(QLatin1String("{s}"), QLatin1String("a"))
        .replace(QLatin1String("{z}"), QLatin1String("0"))
        .replace(QLatin1String("{x}"), QLatin1String("0"))
        .replace(QLatin1String("{y}"), QLatin1String("0"));
    if (providerNum == 2) {
        // The page's Sputnik layer answers the check, as the other two do.
        test = ServiceUrl("SputnikDownloadUrl");
        test.replace(QLatin1String("{z}"), QLatin1String("0"))
            .replace(QLatin1String("{x}"), QLatin1String("0"))
            .replace(QLatin1String("{y}"), QLatin1String("0"));
    }
    writeToLog(QStringLiteral("checkIfOnline\turl=%1").arg(test));
    // 0 marks a check under way. Until its answer comes the program counts as offline.
    inetAccess = 0;
    setWorkingOffline(true);
    QNetworkRequest request{QUrl(test)};
    request.setRawHeader("User-Agent", kUserAgent);
    // A server that does not answer within 15 seconds ends the request with an error, which counts
    // as offline.
    request.setTransferTimeout(15000);
    // Kept to recognise the answer. A newer check replaces it, and onResult then ignores the older
    // reply.
    replyOnline = netManager->get(request);
}

// Ends the connection check. The reply is released in every case, also when it is out of date, as
// Qt leaves that to the receiver.
void Cartolo::onResult(QNetworkReply* reply) {
    reply->deleteLater();
    writeToLog(QStringLiteral("onResult(checkIfOnline) -1=не проверяли,0=идёт проверка,1=проверили\tinetAccess=%1")
                   .arg(inetAccess));
    // Two checks can overlap when the provider changes quickly; only the reply to the latest one
    // may decide.
    if (inetAccess != 0 || reply != replyOnline)
        return;
    replyOnline = nullptr;
    inetAccess = 1;
    const bool ok = reply->error() == QNetworkReply::NoError;
    writeToLog(QStringLiteral("onResult(checkIfOnline)\t") + (ok ? QStringLiteral("Ok") : QStringLiteral("NotOk")));
    setWorkingOffline(!ok);
    // The page chooses its tile addresses when it is written, so the new state takes effect only
    // with a redraw.
    if (isVisible())
        redrawMap();
}

// Shows the connection as a round lamp: 14 pixels wide with a corner radius of 7. Green means the
// server answered and red that it did not; the paler shades mean that offline use is forced.
void Cartolo::on_inetAcessChenged() {
    writeToLog(QStringLiteral("on_inetAcessChenged\tblWorkinkOffline=%1").arg(blWorkingOffline));
    label_InetAccess->setText(QString());
    label_InetAccess->setFixedSize(14, 14);
    if (blWorkingOffline)
        label_InetAccess->setStyleSheet(blForceOffline ? QStringLiteral("background-color: LightCoral;border-radius: 7px;")
                                                       : QStringLiteral("background-color: red;border-radius: 7px;"));
    else
        label_InetAccess->setStyleSheet(blForceOffline ? QStringLiteral("background-color: #7dcea0; border-radius: 7px;")
                                                       : QStringLiteral("background-color: green;border-radius: 7px;"));
    enableDisableBtnsCache();
}

void Cartolo::on_btnForceOffline_clicked() {
    writeToLog(QStringLiteral("on_btnForceOffline_clicked"));
    setForceOffline(btnForceOffline->isChecked());
}

void Cartolo::on_pushButtonClr_clicked() { listWidget->clear(); }

// The engine delivers the page text later, through the function given here, so the file may not
// exist yet when this method returns. An earlier file in the temporary folder is overwritten.
void Cartolo::on_btnSaveHTML_clicked() {
    webView->page()->toHtml([](const QString& html) {
        QFile f(QDir::tempPath() + QStringLiteral("/cartolo-page.html"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(html.toUtf8());
    });
}

// ---------------------------------------------------------------- cache controls

void Cartolo::on_btnPrepare_clicked() {
    writeToLog(QStringLiteral("on_btnPrepare_clicked"));
    if (blWorkingOffline) {
        qDebug() << "Error on_btnPrepare_clicked";
        return;
    }
    // The button stays pressed while caching mode is on. The flag is kept because boundsMap sends
    // the rectangle state again to each new page.
    blShowRectDownloadBounds = btnPrepare->isChecked();
    btnMakeOffline->setVisible(blShowRectDownloadBounds);
    // Leaving the mode hides the progress display, gives its width back to the spacer and stops a
    // running download.
    if (!blShowRectDownloadBounds) {
        progressBarPage1->setValue(0);
        progressBarPage1->hide();
        labelProgress->hide();
        btnStop->hide();
        widgetSpace->setMaximumWidth(16777215);
        loaderTiles->stopLoading(false);
    }
    runScript(blShowRectDownloadBounds ? QStringLiteral("showRectDownloadBounds(true);")
                                       : QStringLiteral("showRectDownloadBounds(false);"));
}

// Downloads the visible area into the cache folder, or only a small area around its centre if
// there would be too many tiles. It relies on the edges that the page last reported to boundsMap.
void Cartolo::on_btnMakeOffline_clicked() {
    writeToLog(QStringLiteral("on_btnMakeOffline_clicked"));
    // Blocked against a second start; progressLoaderTiles frees it at the end and
    // on_btnStop_clicked on a stop.
    btnMakeOffline->setEnabled(false);
    // The layer name as subfolder is what the offline page puts in place of {id}, so the tiles are
    // found there later.
    const QString folder = folderToLocalTiles + QLatin1Char('/') + styleFolder;
    const int count =
        loaderTiles->caclCountTiles(north, west, south, east, minZoom, maxZoom, zoom, blOverWriteTiles, folder, 1000);
    if (count < maxTilesForView) {
        loaderTiles->loadTiles(north, west, south, east, minZoom, maxZoom, zoom, blOverWriteTiles, folder, urlZXY);
        return;
    }
    // The small area has the size of the rectangle drawn on the page. With the centre at latitude
    // 55.5 it reaches from 55.501377 down to 55.498623, and zoom 14 stands in for the current one.
    const double lat = (north + south) / 2, lon = (west + east) / 2;
    loaderTiles->loadTiles(lat + 0.001377224208852, lon - 0.003433227539062, lat - 0.001377224208852,
                           lon + 0.003433227539062, minZoom, maxZoom, 14, blOverWriteTiles, folder, urlZXY);
}

// A stopped download may never report its end, so the start button is freed here.
void Cartolo::on_btnStop_clicked() {
    writeToLog(QStringLiteral("on_btnStop_clicked"));
    loaderTiles->stopLoading(true);
    btnMakeOffline->setEnabled(true);
}

// Receives the number of tiles done and the total from the loader and shows the controls that
// belong to a running download.
void Cartolo::progressLoaderTiles(int val1, int val2) {
    labelProgress->setText(QStringLiteral("%1/%2").arg(val1).arg(val2));
    // 30 of 120 tiles give 25 percent. A total of 0 is left out of the division.
    if (val2 != 0)
        progressBarPage1->setValue(int(val1 * 100.0 / val2));
    progressBarPage1->show();
    labelProgress->show();
    btnStop->show();
    widgetSpace->setMaximumWidth(38);
    // Equal numbers mean the end, also 0 of 0 when there was nothing to load.
    if (val1 == val2) {
        progressBarPage1->setValue(100);
        btnMakeOffline->setEnabled(true);
        btnStop->hide();
        labelProgress->setText(QStringLiteral("100%"));
    }
}

} // namespace cartolo
