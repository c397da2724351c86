// The track readers on hand-built files and on a GPX written by another
// program, and the tile arithmetic against known tile numbers.
#include "TileMath.h"
#include "TrackReaders.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace cartolo;
using dlv::test::TestPath;

namespace {

// The QFile destructor closes and flushes the file before the caller gets the path, so a reader
// can open it at once.
QString Write(const std::string& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString(TestPath(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

TEST(CartoloReaders, GpxTracksWaypointsAndPointRules) {
    // Each rejected point breaks one rule: a latitude or a longitude of exactly 0, a latitude
    // beyond 90, or a missing lon. Of the seven track points this leaves 55.7501, -33.5 and 55.91,
    // and of the three waypoints only the first.
    const QString path = Write("t.gpx", R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand">
 <wpt lat="55.75" lon="37.61"><name>Колодец</name></wpt>
 <wpt lat="0" lon="37.61"><name>on the equator</name></wpt>
 <wpt lat="55.75"><name>no lon</name></wpt>
 <trk><trkseg>
  <trkpt lat="55.7501" lon="37.6101"><ele>151.5</ele><time>2024-05-06T07:08:09.250Z</time></trkpt>
  <trkpt lat="-33.5" lon="-70.25"><time>2024-05-06T07:08:10Z</time></trkpt>
 </trkseg><trkseg>
  <trkpt lat="0" lon="37.6"><time>2024-05-06T07:08:11Z</time></trkpt>
  <trkpt lat="55.8" lon="0"><time>2024-05-06T07:08:12Z</time></trkpt>
  <trkpt lat="95" lon="37"><time>2024-05-06T07:08:12Z</time></trkpt>
  <trkpt lat="55.9"><time>2024-05-06T07:08:13Z</time></trkpt>
  <trkpt lat="55.91" lon="37.7"><time>not a time</time></trkpt>
 </trkseg></trk>
 <trk><name>empty</name></trk>
</gpx>)");
    ASSERT_TRUE(IsFileXml(path));
    const GpxContent g = ReadGpx(path);
    ASSERT_TRUE(g.opened);
    ASSERT_EQ(g.waypoints.size(), 1);
    EXPECT_EQ(g.waypoints[0].name, QStringLiteral("Колодец"));
    EXPECT_DOUBLE_EQ(g.waypoints[0].lon, 37.61);
    // Each trk gives one track and its segments are joined, so the two trkseg blocks land together
    // in track 0. A trk without points still takes an index.
    ASSERT_EQ(g.tracks.size(), 2);
    EXPECT_TRUE(g.tracks[1].isEmpty());
    const QStringList& t = g.tracks[0];
    ASSERT_EQ(t.size(), 3);
    // A point is seven fields separated by tabs: date, time, latitude, N or S, longitude, E or W,
    // height. Coordinates keep the digits of the source.
    EXPECT_EQ(t[0], QStringLiteral("2024:05:06\t07:08:09.250\t55.7501\tN\t37.6101\tE\t151.5"));
    // Missing parts are filled in: a time without a fraction gets .000 and a point without ele
    // gets height 0. Negative coordinates keep their minus beside the S or W.
    EXPECT_EQ(t[1], QStringLiteral("2024:05:06\t07:08:10.000\t-33.5\tS\t-70.25\tW\t0"));
    // A time that does not parse keeps the reading time: the fields stay in order.
    const QStringList f = t[2].split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 7);
    EXPECT_EQ(f[2], QStringLiteral("55.91"));
    EXPECT_TRUE(QDateTime::fromString(f[0] + ' ' + f[1], QStringLiteral("yyyy:MM:dd hh:mm:ss.zzz")).isValid());
}

// The XML test looks at content, not at the extension: every case is written to x.txt. A byte
// order mark and an upper-case XML are accepted, while a plain GPS log and an empty file are not.
TEST(CartoloReaders, XmlTestAndBrokenInput) {
    struct Case {
        const char* text;
        bool xml;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx/>", true},
        {"\xEF\xBB\xBF<?XML version='1.0'?><gpx/>", true},
        {"2024:05:06\t07:08:09.000\t55.1\tN\t37.1\tE\t100\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFileXml(Write("x.txt", c.text)), c.xml) << c.text;
    EXPECT_FALSE(IsFileXml(QString::fromStdString(TestPath("missing.gpx"))));
    EXPECT_FALSE(ReadGpx(QString::fromStdString(TestPath("missing.gpx"))).opened);
    // Cut in the middle of a point: nothing, and no crash.
    const GpxContent cut = ReadGpx(Write("cut.gpx", "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat=\"55\" lo"));
    // opened says that the file could be opened, not that its XML was whole, so it is true here
    // and false for the missing file above.
    EXPECT_TRUE(cut.opened);
    EXPECT_TRUE(cut.tracks.isEmpty());
}

TEST(CartoloReaders, GpsLogPointsMarkersAndBlankSeparator) {
    // 1251 text: "Вход" as a marker label.
    QByteArray log = "2024:05:06\t07:08:09.000\t55.1000000\tN\t37.2000000\tE\t100.00\n"
                     "2024:05:06\t\t07:08:10.000\t33.5\tS\t70.25\tW\t12.5\n"
                     "2024:05:06\t07:08:11.000\t0.0\tN\t0.0\tE\t1\n"
                     "2024:05:06\t07:08:12.000\t0.0\tN\t37.3\tE\t1\n"
                     "2024:05:06\t07:08:13.000\t99.0\tN\t37.3\tE\t1\n"
                     "m\t2024:05:06\t07:08:10.000\t255\t \xC2\xF5\xEE\xE4 \n"
                     // Padded to the width of "%11.7f": the sign goes before the digits.
                     "2024:05:06\t07:08:15.000\t 33.5000000\tS\t  7.2500000\tW\t12.50\n"
                     "2024:05:06\t07:08:14.000\t55.2\tN\n";
    // Four of the seven point lines survive. Dropped are the one with both coordinates 0, the one
    // at latitude 99 and the one cut off after N. A latitude of 0 alone is kept here, unlike in a
    // GPX.
    const TextTrack t = ReadGpsLog(Write("a.gps", log));
    ASSERT_TRUE(t.opened);
    ASSERT_EQ(t.points.size(), 4);
    EXPECT_EQ(t.points[3], QStringLiteral("2024:05:06\t07:08:15.000\t-33.5000000\tS\t-7.2500000\tW\t12.50"));
    EXPECT_EQ(t.points[0], QStringLiteral("2024:05:06\t07:08:09.000\t55.1000000\tN\t37.2000000\tE\t100.00"));
    // The doubled tab between date and time is skipped as an empty field; otherwise every later
    // field would shift by one. S and W turn the unsigned coordinates negative.
    EXPECT_EQ(t.points[1], QStringLiteral("2024:05:06\t07:08:10.000\t-33.5\tS\t-70.25\tW\t12.5"));
    EXPECT_EQ(t.points[2], QStringLiteral("2024:05:06\t07:08:12.000\t0.0\tN\t37.3\tE\t1"));
    ASSERT_EQ(t.markers.size(), 1);
    // Field 4 of a marker line is its label, decoded from Windows-1251 with the blanks around it
    // kept.
    EXPECT_EQ(t.markers[0].split('\t')[4], QStringLiteral(" Вход "));

    // Written with blanks: the first short line turns the separator to a blank.
    const TextTrack b = ReadGpsLog(Write("b.gps", "2024:05:06 07:08:09.000 55.1 N 37.2 E 100\n"
                                                  "2024:05:06  07:08:10.000 55.2 N 37.3 E 101\n"));
    ASSERT_EQ(b.points.size(), 2);
    // The doubled blank is skipped like a doubled tab, and the stored point is joined with tabs
    // whatever separator the file used.
    EXPECT_EQ(b.points[1], QStringLiteral("2024:05:06\t07:08:10.000\t55.2\tN\t37.3\tE\t101"));
    EXPECT_FALSE(ReadGpsLog(QString::fromStdString(TestPath("none.gps"))).opened);
}

TEST(CartoloReaders, GpcRecordLines) {
    // A record needs twelve fields, with height, latitude and longitude at indexes 5, 6 and 7. The
    // second record has eleven and is dropped, the third has both coordinates 0, and the last is
    // cut short.
    const TextTrack t = ReadGpc(Write("c.gpc", "header line\n"
                                               "##2024/05/06,07:08:09.000,a,b,c,123.5,55.25,-37.5,x,y,z,w\n"
                                               "##2024/05/06,07:08:10.000,a,b,c,1,55.3,37.6,x,y,z\n"
                                               "##2024/05/06,07:08:11.000,a,b,c,1,0,0,x,y,z,w\n"
                                               "##2024/05/06,07:08:12.000,a,b,c,1,-12.5,0,x,y,z,w\n"
                                               "##cut,short\n#\n"));
    ASSERT_EQ(t.points.size(), 2);
    // The letters come from the signs, since a record carries none: -37.5 gives W, and the 0 in
    // the next point gives E. The height moves to the end and the slashes of the date become
    // colons.
    EXPECT_EQ(t.points[0], QStringLiteral("2024:05:06\t07:08:09.000\t55.25\tN\t-37.5\tW\t123.5"));
    EXPECT_EQ(t.points[1], QStringLiteral("2024:05:06\t07:08:12.000\t-12.5\tS\t0\tE\t1"));
    EXPECT_TRUE(ReadGpc(Write("d.gpc", "no records\n")).points.isEmpty());
}

TEST(CartoloReaders, GpxWrittenByGpxpy) {
    const QString path = QString::fromStdString(TestPath("py.gpx"));
    const QString script = QStringLiteral(R"(
import gpxpy.gpx, datetime, sys
g = gpxpy.gpx.GPX()
t = gpxpy.gpx.GPXTrack(); g.tracks.append(t)
s = gpxpy.gpx.GPXTrackSegment(); t.segments.append(s)
base = datetime.datetime(2024, 5, 6, 7, 8, 9, tzinfo=datetime.timezone.utc)
for i in range(5):
    s.points.append(gpxpy.gpx.GPXTrackPoint(55.5 + i * 0.001, 37.25 + i * 0.002, elevation=150 + i,
                                            time=base + datetime.timedelta(seconds=i)))
g.waypoints.append(gpxpy.gpx.GPXWaypoint(55.6, 37.3, name='pit'))
open(sys.argv[1], 'w').write(g.to_xml())
)");
    // With -c, Python puts the first argument after the script into sys.argv[1], which is the path
    // to write. A missing interpreter also gives a nonzero result and ends here.
    if (QProcess::execute(QStringLiteral(PYTHON3), {QStringLiteral("-c"), script, path}) != 0)
        FAIL() << "python3-gpxpy is not installed (packages.txt installs it)";
    ASSERT_TRUE(IsFileXml(path));
    const GpxContent g = ReadGpx(path);
    ASSERT_EQ(g.tracks.size(), 1);
    ASSERT_EQ(g.tracks[0].size(), 5);
    // Index 4 is the last of five points: 9 + 4 = 13 seconds, 55.5 + 4 * 0.001 = 55.504, 37.25 + 4
    // * 0.002 = 37.258 and 150 + 4 = 154.
    const QStringList f = g.tracks[0][4].split('\t');
    EXPECT_EQ(f[0], QStringLiteral("2024:05:06"));
    EXPECT_EQ(f[1], QStringLiteral("07:08:13.000"));
    EXPECT_NEAR(f[2].toDouble(), 55.504, 1e-9);
    EXPECT_NEAR(f[4].toDouble(), 37.258, 1e-9);
    EXPECT_NEAR(f[6].toDouble(), 154, 1e-9);
    ASSERT_EQ(g.waypoints.size(), 1);
    EXPECT_EQ(g.waypoints[0].name, QStringLiteral("pit"));
}

TEST(CartoloTiles, KnownTileNumbers) {
    struct Case {
        double lon, lat;
        int z, x, y;
    } cases[] = {
        {37.6173, 55.7558, 10, 619, 320}, {-122.4194, 37.7749, 12, 655, 1583}, {151.2093, -33.8688, 8, 235, 153},
        {0, 0, 1, 1, 1},                  {179.9, 85, 3, 7, 0},
    };
    for (const Case& c : cases) {
        // Zoom z divides the world into 2^z columns from longitude -180 eastwards. For 0 at zoom 1
        // that is 180 / 360 * 2 = 1; for 179.9 at zoom 3 it is 7.99, cut to 7.
        EXPECT_EQ(TileX(c.lon, c.z), c.x) << c.lon;
        EXPECT_EQ(TileY(c.lat, c.z), c.y) << c.lat;
    }
    EXPECT_EQ(TilePath(QStringLiteral("/c/osm/"), 3, 7, 0), QStringLiteral("/c/osm/3/7/0.png"));
}

TEST(CartoloTiles, RangesMarginsClampAndOrder) {
    QList<QString> seen;
    // Zoom 0: the margins fall off the one-tile world.
    ForEachTile({10, -10, -10, 10, 0, 0, 0}, [&](int z, int x, int y) {
        seen << QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
        return true;
    });
    EXPECT_EQ(seen, QList<QString>{QStringLiteral("0/0/0")});

    // 25 and -3 become 0..19, visited from 19 down; below the current zoom
    // the ranges halve from the level above.
    QList<int> zooms;
    int atTwelve = 0;
    // The area lists north, west, south, east, lowest zoom, highest zoom and current zoom. The two
    // limits come here both out of range and in the wrong order.
    ForEachTile({55.7560, 37.6170, 55.7556, 37.6176, 25, -3, 12}, [&](int z, int x, int y) {
        if (zooms.isEmpty() || zooms.last() != z)
            zooms << z;
        // At the current zoom the count follows from the edge tiles: their difference, plus 1
        // because both ends are included, plus 2 for the margins. That is the + 3 in the check
        // below.
        if (z == 12)
            ++atTwelve;
        return true;
    });
    ASSERT_EQ(zooms.size(), 20);
    EXPECT_EQ(zooms.first(), 19);
    EXPECT_EQ(zooms.last(), 0);
    // The edges' tiles with a margin of one on every side.
    EXPECT_EQ(atTwelve, (TileX(37.6176, 12) - TileX(37.6170, 12) + 3) * (TileY(55.7556, 12) - TileY(55.7560, 12) + 3));

    // x outer, y inner, ascending; the visit can stop early.
    QList<QPair<int, int>> order;
    ForEachTile({55.7558, 37.6173, 55.7558, 37.6173, 10, 10, 10}, [&](int, int x, int y) {
        order << qMakePair(x, y);
        // The fourth visit makes the size 4 and returns false, so exactly four tiles are seen: all
        // three rows of column 618, then the first row of column 619.
        return order.size() < 4;
    });
    EXPECT_EQ(order, (QList<QPair<int, int>>{{618, 319}, {618, 320}, {618, 321}, {619, 319}}));
}
