// Loading GPS tracks for the import: GPX through the track library, ".gpc"
// files, the time zone of local times, and the time curves over a profile.
#include "GpsImportData.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// FileTime counts units of 100 ns, hence the factor 10000000 for a second. The sum is made in
// int64_t because the product would overflow an int.
FileTime At(int hour, int minute, int second) {
    // 2024-05-06 in UTC.
    return kFileTimeUnixEpoch + (int64_t(1714953600) + hour * 3600 + minute * 60 + second) * 10000000;
}

std::string Gpx(const std::string& points) {
    return "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><name>a</name><trkseg>" +
           points + "</trkseg></trk></gpx>";
}

// time is put in as ready markup, so an empty string gives a point with no time element at all.
std::string Pt(double lat, double lon, const char* time) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>120.5</ele>%s</trkpt>", lat, lon, time);
    return buf;
}

} // namespace

TEST(GpsTrackLoad, TimeZoneBias) {
    GpsImportData d;
    const struct {
        const char* zone;
        int bias;
    } cases[] = {{"UTC+03:00", -180}, {"UTC-03:30", 210}, {"UTC-09:30", 570}, {"UTC+05:45", -345}, {"UTC+00:00", 0}};
    // The bias is what must be added to local time to get UTC, in minutes. The sign of the zone
    // covers its minutes too: "UTC-03:30" is 3 * 60 + 30 = 210, not 150.
    for (const auto& c : cases) {
        d.m_timeZone = c.zone;
        EXPECT_EQ(d.GetTimeZoneBias(), c.bias) << c.zone;
    }
}

#if defined(DLV_TEST_WAYTRACE)
TEST(GpsTrackLoad, GpxPointsAndTheirCurvesOverTheProfile) {
    const std::string path = TestPath("t.gpx");
    // Three points a minute apart on a straight line; a repeated second and
    // a point without time are dropped.
    WriteBytes(path, Gpx(Pt(55.0, 37.0, "<time>2024-05-06T12:00:00Z</time>") +
                         Pt(55.5, 37.5, "<time>2024-05-06T12:00:00Z</time>") + Pt(55.1, 37.2, "") +
                         Pt(55.1, 37.2, "<time>2024-05-06T12:01:00Z</time>") +
                         Pt(55.2, 37.4, "<time>2024-05-06T12:02:00Z</time>")));
    GpsImportData d;
    ASSERT_EQ(d.LoadGpx(path), 3);
    EXPECT_EQ(d.m_points[0].time, At(12, 0, 0));
    // Coordinates are kept in minutes of arc, so 55.1 degrees are 3306. Index 1 is the point of
    // 12:01:00, which shows that the repeated second kept its first point and lost the one at
    // 55.5.
    EXPECT_DOUBLE_EQ(d.m_points[1].latitude, 55.1 * 60);
    EXPECT_DOUBLE_EQ(d.m_points[2].longitude, 37.4 * 60);
    // Heights are kept in millimetres: 120.5 m become 120500.
    EXPECT_DOUBLE_EQ(d.m_points[0].altitude, 120500);

    // A profile from 12:00:30; three traces at 12:00:30, 12:01:00, 12:01:45.
    d.m_profileStart = At(12, 0, 30);
    d.m_profileEnd = At(12, 1, 45);
    // The curves count time from the profile's start, so m_profileStart has to be set before they
    // are built.
    d.BuildTrackCurves();
    ASSERT_TRUE(d.m_latCurve.built);
    // 30 s falls on the track point of 12:01:00; 0 s and 75 s fall between points and test the
    // interpolation.
    for (double s : {0.0, 30.0, 75.0}) {
        const double t = s * 10000; // tenths of a millisecond after the profile's start
        // Despite its name this holds seconds since the first track point, which lies 30 s before
        // the profile; the division by 60 below makes minutes of it. For s = 75 it is 105 s, or
        // 1.75 minutes, giving a latitude of 55.175 degrees.
        const double minutes = 30 + s;
        EXPECT_NEAR(d.m_latCurve.Evaluate(t), (55.0 + 0.1 * minutes / 60) * 60, 1e-6) << s;
        EXPECT_NEAR(d.m_lonCurve.Evaluate(t), (37.0 + 0.2 * minutes / 60) * 60, 1e-6) << s;
    }

    // Local times of "UTC+03:00": 12:00 is 09:00 UTC.
    d.m_bUtcInFile = false;
    d.m_timeZone = "UTC+03:00";
    // The times in the file end in "Z", yet with m_bUtcInFile off they are taken as local. The
    // count is 3 again, so a load replaces the earlier points instead of adding to them.
    ASSERT_EQ(d.LoadGpx(path), 3);
    EXPECT_EQ(d.m_points[0].time, At(9, 0, 0));

    // Points without times load nothing.
    WriteBytes(path, Gpx(Pt(55.0, 37.0, "") + Pt(55.1, 37.1, "")));
    d.m_bUtcInFile = true;
    EXPECT_EQ(d.LoadGpx(path), 0);
}
#endif

TEST(GpsTrackLoad, GpcRecordsAndTheirCurves) {
    // Builds one record with a clock a quarter of a second past the full second, and pads it with
    // 60 blanks whatever the number of fields.
    auto rec = [](int second, const char* rest) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "##2024-05-06 12:00:%02d.250,%s,%-60s\n", second, rest, "");
        return std::string(buf);
    };
    const std::string path = TestPath("t.gpc");
    WriteBytes(path, "header line\n" + rec(0, "1.5,2.0,3.0,150.0,55.0,37.0,30.0") +
                         rec(10, "1.6,2.0,3.0,150.0,55.1,37.1") + // six numbers: not counted
                         rec(20, "1.7,2.0,3.0,151.0,55.2,37.2,40.0") + rec(40, "1.9,2.0,3.0,152.0,55.4,37.4,50.0"));
    GpsImportData d;
    // Set before loading, because it goes into the points' times: 12:00:00.250 less 0.25 s gives
    // the full second expected below.
    d.m_correction = 0.25;
    ASSERT_EQ(d.LoadGpc(path), 3);
    EXPECT_EQ(d.m_points[0].time, At(12, 0, 0));
    // The first number of a record goes to gpc1 and the fourth to the altitude, both times 1000.
    EXPECT_DOUBLE_EQ(d.m_points[0].gpc1, 1500);
    EXPECT_DOUBLE_EQ(d.m_points[0].altitude, 150000);
    // Index 1 is the record of second 20, since the one of second 10 was left out.
    EXPECT_DOUBLE_EQ(d.m_points[1].latitude, 55.2 * 60);
    // A point keeps 90 less the seventh number, plus an offset of 1000: here 1040. The angle curve
    // further down gives the value without that offset and in radians.
    EXPECT_DOUBLE_EQ(d.m_points[2].gpcAngle, 90 - 50.0 + 1000);
    d.m_profileStart = At(12, 0, 0);
    d.BuildTrackCurves();
    ASSERT_TRUE(d.m_angleCurve.built);
    // Latitude runs linearly with time: 0.01 degree each 2 s.
    for (double s : {5.0, 20.0, 33.0})
        EXPECT_NEAR(d.m_latCurve.Evaluate(s * 10000), (55.0 + 0.01 * s) * 60, 1e-6) << s;
    EXPECT_NEAR(d.m_angleCurve.Evaluate(20 * 10000), (90 - 40.0) * M_PI / 180, 1e-9);

    WriteBytes(path, "no records\n");
    EXPECT_EQ(d.LoadGpc(path), 0);
}

namespace {

// Each character becomes its byte followed by a zero byte, which is right for ASCII only. No byte
// order mark is written, so the loader has to tell the encoding without one.
std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

} // namespace

TEST(GpsTextTracks, GpsLinesTheirFractionsHemispheresRepeatsAndLocalTimes) {
    const std::string text = "# header line\n"
                             "2015:06:01\t9:05:03.5\t55.5\tN\t37.25\tE\t150.0\n"
                             "2015:06:01\t9:05:03.5\t55.6\tN\t37.26\tE\t151.0\n" // same time: dropped
                             "2015:06:01 10:00:00.25 33.5 S 70.125 W 12.5\n"
                             "2015:06:01 10:00:01.125 0 N 70 W 12\n" // no latitude: dropped
                             "2015:06:01 10:00:02 33.6 S 70.2 W 1\n"   // one-character height counts as 0
                             "2015:06:01 10:00:03 33.7 S 70.3 W 9.0";  // no line feed: not a line
    const std::string path = TestPath("t.gps");
    GpsImportData d;
    // One object loads both encodings in turn; a second count of 3 means that the points of the
    // first were dropped.
    for (const std::string& bytes : {text, Utf16Le(text)}) {
        WriteBytes(path, bytes);
        ASSERT_EQ(d.LoadGpsText(path), 3);
        const GpsTrackPoint& a = d.m_points[0];
        // 1433149503 is 2015-06-01 09:05:03 UTC. The sum is in milliseconds, and 10000 units of
        // 100 ns make one.
        EXPECT_EQ(a.time, kFileTimeUnixEpoch + (int64_t(1433149503) * 1000 + 500) * 10000);
        // 55.5 * 60. The dropped line with the same time would have given 3336.
        EXPECT_DOUBLE_EQ(a.latitude, 3330);
        EXPECT_DOUBLE_EQ(a.longitude, 2235);
        EXPECT_DOUBLE_EQ(a.altitude, 150000);
        const GpsTrackPoint& b = d.m_points[1];
        // The fraction is read as a decimal: ".25" is 250 ms, not 25.
        EXPECT_EQ(b.time, kFileTimeUnixEpoch + (int64_t(1433152800) * 1000 + 250) * 10000);
        // S and W turn the sign.
        EXPECT_DOUBLE_EQ(b.latitude, -33.5 * 60);
        EXPECT_DOUBLE_EQ(b.longitude, -70.125 * 60);
        EXPECT_DOUBLE_EQ(d.m_points[2].altitude, 0);
    }
    // Local times of "UTC+03:00": 12:00 in the file is 09:00 UTC.
    WriteBytes(path, "2015:06:01 12:00:00.0 55 N 37 E 100\n2015:06:01 12:00:01.0 55.1 N 37 E 100\n");
    d.m_bUtcInFile = false;
    d.m_timeZone = "UTC+03:00";
    ASSERT_EQ(d.LoadGpsText(path), 2);
    EXPECT_EQ(d.m_points[0].time, kFileTimeUnixEpoch + int64_t(1433149200) * 10000000);
}

TEST(GpsTextTracks, LogLinesInBothEncodingsAndTheDispatchByExtension) {
    const FileTime t0 = At(10, 0, 0);
    char line[300];
    std::string text;
    for (int i = 0; i < 3; ++i) {
        // A log line starts with the FileTime itself as a decimal number. Each coordinate is split
        // into whole degrees, minutes and hemisphere, and the last line is put in the west to test
        // the sign.
        std::snprintf(line, sizeof line, "%lld x %d %f %s %d %f %s %f 7\n", (long long)(t0 + i * 10000000LL), 55,
                      30.0 + i, "N", 37, 15.0, i == 2 ? "W" : "E", 120.5);
        text += line;
    }
    const std::string path = TestPath("t.log");
    GpsImportData d;
    // The loader is chosen by m_fileExt and not by the path, in capitals too. With "txt" below,
    // the very same file is refused.
    d.m_fileExt = "LOG";
    for (const std::string& bytes : {Utf16Le(text), text}) {
        WriteBytes(path, bytes);
        ASSERT_TRUE(d.LoadTrack(path));
        ASSERT_EQ(d.m_points.size(), 3u);
        // LoadTrack also sets the track's ends from the first and last point, here 2 s apart.
        EXPECT_EQ(d.m_trackStart, t0);
        EXPECT_EQ(d.m_trackEnd, t0 + 20000000);
        // Whole degrees times 60 plus the minutes: 3300 + 31 = 3331.
        EXPECT_DOUBLE_EQ(d.m_points[1].latitude, 55 * 60 + 31.0);
        EXPECT_DOUBLE_EQ(d.m_points[2].longitude, -(37 * 60 + 15.0));
        EXPECT_DOUBLE_EQ(d.m_points[0].altitude, 120500);
    }
    d.m_fileExt = "txt";
    EXPECT_FALSE(d.LoadTrack(path));
}

TEST(GpsTextTracks, TheProfileTrackFileHasOneLinePerSecondAndEveryPointAfterTheLastTrace) {
    GpsImportData d;
    d.m_fileExt = "gps";
    const FileTime t0 = At(8, 0, 0);
    // Ten points a second for 10 s, southwards at 33.5 S.
    for (int i = 0; i < 100; ++i) {
        GpsTrackPoint p{};
        p.time = t0 + i * 1000000LL;
        p.latitude = -33.5 * 60 - i * 0.001;
        p.longitude = 20 * 60;
        p.altitude = 5000;
        d.m_points.push_back(p);
    }
    const std::string profile = TestPath("line_01.gpr2");
    // The span runs from 2 s to 5 s after t0, inside a track that covers 0 to 9.9 s. The track
    // file is then found beside the profile, under its name with the extension ".gps".
    ASSERT_TRUE(d.WriteProfileGPS(profile, 1, t0 + 20000000, t0 + 50000000));
    std::ifstream in(TestPath("line_01.gps"));
    ASSERT_TRUE(in);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // From the point before 2 s to the first after 5 s: seconds 1, 2, 3, 4, 5 and the one after the last trace.
    ASSERT_EQ(lines.size(), 6u);
    // Point 19, at 1.9 s, is the last before the span. Its latitude is 33.5 degrees plus 0.019
    // minutes, or 33.50031667, written without a sign and with S; the height is back in metres.
    EXPECT_EQ(lines[0].substr(0, 23), "2024:05:06\t8:00:01.900\t");
    EXPECT_NE(lines[0].find("33.50031667\tS"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("20.00000000\tE\t5.00"), std::string::npos) << lines[0];
    // The date and its tab take 11 characters. Point 50 lies exactly at 5 s, so the first one
    // after the span is point 51, at 5.1 s.
    EXPECT_EQ(lines[5].substr(11, 12), "8:00:05.100\t");
    // Too short a span, or no track there: nothing is written.
    EXPECT_FALSE(d.WriteProfileGPS(profile, 1, t0 + 20000000, t0 + 20100000));
    // From 20 s to 30 s, long after the last track point.
    EXPECT_FALSE(d.WriteProfileGPS(profile, 1, t0 + 200000000, t0 + 300000000));
    EXPECT_FALSE(d.WriteProfileGPS(profile, -1, t0 + 20000000, t0 + 50000000));
}
