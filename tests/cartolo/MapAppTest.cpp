// The profile window's outside windows in the running program: the map
// window opened from the view's command with the profile's track, a double
// click on the map scrolling the view, and the neural-marker points file.
#include "Ampcurve.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "NeuroMarkers.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kTraces = 400, kSamples = 128;
constexpr uint64_t kStart = 133592000000000000ULL; // 2024-05-01 UTC, FILETIME
double Lat(int t) { return 55.1 + t * 0.0001; }
double Lon(int t) { return 37.2 + t * 0.0002; }

// A profile with one trace per second and its GPS track beside it.
std::string MakeProfileWithTrack() {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    p.m_header.nTimeRange = 64;
    p.m_header.fEpsilon = 9;
    p.m_header.nStepX = 100;
    for (int t = 0; t < kTraces; ++t) {
        F4TraceHeader& h = p.m_pTraceHeaders[size_t(t)];
        const uint64_t ft = kStart + uint64_t(t) * 10000000ULL;
        h.ftTime.dwLowDateTime = uint32_t(ft);
        h.ftTime.dwHighDateTime = uint32_t(ft >> 32);
        h.nPosition = 100 * t;
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, float(1000 * std::sin(s * 0.3) * (1 + (t % 7))));
    }
    p.m_pTraceHeaders[50].nMarkId = 1;
    const std::string path = TestPath("line.gpr");
    EXPECT_TRUE(p.SaveFile(path));
    QByteArray gps;
    for (int t = 0; t < kTraces; ++t) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(
            qint64((kStart + uint64_t(t) * 10000000ULL) / 10000) - 11644473600000LL, Qt::UTC);
        gps += time.toString(QStringLiteral("yyyy:MM:dd\thh:mm:ss.zzz")).toLatin1() +
               QStringLiteral("\t%1\tN\t%2\tE\t150.00\n").arg(Lat(t), 0, 'f', 8).arg(Lon(t), 0, 'f', 8).toLatin1();
    }
    QFile f(QString::fromStdString(TestPath("line.gps")));
    f.open(QIODevice::WriteOnly);
    f.write(gps);
    return path;
}

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

struct Opened {
    CDelvora32App app;
    CDelvora32View* view = nullptr;
    explicit Opened(const std::string& path) {
        for (const char* key : {"OsmUrl", "OsmDeUrl", "SputnikUrl", "SputnikDownloadUrl", "MapboxUrl"})
            WriteProfileString("Cartolo", key, "http://127.0.0.1:9/{z}/{x}/{y}.png");
        if (!app.InitInstance({}, Options()))
            return;
        app.MainFrame()->resize(700, 500);
        app.MainFrame()->show();
        app.OpenDocumentFile(path);
        for (auto& d : app.Documents())
            if (d->frame)
                view = qobject_cast<CDelvora32View*>(d->frame->widget());
        if (view && view->parentWidget())
            view->parentWidget()->showMaximized();
        QTest::qWait(50);
    }
    void Run(unsigned id) {
        app.MainFrame()->UpdateCommands();
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
    }
};

QWidget* MapWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Cartolo"))
            return w;
    return nullptr;
}

QVariant Eval(QWebEngineView* v, const QString& js) {
    QVariant result;
    bool done = false;
    v->page()->runJavaScript(js, [&](const QVariant& r) {
        result = r;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 30000);
    return result;
}

// The trace at the middle of the view's client area.
int TraceAtCentre(CDelvora32View* v) {
    const QRect c = v->ClientRect();
    int t = -1, pos, s, val;
    v->PointToProfile(QPointF(c.center().x(), c.top() + 40), &t, &pos, &s, &val);
    return t;
}

} // namespace

TEST(MapFromTheView, TrackOnThePageAndDoubleClickScrolls) {
    // A drawing several windows wide, so that the view has somewhere to go.
    WriteProfileInt("SectView", "WidthProf", 4000);
    Opened o(MakeProfileWithTrack());
    ASSERT_NE(o.view, nullptr);
    o.Run(33167);
    QWidget* map = MapWindow();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    auto* web = map->findChild<QWebEngineView*>(QStringLiteral("webView"));
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(web, QStringLiteral("typeof gpsPath0 !== 'undefined' && typeof cLayers !== 'undefined'")).toBool(); },
                                60000)); // a loaded machine starts the web engine slowly
    // The polyline on the page carries the profile's track, point by point.
    const QVariantList pts = Eval(web, QStringLiteral("var out=[];gpsPath0.eachLayer(function(l){l.getLatLngs().forEach("
                                                      "function(p){out.push([p.lat,p.lng]);});});out"))
                                 .toList();
    ASSERT_EQ(pts.size(), kTraces);
    for (int t = 0; t < kTraces; t += 37) {
        EXPECT_NEAR(pts[t].toList()[0].toDouble(), Lat(t), 1e-9) << t;
        EXPECT_NEAR(pts[t].toList()[1].toDouble(), Lon(t), 1e-9) << t;
    }
    // The marked trace is a label on the map.
    EXPECT_EQ(Eval(web, QStringLiteral("mapLabels.getLayers().length")).toInt(), 1);
    o.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(o.app.MainFrame()->Command(33167)->isChecked());

    // A double click with the mouse on the map at trace 300's point.
    const int n = 300;
    ASSERT_LT(TraceAtCentre(o.view), 100);
    // A few tries: the page may still settle its view between them.
    for (int round = 0; round < 5 && TraceAtCentre(o.view) < n - 5; ++round) {
        const QVariantList p =
            Eval(web, QStringLiteral("map.setView([%1, %2], 18, {animate: false});"
                                     "var c = map.latLngToContainerPoint([%1, %2]); [c.x, c.y]")
                          .arg(Lat(n), 0, 'f', 8)
                          .arg(Lon(n), 0, 'f', 8))
                .toList();
        ASSERT_EQ(p.size(), 2);
        const QPoint at(int(p[0].toDouble()), int(p[1].toDouble()));
        QWindow* win = web->window()->windowHandle();
        const QPoint inWindow = web->mapTo(web->window(), at);
        // The web view counts clicks itself: a click, then the double click.
        QTest::mouseClick(win, Qt::LeftButton, {}, inWindow);
        QTest::mouseDClick(win, Qt::LeftButton, {}, inWindow);
        QTest::qWait(300);
    }
    EXPECT_NEAR(TraceAtCentre(o.view), n, 3);

    // A second command hides the track, a third shows it again.
    // The page takes the scripts in its own time.
    const auto shown = [&] { return Eval(web, QStringLiteral("gpsPathes.hasLayer(gpsPath0)")).toBool(); };
    o.Run(33167);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(); }, 20000));
    o.Run(33167);
    EXPECT_TRUE(QTest::qWaitFor(shown, 20000));
    // Closing the map window keeps its place for next time.
    map->move(40, 50);
    map->close();
    EXPECT_EQ(o.view->m_nMapTrack, -1);
    EXPECT_EQ(GetProfileInt("DlvMapSection", "WidthGPSWindow", 0), map->width());
}

TEST(NeuroMarkersOnTheView, TwoTracksClickedAndSaved) {
    const std::string path = MakeProfileWithTrack();
    Opened o(path);
    ASSERT_NE(o.view, nullptr);
    o.Run(33071);
    auto* w = o.view->findChild<CNeuroMarkers*>(QStringLiteral("NeuroMarkers"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    CDelvora32View* v = o.view;
    auto click = [&](int trace, int sample) {
        const QPointF at = v->ScreenMapping().ToDevice(v->TraceToX(trace), v->SampleToY(trace, sample));
        QTest::mouseClick(v, Qt::LeftButton, {}, at.toPoint());
    };
    // The points land where the clicks map to; fills are checked against them.
    auto clickedTrace = [&](int trace, int sample) {
        const QPointF at = v->ScreenMapping().ToDevice(v->TraceToX(trace), v->SampleToY(trace, sample));
        int t, pos, s, val;
        v->PointToProfile(QPointF(at.toPoint()), &t, &pos, &s, &val);
        return std::make_pair(t, s);
    };
    const auto [t1, s1] = clickedTrace(40, 20);
    const auto [t2, s2] = clickedTrace(80, 60);
    click(40, 20);
    click(80, 60);
    w->findChild<QRadioButton*>(QStringLiteral("neuro1259"))->click();
    w->findChild<QRadioButton*>(QStringLiteral("neuro1297"))->click(); // "Конец"
    click(60, 100);
    w->findChild<QPushButton*>(QStringLiteral("neuro1328"))->click();
    QFile f(QString::fromStdString(TestPath("line_pts.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), kTraces + 1);
    EXPECT_EQ(lines[0], "\r");
    EXPECT_EQ(lines[size_t(t1)], "1 1 " + QByteArray::number(s1) + " 100  \r");
    EXPECT_EQ(lines[size_t(t2)], "1 1 " + QByteArray::number(s2) + " 100  \r");
    const int mid = (t1 + t2) / 2;
    const int fill = s1 + int(float(s2 - s1) / float(t2 - t1) * float(mid - t1));
    EXPECT_TRUE(lines[size_t(mid)].startsWith("1 2 " + QByteArray::number(fill) + " 100  ")) << lines[size_t(mid)].toStdString();
    // The second track's end point sits on its own trace after the first track's entry.
    const auto [t3, s3] = clickedTrace(60, 100);
    EXPECT_TRUE(lines[size_t(t3)].endsWith("  2 4 " + QByteArray::number(s3) + " 100\r")) << lines[size_t(t3)].toStdString();
    // The points are drawn over the profile after a moment.
    QTest::qWait(300);
    EXPECT_TRUE(w->m_bShown);
    o.Run(33071);
    EXPECT_EQ(o.view->m_pNeuroMarkers, nullptr);
}

TEST(GainProfileWindowFromTheView, OpensWithTheProfileAndSavesItsCurveBeside) {
    // Gain kind 1: the gain-profile command opens the gain-profile window.
    WriteProfileInt("Ampcurve", "KrazType", 1);
    const std::string path = MakeProfileWithTrack();
    Opened o(path);
    ASSERT_NE(o.view, nullptr);
    o.view->Doc()->m_profile.m_header.fGain = 0;
    o.Run(32798);
    EXPECT_EQ(getWindowState(), 1);
    EXPECT_EQ(o.view->m_strGainCurvePath, TestPath("line.1.ac"));
    // Attached: the header gain is at least 1 and automatic alignment is off.
    EXPECT_GE(o.view->Doc()->m_profile.m_header.fGain, 1.0f);
    EXPECT_EQ(o.view->Doc()->m_profile.m_header.dwFlags & F4F_AUTOGAIN, 0u);
    o.Run(32798);
    EXPECT_EQ(getWindowState(), 0);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(TestPath("line.1.ac"))));
    EXPECT_EQ(GetProfileInt("Ampcurve", "WinW", 0) > 0, true);
}

TEST(FoundObjectsOnTheView, DrawnInTheColourOfTheirCount) {
    Opened o(MakeProfileWithTrack());
    ASSERT_NE(o.view, nullptr);
    struct Case {
        int count;
        QColor colour;
    } cases[] = {{80, QColor(255, 140, 140)}, {10, QColor(135, 20, 20)}};
    for (const Case& c : cases) {
        std::vector<int32_t> records;
        for (int i = 0; i < c.count; ++i)
            records.insert(records.end(), {20 + i % 10, 60});
        // What the object detector hands the view: a count and {trace, sample} records.
        EXPECT_EQ(o.view->OnDetectedObjects(c.count, records.data()), 0);
        const QImage shot = o.view->grab().toImage();
        const QPointF at = o.view->ScreenMapping().ToDevice(o.view->TraceToX(20), o.view->SampleToY(20, 60));
        EXPECT_EQ(shot.pixelColor(at.toPoint()), c.colour) << c.count;
    }
}

TEST(MapFromTheView, ActivatingAProfileWindowMakesItsTrackActive) {
    const std::string first = MakeProfileWithTrack();
    // A second profile with its own track, further east.
    const std::string second = TestPath("other.gpr");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(first), QString::fromStdString(second)));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(TestPath("line.gps")), QString::fromStdString(TestPath("other.gps"))));
    Opened o(first);
    ASSERT_NE(o.view, nullptr);
    o.Run(33167);
    o.app.OpenDocumentFile(second);
    QTest::qWait(100);
    o.Run(33167); // the active window now is the second one: its track is 1
    QWidget* map = MapWindow();
    ASSERT_NE(map, nullptr);
    auto* web = map->findChild<QWebEngineView*>(QStringLiteral("webView"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(web, QStringLiteral("typeof gpsPath1 !== 'undefined'")).toBool(); }, 60000));
    auto colour = [&](int track) {
        return Eval(web, QStringLiteral("gpsPath%1.getLayers()[0].options.color").arg(track)).toString();
    };
    EXPECT_EQ(colour(1), QStringLiteral("#DD0000"));
    EXPECT_EQ(colour(0), QStringLiteral("#CC9966"));
    // Back to the first profile window: its track turns active, the other passive.
    auto* firstFrame = qobject_cast<QMdiSubWindow*>(o.view->parentWidget());
    ASSERT_NE(firstFrame, nullptr);
    firstFrame->mdiArea()->setActiveSubWindow(firstFrame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colour(0) == QLatin1String("#DD0000"); }, 20000));
    EXPECT_EQ(colour(1), QStringLiteral("#CC9966"));
}
