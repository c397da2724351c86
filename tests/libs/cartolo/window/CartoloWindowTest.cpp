// The map window library driven through its exports as a host drives it;
// the window is reached as plain widgets, the page through its own script.
#include "Cartolo.h"
#include "CartoloWindow.h"
#include "LoaderTiles.h"
#include "TileMath.h"
#include "TileServer.h"

#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using namespace cartolo;
using dlv::test::TestPath;

namespace {

// The exports take UTF-16 text. Where a test passes U(...).c_str(), the temporary string lives
// only until the end of that call's full expression.
std::u16string U(const QString& s) { return s.toStdU16String(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Write(const std::string& name, const QByteArray& bytes) {
    const QString path = Q(TestPath(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The services point at the loopback: no test reaches the internet.
void PointServicesAt(const QString& tmpl) {
    // Called before cartolo_Init in every test; the page test, which changes the addresses later,
    // closes and opens the library again afterwards.
    for (const char* key : {"OsmUrl", "OsmDeUrl", "SputnikUrl", "SputnikDownloadUrl"})
        dlv::WriteProfileString("Cartolo", key, tmpl.toStdString());
    // This address stays on loopback port 9 whatever tmpl is, even when the other services point
    // at a running TileServer.
    dlv::WriteProfileString("Cartolo", "MapboxUrl", "http://127.0.0.1:9/v4/{id}/{z}/{x}/{y}.png");
}

// Finds the window by its type and ignores visibility, so a hidden one is found as well. Returns
// null when no such window exists, as after Deinit; Eval uses the result unchecked and so needs an
// open library.
Cartolo* Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<Cartolo*>(w))
            return c;
    return nullptr;
}

// A script sent while the page is being rebuilt may never be answered, or be
// answered long after the wait gave up: the answer lands in storage of its
// own, never in a finished frame, and callers that poll simply ask again.
QVariant Eval(const QString& js, int timeoutMs = 10000) {
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    Window()->webView->page()->runJavaScript(js, [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
    });
    (void)QTest::qWaitFor([&] { return answer->done; }, timeoutMs);
    // After a timeout this is an invalid QVariant, which converts to false, 0 or an empty list.
    // Pollers can therefore treat it as "not yet".
    return answer->value;
}

bool WaitForPage() {
    // typeof is used because naming an undeclared variable would throw in the page. One Eval may
    // take up to 10 seconds by itself, so the 20 seconds leave room for few unanswered scripts.
    return QTest::qWaitFor([] { return Eval(QStringLiteral("typeof map !== 'undefined' && typeof cLayers !== 'undefined'")).toBool(); },
                           20000);
}

// The exports take plain function pointers with no room for a context, so the recorded calls have
// to live in statics. They outlast a test, and SetUp clears the lists and the close counter.
struct Clicks {
    static inline std::vector<std::tuple<uint64_t, double, double, int>> map;
    static inline std::vector<std::tuple<uint64_t, double, double>> labels;
    static inline int closes = 0;
    static inline int answerInClose = 0;
    static void Map(uint32_t lo, uint32_t hi, double lon, double lat, int track) {
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        map.emplace_back(uint64_t(hi) << 32 | lo, lon, lat, track);
    }
    static void Label(uint32_t lo, uint32_t hi, double lon, double lat) {
        labels.emplace_back(uint64_t(hi) << 32 | lo, lon, lat);
    }
    static void Close() {
        ++closes;
        // Calls back into the library from inside its own callback, to record whether it still
        // counted as open at that moment: 0 is the provider, -10 means closed.
        answerInClose = cartolo_getProvider();
    }
};

uint64_t FileTime(const char* iso) {
    // The trailing Z in the text makes this UTC. Tests split the 64-bit result into a low and a
    // high half for the exports.
    return dateTimeToFileTime(QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs));
}

class CartoloTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The addresses are set before Init so that the library never starts with those of real
        // services.
        PointServicesAt(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        Clicks::map.clear();
        Clicks::labels.clear();
        Clicks::closes = 0;
        ASSERT_NE(cartolo_Init(), 0u);
    }
    void TearDown() override {
        // Deinit runs the close callback too, so it is removed first and cannot add to the counter
        // during cleanup.
        cartolo_setUserCloseTheWindowCallback(nullptr);
        cartolo_Deinit();
    }
    // Looks the window up anew each time, so it stays right in a test that closes the library and
    // opens it again.
    Cartolo* w() { return Window(); }
};

// Four points one second and 0.1 degrees apart, so tests can name a point by its time or by its
// place without any doubt.
const char* kTrack = "2024:05:06\t07:08:00.000\t55.10\tN\t37.10\tE\t1\n"
                     "2024:05:06\t07:08:01.000\t55.20\tN\t37.20\tE\t1\n"
                     "2024:05:06\t07:08:02.000\t55.30\tN\t37.30\tE\t1\n"
                     "2024:05:06\t07:08:03.000\t55.40\tN\t37.40\tE\t1\n";

} // namespace

// Uses no fixture, because it needs the state before Init and makes the closing call itself.
TEST(CartoloLifecycle, GuardCallbacksAndClosePath) {
    PointServicesAt(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    // Before Init: -10, nothing else; callback setters work anyway.
    EXPECT_EQ(cartolo_getProvider(), -10);
    EXPECT_EQ(cartolo_setGpsFile(u"x.gps", 0, true, true), -10);
    EXPECT_EQ(cartolo_setLocalTilesFolder(u"/tmp"), -10);
    int x = 7;
    EXPECT_EQ(cartolo_getWindowParameters(&x, &x, &x, &x), -10);
    // The 7 shows that a refused call leaves the caller's variables untouched.
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(cartolo_isWindowVisible());
    EXPECT_EQ(cartolo_setUserCloseTheWindowCallback(&Clicks::Close), intptr_t(&Clicks::Close));
    Clicks::closes = 0;

    const uintptr_t h = cartolo_Init();
    ASSERT_NE(h, 0u);
    // A second Init hands back the same handle and makes no second window, which the count below
    // confirms.
    EXPECT_EQ(cartolo_Init(), h);
    int count = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        count += qobject_cast<Cartolo*>(t) != nullptr;
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(cartolo_isWindowVisible());

    // The user closes the window: the callback runs, the window hides.
    cartolo_showMap();
    EXPECT_TRUE(cartolo_isWindowVisible());
    // close() runs the callback before it returns, so no event loop is needed here. The library is
    // still open at that point, and getProvider answers 0 inside the callback.
    Window()->close();
    EXPECT_EQ(Clicks::closes, 1);
    EXPECT_EQ(Clicks::answerInClose, 0);
    EXPECT_FALSE(cartolo_isWindowVisible());

    // Deinit: the close callback once more, seeing the library closed.
    cartolo_Deinit();
    EXPECT_EQ(Clicks::closes, 2);
    EXPECT_EQ(Clicks::answerInClose, -10);
    EXPECT_EQ(Window(), nullptr);
    // Closing the library takes away its window but leaves the application object alive.
    EXPECT_NE(QApplication::instance(), nullptr);
    cartolo_setUserCloseTheWindowCallback(nullptr);
}

TEST_F(CartoloTest, TrackReadersByKindAndExtension) {
    Write("a.GPS", kTrack);
    // The result is the index of the last track added. The upper-case extension is accepted like
    // the lower-case one.
    EXPECT_EQ(cartolo_setGpsFile(U(Q(TestPath("a.GPS"))).c_str(), 0, true, true), 0);
    Write("g.txt", "<?xml version=\"1.0\" encoding=\"utf-8\"?><gpx><trk><trkseg>"
                   "<trkpt lat=\"55.5\" lon=\"37.5\"><time>2024-05-06T07:08:09Z</time></trkpt></trkseg></trk>"
                   "<trk><trkseg><trkpt lat=\"55.6\" lon=\"37.6\"/></trkseg></trk></gpx>");
    // A GPX with another extension: two tracks, the second index back.
    EXPECT_EQ(cartolo_setGpsFile(U(Q(TestPath("g.txt"))).c_str(), 0, true, true), 2);
    Write("t.log", kTrack);
    // The same text as in a.GPS is refused here: what is not XML is judged by its extension. The
    // refused file takes no index, so the next one gets 3.
    EXPECT_EQ(cartolo_setGpsFile(U(Q(TestPath("t.log"))).c_str(), 0, true, true), -1);
    Write("c.gpc", "##2024/05/06,07:08:09.000,a,b,c,123.5,55.25,-37.5,x,y,z,w\n");
    EXPECT_EQ(cartolo_setGpsFile(U(Q(TestPath("c.gpc"))).c_str(), 0, true, false), 3);
    EXPECT_EQ(cartolo_setGpsFile(u"", 0, true, true), -1);
    ASSERT_EQ(w()->trackCount(), 4);
    EXPECT_EQ(w()->trackPoints(0).size(), 4);
    EXPECT_EQ(w()->trackPoints(3).first(), QStringLiteral("2024:05:06\t07:08:09.000\t55.25\tN\t-37.5\tW\t123.5"));
    // One active track at a time: the GPX made the first passive, once.
    const QString page = w()->pageText();
    EXPECT_TRUE(page.contains(QStringLiteral("var gpsPath0 = L.featureGroup();L.polyline([[55.10, 37.10],[55.20, 37.20],"
                                             "[55.30, 37.30],[55.40, 37.40]], {color: '#CC9966'})")));
    // The .gpc was loaded with false as its last argument and did not take over, so track 2, the
    // second one of the GPX, still has the active colour.
    EXPECT_TRUE(page.contains(QStringLiteral("L.polyline([[55.6, 37.6]], {color: '#DD0000'}).addTo(gpsPath2);")));
}

TEST_F(CartoloTest, PageTextFromTheModel) {
    // Nothing loaded.
    QString page = w()->pageText();
    EXPECT_FALSE(page.contains(QStringLiteral("\r\nmap.fitBounds(gpsPathes.getBounds());\r\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("\r\nvar circleCursor = L.circleMarker([0.0,0.0], {\r\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("\r\n}) ;\r\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("\r\nvar blShowCircleCursor=false;\r\n")));
    EXPECT_FALSE(page.contains(QStringLiteral("var overlays")));
    EXPECT_TRUE(page.contains(QStringLiteral("\r\nvar cLayers=L.control.layers(baseLayers);\r\n")));
    // Offline until a check succeeds: every layer reads the cache folder.
    EXPECT_TRUE(page.contains(QStringLiteral("var mbUrl = 'file:///%1/{id}/{z}/{x}/{y}.png';")
                                  .arg(w()->tilesFolder().mid(1))));
    // These are the limits before any setter is called: 0 to 19 for the view and 19 for the tiles
    // themselves.
    EXPECT_TRUE(page.contains(QStringLiteral("var osmDe = L.tileLayer(mbUrl, {id: 'osmDe', minZoom: 0, maxZoom: 19, "
                                             "maxNativeZoom: 19, attribution: osmDeAttr});")));

    cartolo_setMinZoom(3);
    cartolo_setMaxZoom(20);
    cartolo_setMaxNativeZoom(18);
    // The exports take longitude first, while Leaflet wants latitude first, so the pair comes out
    // swapped in the page. The quote must be escaped there, or it would end the JavaScript string.
    cartolo_setLabelXY(37.5, 55.5, 0x0000FF, u"it's", 1, 0);
    page = w()->pageText();
    // Each of the five layers repeats the limits, so one that missed the new values would lower
    // the count.
    EXPECT_EQ(page.count(QStringLiteral("minZoom: 3, maxZoom: 20, maxNativeZoom: 18")), 5);
    EXPECT_TRUE(page.contains(QStringLiteral("\r\nvar overlays = {\r\n'Metal': metal\r\n};\r\n"
                                             "var cLayers=L.control.layers(baseLayers,overlays);\r\n")));
    // The overlay is offered in the layer control but not switched on.
    EXPECT_FALSE(page.contains(QStringLiteral("metal.addTo(map)")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "lblXY_1=L.marker([55.500000000000000, 37.500000000000000], {icon: L.divIcon({className: 'div-icon-blue'})})"
        ".bindTooltip('it\\'s').on('click', function(e){Cartolo.userClekedByLabel(e.latlng.lng,e.latlng.lat,1);})")));

    // The number after the text chooses the overlay: 1 is Metal, 2 is GPR and 0 is Labels. An
    // overlay is listed once it has a label.
    cartolo_setLabelXY(37.6, 55.6, 0x0000FF, u"", 2, 0);
    cartolo_setLabelXY(37.7, 55.7, 0x00FF00, u"", 0, 0);
    cartolo_showPointXY(37.7, 55.7, false);
    page = w()->pageText();
    EXPECT_TRUE(page.contains(QStringLiteral("\r\n'Metal': metal,'GPR': gpr,'Labels': mapLabels\r\n")));
    // Coordinates are written with 15 decimals, so 55.7 shows the nearest double,
    // 55.700000000000003. The third label set gets number 3.
    EXPECT_TRUE(page.contains(QStringLiteral("lblXY_3=L.circleMarker([55.700000000000003, 37.700000000000003], "
                                             "{color: '#00ff00',radius: 5})")));
    EXPECT_TRUE(page.contains(QStringLiteral("var circleCursor = L.circleMarker([55.700000000000003,37.700000000000003], {")));
    // With a point to show, the cursor is added to the map; before that the same marker was only
    // created.
    EXPECT_TRUE(page.contains(QStringLiteral("\r\n}).addTo(map);\r\n")));
    cartolo_setLanguage(0);
    EXPECT_TRUE(w()->pageText().contains(QStringLiteral("'Металл': metal,'ГРЛ': gpr,'Метки': mapLabels")));
    EXPECT_EQ(w()->windowTitle(), QStringLiteral("Карта"));
}

TEST_F(CartoloTest, LabelsSelectionsAndLivePoints) {
    // Same type and the same longitude: the second label is dropped.
    cartolo_setLabelXY(37.5, 55.5, 0, u"a", 0, 0);
    cartolo_setLabelXY(37.5, 55.9, 0, u"b", 0, 0);
    EXPECT_EQ(w()->pageText().count(QStringLiteral("L.circleMarker([55.")), 1);
    // The dropped duplicate took no place, so the second label kept gets index 1.
    EXPECT_EQ(w()->setLabelXY(38.0, 56.0, Qt::red, QStringLiteral("c"), 0, 0), 1);
    EXPECT_EQ(cartolo_deleteLabelXY_Cartolo(38.0, 56.0, 0), 0);
    // The window's own method reports -1 when nothing matches.
    EXPECT_EQ(w()->deleteLabelXY(38.0, 56.0, 0), -1);
    // No label here has 5 as its type, so the one at latitude 55.5 must stay.
    cartolo_clearLabels(5);
    EXPECT_EQ(w()->pageText().count(QStringLiteral("L.circleMarker([55.")), 1);

    Write("a.gps", kTrack);
    ASSERT_EQ(cartolo_setGpsFile(U(Q(TestPath("a.gps"))).c_str(), 0, true, true), 0);
    // Two date labels at one time, then both deleted at once.
    const uint64_t t1 = FileTime("2024-05-06T07:08:01.000Z");
    cartolo_setLabelDate(uint32_t(t1), uint32_t(t1 >> 32), 200, u"N", 0, 0);
    cartolo_setLabelDate(uint32_t(t1), uint32_t(t1 >> 32), 200, u"N", 1, 0);
    // The two labels share their time but differ in type, and one call removes both.
    EXPECT_EQ(w()->deleteLabelDate(fileTimeToDateTime(uint32_t(t1), uint32_t(t1 >> 32)), 0), 0);
    EXPECT_EQ(cartolo_deleteLabelDate(uint32_t(t1), uint32_t(t1 >> 32), 0), 0); // none left, still 0

    // Only track 0 is loaded, so the numbers just below and just above the range are both refused.
    EXPECT_FALSE(cartolo_setPathActive(-1, true));
    EXPECT_FALSE(cartolo_setPathActive(1, true));
    // A selection of the middle two points: fragment colour, joined to its neighbours.
    const uint64_t a = FileTime("2024-05-06T07:08:01.000Z"), b = FileTime("2024-05-06T07:08:03.000Z");
    // The later time is passed first, and the two are put in order. The later bound is exclusive:
    // the point at 07:08:03 stays outside, leaving 55.20 and 55.30. Each piece repeats the last
    // point before it, so the drawn line has no gaps.
    cartolo_selectTracePartDate(uint32_t(b), uint32_t(b >> 32), uint32_t(a), uint32_t(a >> 32), 0);
    EXPECT_TRUE(w()->pageText().contains(QStringLiteral(
        "L.polyline([[55.10, 37.10]], {color: '#DD0000'}).addTo(gpsPath0);L.polyline([[55.10, 37.10],[55.20, 37.20],"
        "[55.30, 37.30]], {color: '#33CCFF'}).addTo(gpsPath0);L.polyline([[55.30, 37.30],[55.40, 37.40]], "
        "{color: '#DD0000'})")));
    cartolo_clearSelecionPath();
    // Without a selection the line up to the last point has the active colour again, followed by
    // an empty polyline.
    EXPECT_TRUE(w()->pageText().contains(QStringLiteral("[55.40, 37.40]], {color: '#DD0000'}).addTo(gpsPath0);L.polyline([], {color: '#DD0000'})")));

    // A live point south and west: signs added, digits kept; zeros dropped.
    cartolo_setTracePoint(0, u"2024:05:06\t07:08:04.000\t33.5000000\tS\t70.2500000\tW\t5", 0);
    cartolo_setTracePoint(0, u"2024:05:06\t07:08:05.000\t0.0000000\tN\t0.0000000\tE\t5", 0);
    // Four points from the file plus the first live one make five; the point with both coordinates
    // 0 is not stored.
    EXPECT_EQ(w()->trackPoints(0).size(), 5);
    EXPECT_EQ(w()->trackPoints(0).last(), QStringLiteral("2024:05:06\t07:08:04.000\t-33.5000000\tS\t-70.2500000\tW\t5"));
    EXPECT_EQ(w()->pageText().count(QStringLiteral("var gpsPath0 =")), 1);

    // The cursor: a time before the first point leaves it where it was.
    const uint64_t early = FileTime("2024-05-06T07:07:00.000Z");
    EXPECT_EQ(w()->showPointDate(0, fileTimeToDateTime(uint32_t(early), uint32_t(early >> 32)), false), -1);
    // The time is exactly that of the fourth point, so the cursor lands on 55.40, 37.40. With 15
    // decimals this reads 55.399999999999999.
    EXPECT_EQ(w()->showPointDate(0, fileTimeToDateTime(uint32_t(b), uint32_t(b >> 32)), false), 0);
    EXPECT_TRUE(w()->pageText().contains(QStringLiteral("L.circleMarker([55.399999999999999,37.399999999999999], {")));
}

TEST_F(CartoloTest, MapAndLabelClicksReachTheHost) {
    cartolo_setUserClickMapCallback(&Clicks::Map);
    cartolo_setUserDblClickMapCallback(&Clicks::Map);
    cartolo_setUserClickLabelCallback(&Clicks::Label);
    // Without a track there is no point to match the click with, so the answer is -1 and the host
    // is not called.
    EXPECT_EQ(w()->userClekedByMap(QStringLiteral("37.2"), QStringLiteral("55.2")), -1);
    EXPECT_TRUE(Clicks::map.empty());
    Write("empty.gps", "");
    Write("a.gps", kTrack);
    // An empty log still counts as a track and takes index 0, so the click below must pass over a
    // track without points.
    ASSERT_EQ(cartolo_setGpsFile(U(Q(TestPath("empty.gps"))).c_str(), 0, true, true), 0);
    ASSERT_EQ(cartolo_setGpsFile(U(Q(TestPath("a.gps"))).c_str(), 0, true, true), 1);
    // The click is 0.01 degrees from 55.30, 37.30 on both axes and at least 0.09 from the other
    // points. The host gets that point's time, 07:08:02, and the result is the track's number.
    EXPECT_EQ(w()->userDblClekedByMap(QStringLiteral("37.31"), QStringLiteral("55.29")), 1);
    ASSERT_EQ(Clicks::map.size(), 1u);
    EXPECT_EQ(std::get<0>(Clicks::map[0]), FileTime("2024-05-06T07:08:02.000Z"));
    EXPECT_EQ(std::get<3>(Clicks::map[0]), 1);

    cartolo_setLabelXY(37.9, 55.9, 0, u"", 0, 0);
    w()->userClekedByLabel(QStringLiteral("37.9"), QStringLiteral("55.9"), 0);
    const uint64_t t = FileTime("2024-05-06T07:08:03.000Z");
    cartolo_setLabelDate(uint32_t(t), uint32_t(t >> 32), 200, u"N", 2, 0);
    // A label set by date has no place of its own; this gives it that of the track point with its
    // time, here 55.40, 37.40. Only then can the click at 55.41, 37.41 find it.
    w()->convertLabelsDateToLabelXY(0);
    w()->userClekedByLabel(QStringLiteral("37.41"), QStringLiteral("55.41"), 2);
    ASSERT_EQ(Clicks::labels.size(), 2u);
    EXPECT_EQ(std::get<0>(Clicks::labels[0]), 0u); // by position
    EXPECT_EQ(std::get<0>(Clicks::labels[1]), t);  // by time, placed on the last point
    // TearDown removes only the close callback, so these are removed here.
    cartolo_setUserClickMapCallback(nullptr);
    cartolo_setUserDblClickMapCallback(nullptr);
    cartolo_setUserClickLabelCallback(nullptr);
}

TEST_F(CartoloTest, SettingsFolderProbeAndLog) {
    EXPECT_EQ(cartolo_setLocalTilesFolder(u""), -1);
    const QString dir = Q(TestPath("tiles"));
    EXPECT_EQ(cartolo_setLocalTilesFolder(U(dir + QStringLiteral("\\sub\\")).c_str()), 0);
    // Backslashes become slashes and the one at the end is removed.
    EXPECT_EQ(w()->tilesFolder(), dir + QStringLiteral("/sub"));
    // The folder is tested by writing a small file, which must not stay behind.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/sub/tmptmp.tmp")));
    // Permission bits do not stop root from writing, so the read-only case means something only
    // for an ordinary user.
    if (geteuid() != 0) {
        QDir().mkpath(dir + QStringLiteral("/ro"));
        QFile::setPermissions(dir + QStringLiteral("/ro"), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(cartolo_setLocalTilesFolder(U(dir + QStringLiteral("/ro")).c_str()), -2);
        EXPECT_FALSE(w()->btnPrepare->isEnabled());
    }
    // Nobody can make a folder under /proc, not even root, so this refusal is checked for every
    // user.
    EXPECT_EQ(cartolo_setLocalTilesFolder(u"/proc/no-such-folder"), -2);
    EXPECT_FALSE(w()->btnPrepare->isEnabled());
    EXPECT_FALSE(w()->btnMakeOffline->isEnabled());

    cartolo_setColorActiveTrack(255);
    cartolo_setProvider(2);
    EXPECT_EQ(cartolo_getProvider(), 2);
    EXPECT_EQ(w()->currentStyleFolder(), QStringLiteral("sputnik"));

    // The log: off and without a path nothing; on with a new folder, the
    // start line and the operations' labels.
    EXPECT_FALSE(cartolo_setWriteLog(false, u""));
    // Neither logs nor deep exists yet; switching the log on has to create both.
    const QString log = Q(TestPath("logs/deep/map.log"));
    EXPECT_TRUE(cartolo_setWriteLog(true, U(log).c_str()));
    cartolo_setProvider(1);
    Write("a.gps", kTrack);
    cartolo_setGpsFile(U(Q(TestPath("a.gps"))).c_str(), 2, true, true);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Latin-1 turns each byte into one character, so reading cannot fail on the Windows-1251 text
    // and the ASCII parts searched for stay as they are.
    const QString text = QString::fromLatin1(f.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\tStartWriteLogFile\tWindows-1251")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tsetWriteLog")));
    EXPECT_TRUE(text.contains(QStringLiteral("\tsetProvider\tproviderNum=1\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\tbaselayerChanged\tnameLayer=OSM De\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\treadGpsFile\t") + Q(TestPath("a.gps"))));
    EXPECT_TRUE(text.contains(QStringLiteral("; fitMap=2;indx=0\r\n")));
    // An open QFile cannot be opened again, so it is closed before it is reused below.
    f.close();
    // A deleted log starts again with a start line.
    QFile::remove(log);
    // Any logged operation would do; it finds the file gone and has to start it again.
    cartolo_goHome();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readLine().contains("StartWriteLogFile"));
    cartolo_setWriteLog(false, u"");
}

TEST_F(CartoloTest, DownloaderFetchesExactlyTheTilesOfTheArea) {
    TileServer server;
    const QString folder = Q(TestPath("cache")) + QStringLiteral("/osm");
    LoaderTiles& loader = *w()->loader();
    const TileArea area{55.7560, 37.6170, 55.7550, 37.6185, 14, 15, 15};
    // The last argument is a limit, and 0 means none. With a limit of 3 the larger count is
    // replaced by the marker value 1111111.
    const int count = loader.caclCountTiles(area.north, area.west, area.south, area.east, 14, 15, 15, false, folder, 0);
    QSet<QString> expected;
    ForEachTile(area, [&](int z, int x, int y) {
        // The same text serves as the request path on the server and as the file path below the
        // cache folder, so one set checks both.
        expected << QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
        return true;
    });
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(loader.caclCountTiles(area.north, area.west, area.south, area.east, 14, 15, 15, false, folder, 3), 1111111);
    // The spies are made before loadTiles because a run with nothing to load signals its end
    // inside the call, as the second run shows.
    QSignalSpy finished(&loader, &LoaderTiles::finishLoadingTiles);
    QSignalSpy progress(&loader, &LoaderTiles::progress);
    loader.loadTiles(area.north, area.west, area.south, area.east, 14, 15, 15, false, folder, server.Template());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished[0], (QList<QVariant>{-1, count, count}));
    EXPECT_EQ(progress.last(), (QList<QVariant>{count, count}));
    EXPECT_EQ(QSet<QString>(server.paths.begin(), server.paths.end()), expected);
    // The set above hides repeated requests; comparing the length of the list finds them.
    EXPECT_EQ(server.paths.size(), expected.size()); // one request per tile
    QSet<QString> files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next().mid(folder.size());
    EXPECT_EQ(files, expected);
    // Everything present: nothing to load.
    finished.clear();
    progress.clear();
    loader.loadTiles(area.north, area.west, area.south, area.east, 14, 15, 15, false, folder, server.Template());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0], (QList<QVariant>{-1, 0, 0}));
    EXPECT_EQ(progress.last(), (QList<QVariant>{0, 0}));

    // Stop during a run: the answer in flight is aborted and not counted.
    finished.clear();
    progress.clear();
    // All tiles are on disk by now. The flag is true this time so that they are fetched again and
    // there is a run to stop.
    loader.loadTiles(area.north, area.west, area.south, area.east, 14, 15, 15, true, folder, server.Template());
    loader.stopLoading(true);
    // The end may be signalled inside stopLoading or later from the event loop, so both are
    // accepted.
    ASSERT_TRUE(finished.size() == 1 || finished.wait(10000));
    EXPECT_EQ(finished[0][1].toInt(), 0);
    EXPECT_EQ(progress.last(), (QList<QVariant>{0, 0}));
}

TEST_F(CartoloTest, PageShowsTheTrackAndTheOfflineTiles) {
    TileServer server;
    PointServicesAt(server.Template());
    // SetUp opened the library with the dead addresses, so it is opened again to start with those
    // of the running server.
    cartolo_Deinit();
    ASSERT_NE(cartolo_Init(), 0u);
    const QString cache = Q(TestPath("cache"));
    ASSERT_EQ(cartolo_setLocalTilesFolder(U(cache).c_str()), 0);
    // The two zoom limits also bound the download: the expected tiles below cover zooms 13 to 14
    // only.
    cartolo_setMinZoom(13);
    cartolo_setMaxZoom(14);
    Write("a.gps", kTrack);
    ASSERT_EQ(cartolo_setGpsFile(U(Q(TestPath("a.gps"))).c_str(), 2, true, true), 0);
    cartolo_setMapWindowGeometry(50, 60, 500, 360);
    cartolo_showMap();
    ASSERT_TRUE(WaitForPage());
    // The track, read back from the page's own polylines.
    const QVariant pts = Eval(QStringLiteral(
        "var out=[];gpsPath0.eachLayer(function(l){l.getLatLngs().forEach(function(p){out.push([p.lat,p.lng]);});});out"));
    const QVariantList list = pts.toList();
    // Nothing is selected, so the track is one polyline and no point is repeated at a joint.
    ASSERT_EQ(list.size(), 4);
    EXPECT_DOUBLE_EQ(list[3].toList()[0].toDouble(), 55.40);
    EXPECT_DOUBLE_EQ(list[3].toList()[1].toDouble(), 37.40);

    // The check against the loopback succeeds: caching becomes possible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w()->workingOffline(); }, 60000));
    // The page is waited for again, because going online may rebuild it and the script below needs
    // a ready map.
    ASSERT_TRUE(WaitForPage());
    Eval(QStringLiteral("map.setView([55.3, 37.3], 14);"));
    const QString notice = QString::fromUtf8("тайлы не загружены");
    EXPECT_FALSE(Eval(QStringLiteral("document.body.innerText")).toString().contains(notice));
    // The page reports its bounds after the move.
    QTest::qWait(500);
    const QVariantList b = Eval(QStringLiteral(
        "[map.getBounds().getNorth(), map.getBounds().getWest(), map.getBounds().getSouth(), map.getBounds().getEast(), map.getZoom()]"))
                               .toList();
    ASSERT_EQ(b.size(), 5);
    // Forgets the requests the page made for its own view.
    server.paths.clear();
    QTest::mouseClick(w()->btnPrepare, Qt::LeftButton);
    ASSERT_TRUE(w()->btnMakeOffline->isVisible());
    QSignalSpy finished(w()->loader(), &LoaderTiles::finishLoadingTiles);
    QTest::mouseClick(w()->btnMakeOffline, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(60000));
    QSet<QString> expected;
    // The area comes from the page's bounds and zoom, read before the click. The result thus
    // depends on the real window size and not on fixed numbers.
    ForEachTile({b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble(), 13, 14, b[4].toInt()},
                [&](int z, int x, int y) {
                    expected << QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
                    return true;
                });
    QSet<QString> files;
    const QString osm = cache + QStringLiteral("/osm");
    for (QDirIterator it(osm, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next().mid(osm.size());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(w()->labelProgress->text(), QStringLiteral("100%"));

    // Server gone, offline forced: the page's tiles come from the cache.
    server.Stop();
    cartolo_setMapView(37.3, 55.3, 14);
    cartolo_setForceOffline(true);
    // The page counts as rebuilt only when its address template starts with file: and the layer
    // control exists; the old page would fail the first condition.
    ASSERT_TRUE(QTest::qWaitFor([] {
        return Eval(QStringLiteral("typeof mbUrl !== 'undefined' && mbUrl.indexOf('file:') == 0 && typeof cLayers !== 'undefined'")).toBool();
    }, 60000));
    // Under the virtual display the page's own animated moves may not run to
    // their end; the test places the view without animation.
    int loaded = 0;
    for (int i = 0; i < 30 && loaded == 0; ++i) {
        QTest::qWait(500);
        // Placed again in every round: the page may still be rebuilt once.
        loaded = Eval(QStringLiteral("map.setView([55.3, 37.3], 14, {animate: false});"
                                     "document.querySelectorAll('img.leaflet-tile-loaded').length")).toInt();
    }
    // On failure the message shows the page's address, zoom, centre, image count and first tile
    // source, to tell a wrong view from missing files.
    ASSERT_GT(loaded, 0) << Eval(QStringLiteral("location.href + ' ' + map.getZoom() + ' ' + map.getCenter() + ' ' + document.querySelectorAll('img').length + ' ' + (document.querySelector('img.leaflet-tile') || {src:''}).src")).toString().toStdString();
    // The page says in words why tiles may be missing.
    EXPECT_TRUE(Eval(QStringLiteral("document.body.innerText")).toString().contains(notice));
    const QStringList srcs =
        Eval(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('img.leaflet-tile-loaded'), function(i){return i.src;})"))
            .toStringList();
    ASSERT_FALSE(srcs.isEmpty());
    for (const QString& s : srcs) {
        EXPECT_TRUE(s.startsWith(QStringLiteral("file://") + osm)) << s.toStdString();
        // Cutting off the scheme and the folder leaves /z/x/y.png, the form used in expected.
        EXPECT_TRUE(expected.contains(s.mid(int(QStringLiteral("file://").size() + osm.size())))) << s.toStdString();
    }
}

// A browser refuses a script or stylesheet whose digest differs from its integrity attribute, so
// replacing a bundled Leaflet file without its tag would leave the page without a map.
TEST_F(CartoloTest, BundledLeafletMatchesThePagesIntegrity) {
    const QString page = w()->pageText();
    for (const char* file : {"leaflet.js", "leaflet.css"}) {
        QFile f(QStringLiteral(":/Leaflet/") + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha512).toBase64());
        // The tag that loads this file names the same digest.
        const QRegularExpression tag(QStringLiteral("'\\./%1' integrity='sha512-([^']+)'").arg(QLatin1String(file)));
        const QRegularExpressionMatch m = tag.match(page);
        ASSERT_TRUE(m.hasMatch()) << file;
        // The digest is taken over the raw bytes of the resource, so even a changed line ending
        // shows up here.
        EXPECT_EQ(m.captured(1), digest) << file;
    }
}
