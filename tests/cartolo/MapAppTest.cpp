// The profile window's outside windows in the running program: the map
// window opened from the view's command with the profile's track, a double
// click on the map scrolling the view, the map following the view while it
// is open, the neural-marker points file and the object detector's finds.
#include "Ampcurve.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "DelTracesDlg.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "FileAsk.h"
#include "NeuroMarkers.h"
#include "Paths.h"
#include "Settings.h"
#include "TestEnv.h"
#include "VisirkaDlg.h"
#include "ZipLayer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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

// A script sent while the page is being rebuilt may never be answered, or be
// answered long after the wait gave up: the answer lands in storage of its
// own, never in a finished frame, and callers that poll simply ask again.
QVariant Eval(QWebEngineView* v, const QString& js) {
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    v->page()->runJavaScript(js, [answer](const QVariant& r) {
        answer->value = r;
        answer->done = true;
    });
    (void)QTest::qWaitFor([&] { return answer->done; }, 30000);
    return answer->value;
}

// A file question answered with a cancel, counted.
struct CancelAsker final : IFileAsker {
    int asked = 0;
    std::string Ask(const FileAsk&) override {
        ++asked;
        return {};
    }
};

QWebEngineView* LoadedMap() {
    QWidget* map = MapWindow();
    auto* web = map ? map->findChild<QWebEngineView*>(QStringLiteral("webView")) : nullptr;
    if (!web)
        return nullptr;
    // A loaded machine starts the web engine slowly.
    if (!QTest::qWaitFor([&] { return Eval(web, QStringLiteral("typeof cLayers !== 'undefined'")).toBool(); }, 60000))
        return nullptr;
    return web;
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
    // The view's span splits the line into parts joined at a shared point.
    const QVariantList pts = Eval(web, QStringLiteral("var out=[];gpsPath0.eachLayer(function(l){l.getLatLngs().forEach("
                                                      "function(p){var q=out[out.length-1];"
                                                      "if(!q||q[0]!=p.lat||q[1]!=p.lng)out.push([p.lat,p.lng]);});});out"))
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
        // The page hands the click over in its own time; a click lost to a
        // page still settling its view gets another round.
        (void)QTest::qWaitFor([&] { return TraceAtCentre(o.view) >= n - 5; }, 10000);
    }
    EXPECT_NEAR(TraceAtCentre(o.view), n, 3);

    // A second command hides the track, a third shows it again.
    // The page takes the scripts in its own time.
    const auto shown = [&] { return Eval(web, QStringLiteral("gpsPathes.hasLayer(gpsPath0)")).toBool(); };
    o.Run(33167);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(); }, 60000));
    o.Run(33167);
    EXPECT_TRUE(QTest::qWaitFor(shown, 60000));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->m_bShown; }, 60000));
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

TEST(GainProfileWindowFromTheView, EveryEditOfTheCurveRedrawsTheProfile) {
    WriteProfileInt("Ampcurve", "KrazType", 1);
    Opened o(MakeProfileWithTrack());
    ASSERT_NE(o.view, nullptr);
    o.Run(32798);
    ASSERT_EQ(getWindowState(), 1);
    QWidget* area = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!area)
            area = w->findChild<QWidget*>(QStringLiteral("gainArea"));
    ASSERT_NE(area, nullptr);
    // The linear curve's handle at the bottom of the area, dragged sideways by the mouse.
    auto at = [&](double gain, double depth) {
        return QPoint(int(10 + gain * (area->width() - 60)), int(5 + depth * (area->height() - 35)));
    };
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        for (int k = 1; k <= 4; ++k) {
            const QPoint p = from + (to - from) * k / 4;
            QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(area, &move);
        }
        QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    };
    area->window()->findChild<QToolButton*>(QStringLiteral("gainButton0"))->click();
    QTest::qWait(50);
    const QImage flat = o.view->grab().toImage();
    const float flatGain = o.view->Doc()->m_profile.m_header.fGain;
    drag(at(1 / 140.0, 1), QPoint(area->width() + 40, at(0, 1).y()));
    QTest::qWait(50);
    const QImage steep = o.view->grab().toImage();
    // The steepest line rises far beyond the largest factor: scaled down to 30000.
    const CF4Profile& prof = o.view->Doc()->m_profile;
    EXPECT_GT(prof.m_header.fGain, flatGain);
    EXPECT_EQ(prof.m_header.fGain, 30000.0f);
    EXPECT_FLOAT_EQ(*std::max_element(prof.m_gain, prof.m_gain + kSamples), 30000.0f);
    EXPECT_LT(prof.m_gain[0], prof.m_gain[kSamples - 1]);
    EXPECT_NE(steep, flat);
    // And back: the next edit is applied too.
    drag(QPoint(area->width() - 50, at(0, 1).y()), QPoint(-30, at(0, 1).y()));
    QTest::qWait(50);
    EXPECT_EQ(o.view->Doc()->m_profile.m_header.fGain, 1.0f);
    EXPECT_NE(o.view->grab().toImage(), steep);
    o.Run(32798);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return colour(0) == QLatin1String("#DD0000"); }, 60000));
    EXPECT_EQ(colour(1), QStringLiteral("#CC9966"));
}

namespace {

int TraceOfLat(double lat) { return int(std::lround((lat - 55.1) / 0.0001)); }

// The trace at a client x of the view.
int TraceAtX(CDelvora32View* v, int x) {
    int t = -1, pos, s, val;
    v->PointToProfile(QPointF(x, v->ClientRect().top() + 40), &t, &pos, &s, &val);
    return t;
}

QPoint PointOf(CDelvora32View* v, int trace, int sample) {
    return v->ScreenMapping().ToDevice(v->TraceToX(trace), v->SampleToY(trace, sample)).toPoint();
}

} // namespace

TEST(MapFromTheView, FollowsTheSpanTheSightAndTheMarksOfTheView) {
    WriteProfileInt("SectView", "WidthProf", 4000);
    Opened o(MakeProfileWithTrack());
    ASSERT_NE(o.view, nullptr);
    o.Run(33167);
    QWebEngineView* web = LoadedMap();
    ASSERT_NE(web, nullptr);
    CDelvora32View* v = o.view;

    // The part of the track the view shows is the selected fragment (joined to the point before it).
    auto selected = [&] {
        const QVariantList r = Eval(web, QStringLiteral("var out=[];gpsPath0.eachLayer(function(l){"
                                                        "if(l.options.color=='#33CCFF'){var p=l.getLatLngs();"
                                                        "out.push(p[0].lat,p[p.length-1].lat);}});out"))
                                   .toList();
        return r.size() == 2 ? std::make_pair(TraceOfLat(r[0].toDouble()), TraceOfLat(r[1].toDouble()))
                             : std::make_pair(-1, -1);
    };
    auto showsSpan = [&] {
        const auto [first, last] = selected();
        const QRect c = v->ClientRect();
        return first >= 0 && std::abs(first - TraceAtX(v, c.left() + 1)) <= 3 &&
               std::abs(last - TraceAtX(v, c.right() - 1)) <= 3;
    };
    EXPECT_TRUE(QTest::qWaitFor(showsSpan, 60000)) << selected().first << " " << selected().second;
    const int before = selected().first;
    // A page further on: the fragment moves along.
    QTest::keyClick(v, Qt::Key_PageDown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selected().first > before + 10 && showsSpan(); }, 60000))
        << selected().first << " " << selected().second;

    // With the sight panel open, its cross is the map's cursor point.
    o.Run(32804);
    ASSERT_NE(v->SightPanel(), nullptr);
    auto* slider = v->SightPanel()->findChild<QSlider*>(QStringLiteral("traceSlider"));
    ASSERT_NE(slider, nullptr);
    const int mid = TraceAtCentre(v);
    slider->setValue(mid);
    const int sight = v->m_nSightTrace;
    ASSERT_EQ(sight, mid);
    auto cursorTrace = [&] { return TraceOfLat(Eval(web, QStringLiteral("circleCursor.getLatLng().lat")).toDouble()); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return cursorTrace() == sight; }, 60000)) << cursorTrace() << " " << sight;
    // The page's double click on a track point moves the open panel there, at sample 0.
    const int there = mid + 30;
    Eval(web, QStringLiteral("Cartolo.userDblClekedByMap('%1', '%2')").arg(Lon(there), 0, 'f', 8).arg(Lat(there), 0, 'f', 8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->SightPanel()->TraceText() == QString::number(there); }, 60000))
        << v->SightPanel()->TraceText().toStdString();
    EXPECT_EQ(v->SightPanel()->SampleText(), QStringLiteral("0"));
    EXPECT_EQ(v->m_nSightTrace, there);
    o.Run(32804);

    // A double click adds a mark and its label; another one on it removes both (the question answered yes).
    auto labels = [&] { return Eval(web, QStringLiteral("mapLabels.getLayers().length")).toInt(); };
    ASSERT_EQ(labels(), 1);
    const int at = mid + 10;
    QTest::mouseDClick(v, Qt::LeftButton, {}, PointOf(v, at, 60));
    int marked = -1;
    for (int t = at - 2; t <= at + 2; ++t)
        if (v->Doc()->m_profile.m_pTraceHeaders[size_t(t)].nMarkId == 1)
            marked = t;
    ASSERT_GE(marked, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels() == 2; }, 60000));
    const QVariantList where = Eval(web, QStringLiteral("var l=mapLabels.getLayers();var p=l[l.length-1].getLatLng();[p.lat,p.lng]")).toList();
    ASSERT_EQ(where.size(), 2);
    EXPECT_NEAR(where[0].toDouble(), Lat(marked), 1e-9);
    EXPECT_NEAR(where[1].toDouble(), Lon(marked), 1e-9);
    Messages().Clear();
    QTest::mouseDClick(v, Qt::LeftButton, {}, PointOf(v, marked, 60));
    EXPECT_TRUE(Messages().Contains("Удалить метку на трассе"));
    EXPECT_EQ(v->Doc()->m_profile.m_pTraceHeaders[size_t(marked)].nMarkId, 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels() == 1; }, 60000));
}

TEST(MapFromTheView, WithoutATrackTheMapCentresOnTheProfilesPlace) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(50, kSamples, true));
    p.m_header.dwFlags |= F4F_GEOREF;
    p.m_header.dRefLatitude = 59.9 * 60;
    p.m_header.dRefLongitude = 30.3 * 60;
    const std::string path = TestPath("placed.gpr");
    ASSERT_TRUE(p.SaveFile(path));
    Opened o(path);
    ASSERT_NE(o.view, nullptr);
    ASSERT_TRUE(o.view->Doc()->m_profile.m_header.dwFlags & F4F_GEOREF);
    ASSERT_DOUBLE_EQ(o.view->Doc()->m_profile.m_header.dRefLatitude, 59.9 * 60);
    CancelAsker asker;
    SetFileAsker(&asker);
    o.Run(33167);
    SetFileAsker(nullptr);
    EXPECT_EQ(asker.asked, 1);
    QWebEngineView* web = LoadedMap();
    ASSERT_NE(web, nullptr);
    // The page takes the view statement in its own time.
    auto centre = [&] {
        const QVariantList c = Eval(web, QStringLiteral("var c=map.getCenter();[c.lat,c.lng]")).toList();
        return c.size() == 2 ? QPointF(c[0].toDouble(), c[1].toDouble()) : QPointF();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(centre().x() - 59.9) < 0.5 && std::abs(centre().y() - 30.3) < 0.5; }, 60000))
        << centre().x() << " " << centre().y();
    EXPECT_EQ(o.view->m_nMapTrack, -1);
}

TEST(MapFromTheView, AnAcquisitionLogBesideTheProfileBecomesItsTrack) {
    // The profile without a track file, its 8-bit GPS log beside it: FILETIME, a word, degrees and
    // minutes with their hemispheres, height, one number. Time 0 and latitude 0 are no points.
    const std::string profile = MakeProfileWithTrack();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(TestPath("line.gps"))));
    const std::string log = profile + ".log";
    WriteBytes(log, "133592000000000000 x 55 30.0 N 37 36.0 E 150.5 1\n"
                    "0 x 55 30.0 N 37 36.0 E 150.5 1\n"
                    "133592000012345000 x 0 0.0 N 37 36.0 E 150.5 1\n"
                    "133592036012345000 x 33 15.0 s 70 30.0 w 7 1\n");
    Opened o(profile);
    ASSERT_NE(o.view, nullptr);
    CancelAsker asker;
    SetFileAsker(&asker);
    o.Run(33167);
    SetFileAsker(nullptr);
    EXPECT_EQ(asker.asked, 0);
    // 133592000000000000 is 2024-05-03 08:53:20 UTC.
    EXPECT_EQ(ReadBytes(TestPath("line.gps")), "2024:05:03\t8:53:20.000\t55.50000000\tN\t37.60000000\tE\t150.50\n"
                                               "2024:05:03\t9:53:21.234\t33.25000000\tS\t70.50000000\tW\t7.00\n");
    // The log itself is now UTF-16.
    const std::string wide = ReadBytes(log);
    ASSERT_GE(wide.size(), 4u);
    EXPECT_EQ(wide.substr(0, 4), std::string("1\0" "3\0", 4));
    EXPECT_NE(wide.find(std::string("\n\0", 2)), std::string::npos);
    EXPECT_EQ(o.view->m_nMapTrack, 0);
}

namespace {

// A project container holding the profile and its track.
std::string MakeProjectWithTrack() {
    MakeProfileWithTrack();
    const std::string folder = TestPath("project/");
    EXPECT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (const char* name : {"line.gpr", "line.gps"})
        EXPECT_TRUE(QFile::rename(QString::fromStdString(TestPath(name)), QString::fromStdString(folder + name)));
    const std::string path = TestPath("survey.gprx");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(ZipFolderToFile(fd, folder), ZR_OK);
    ::close(fd);
    return path;
}

} // namespace

TEST(MapFromTheView, AProjectContainersTrackLiesBesideItsUnpackedProfile) {
    Opened o(MakeProjectWithTrack());
    ASSERT_NE(o.view, nullptr);
    ASSERT_FALSE(o.view->Doc()->m_strInnerProfile.empty());
    CancelAsker asker;
    SetFileAsker(&asker);
    o.Run(33167);
    SetFileAsker(nullptr);
    EXPECT_EQ(asker.asked, 0);
    EXPECT_EQ(o.view->m_nMapTrack, 0);
    QWebEngineView* web = LoadedMap();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(web, QStringLiteral("typeof gpsPath0 !== 'undefined'")).toBool(); }, 60000));
    // Its points, each once (the parts of the line share their joints).
    const QVariantList n = Eval(web, QStringLiteral("var s=new Set();gpsPath0.eachLayer(function(l){l.getLatLngs().forEach("
                                                    "function(p){s.add(p.lat);});});[s.size]")).toList();
    ASSERT_EQ(n.size(), 1);
    EXPECT_EQ(n[0].toInt(), kTraces);
}

TEST(GainProfileWindowFromTheView, AProjectContainersCurveLiesBesideItsUnpackedProfile) {
    WriteProfileInt("Ampcurve", "KrazType", 1);
    Opened o(MakeProjectWithTrack());
    ASSERT_NE(o.view, nullptr);
    const std::string inner = o.view->Doc()->m_strInnerProfile;
    ASSERT_FALSE(inner.empty());
    const std::string curve = inner.substr(0, inner.rfind('.')) + ".1.ac";
    o.Run(32798);
    EXPECT_EQ(o.view->m_strGainCurvePath, curve);
    o.Run(32798);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(curve)));
}

namespace {

// Quiet ground with a flat layer across the whole profile and three compact
// reflectors; the detector should find the reflectors and nothing else.
struct Reflector {
    int trace, sample;
};
constexpr Reflector kReflectors[] = {{100, 40}, {200, 80}, {300, 60}};

std::string MakeProfileWithReflectors() {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    p.m_header.nTimeRange = 64;
    p.m_header.fEpsilon = 9;
    p.m_header.nStepX = 100;
    for (int t = 0; t < kTraces; ++t)
        for (int s = 0; s < kSamples; ++s) {
            double v = s == 20 ? 3000 : 0;
            for (const Reflector& r : kReflectors)
                v += 1000 * std::exp(-((t - r.trace) * (t - r.trace) + (s - r.sample) * (s - r.sample)) / 4.0);
            p.SetSample(t, s, float(v));
        }
    const std::string path = TestPath("objects.gpr");
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

QWidget* DetectorForm() {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Findling") && w->isVisible()) {
            EXPECT_EQ(found, nullptr) << "a second form";
            found = w;
        }
    return found;
}

} // namespace

TEST(FoundObjectsOnTheView, TheDetectorsObjectsAreDrawnOverTheProfile) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_FINDLING), QString::fromStdString(JoinPath(ProgramDir(), "libFindling.so"))));
    Opened o(MakeProfileWithReflectors());
    ASSERT_NE(o.view, nullptr);
    CDelvora32View* v = o.view;
    EXPECT_EQ(o.app.MainFrame()->Command(33118)->statusTip(), QStringLiteral("Автоматическое обнаружение объектов Findling.dll"));
    o.Run(33118);
    QWidget* form = DetectorForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->size(), QSize(395, 175));
    o.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(o.app.MainFrame()->Command(33118)->isChecked());
    // Three objects: drawn in ((2 x 3 + 115) mod 256, 6, 6) where they lie, the rest of the image as it was.
    auto check = [&] {
        QTest::qWait(50);
        const QImage shot = v->grab().toImage();
        for (const Reflector& r : kReflectors)
            EXPECT_EQ(shot.pixelColor(PointOf(v, r.trace, r.sample)), QColor(121, 6, 6)) << r.trace;
        EXPECT_NE(shot.pixelColor(PointOf(v, 150, 100)), QColor(121, 6, 6));
        EXPECT_NE(shot.pixelColor(PointOf(v, 150, 20)), QColor(121, 6, 6)) << "the flat layer is no object";
    };
    ASSERT_EQ(v->m_detectedObjects.size(), 6u);
    check();
    // Again with the form open: the profile is handed over anew, to the same form.
    o.Run(33118);
    EXPECT_EQ(DetectorForm(), form);
    ASSERT_EQ(v->m_detectedObjects.size(), 6u);
    check();
    // Closing the form ends the run.
    form->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->m_hFindling == nullptr; }, 60000));
    EXPECT_TRUE(v->m_ppDetectorTraces.empty());
    o.app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(o.app.MainFrame()->Command(33118)->isChecked());
    // A new run opens the form again.
    o.Run(33118);
    EXPECT_EQ(DetectorForm(), form);
    EXPECT_NE(v->m_hFindling, nullptr);
}

// The open form searches the traces it was handed: deleting traces of the
// profile under it (which moves its samples) leaves the form's search whole.
TEST(FoundObjectsOnTheView, TheFormSearchesItsOwnCopyWhileTheProfileIsEdited) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_FINDLING), QString::fromStdString(JoinPath(ProgramDir(), "libFindling.so"))));
    Opened o(MakeProfileWithReflectors());
    ASSERT_NE(o.view, nullptr);
    CDelvora32View* v = o.view;
    o.Run(33118);
    QWidget* form = DetectorForm();
    ASSERT_NE(form, nullptr);
    const std::vector<int32_t> found = v->m_detectedObjects;
    ASSERT_EQ(found.size(), 6u);

    o.Run(32947); // trace deletion window: traces 0..249 go
    auto* del = v->findChild<CDelTracesDlg*>();
    ASSERT_NE(del, nullptr);
    del->findChild<QSpinBox*>(QStringLiteral("first"))->setValue(0);
    del->findChild<QSpinBox*>(QStringLiteral("last"))->setValue(249);
    QTest::mouseClick(del->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
    ASSERT_EQ(v->Doc()->m_profile.m_header.nTraces, kTraces - 250);

    // A new threshold searches again: the same three objects of the traces it holds.
    auto* threshold = form->findChild<QSpinBox*>(QStringLiteral("threshold"));
    ASSERT_NE(threshold, nullptr);
    threshold->setValue(threshold->value() - 1);
    EXPECT_EQ(v->m_detectedObjects, found);
    form->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->m_hFindling == nullptr; }, 60000));
}

TEST(FoundObjectsOnTheView, AMissingDetectorOrEntryIsNamed) {
    Opened o(MakeProfileWithReflectors());
    ASSERT_NE(o.view, nullptr);
    const QString target = QString::fromStdString(JoinPath(ProgramDir(), "libFindling.so"));
    struct Case {
        const char* library;
        const char* message;
    } cases[] = {{nullptr, "No Findling.dll found!"},
                 {DLV_NOT_FINDLING, "No found function _CreateForm. Check version Findling.DLL."}};
    for (const Case& c : cases) {
        QFile::remove(target);
        if (c.library) {
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(c.library), target));
        }
        Messages().Clear();
        o.Run(33118);
        EXPECT_TRUE(Messages().Contains(c.message)) << c.message;
        EXPECT_EQ(o.view->m_hFindling, nullptr);
        EXPECT_EQ(DetectorForm(), nullptr);
        o.app.MainFrame()->UpdateCommands();
        EXPECT_FALSE(o.app.MainFrame()->Command(33118)->isChecked());
    }
}
