// Loading GPS tracks for the import: GPX through the track library, ".gpc"
// files, the time zone of local times, and the time curves over a profile.
#include "GpsImportData.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

FileTime At(int hour, int minute, int second) {
    // 2024-05-06 in UTC.
    return kFileTimeUnixEpoch + (int64_t(1714953600) + hour * 3600 + minute * 60 + second) * 10000000;
}

std::string Gpx(const std::string& points) {
    return "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><name>a</name><trkseg>" +
           points + "</trkseg></trk></gpx>";
}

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
    EXPECT_DOUBLE_EQ(d.m_points[1].latitude, 55.1 * 60);
    EXPECT_DOUBLE_EQ(d.m_points[2].longitude, 37.4 * 60);
    EXPECT_DOUBLE_EQ(d.m_points[0].altitude, 120500);

    // A profile from 12:00:30; three traces at 12:00:30, 12:01:00, 12:01:45.
    d.m_profileStart = At(12, 0, 30);
    d.m_profileEnd = At(12, 1, 45);
    d.BuildTrackCurves();
    ASSERT_TRUE(d.m_latCurve.built);
    for (double s : {0.0, 30.0, 75.0}) {
        const double t = s * 10000; // tenths of a millisecond after the profile's start
        const double minutes = 30 + s;
        EXPECT_NEAR(d.m_latCurve.Evaluate(t), (55.0 + 0.1 * minutes / 60) * 60, 1e-6) << s;
        EXPECT_NEAR(d.m_lonCurve.Evaluate(t), (37.0 + 0.2 * minutes / 60) * 60, 1e-6) << s;
    }

    // Local times of "UTC+03:00": 12:00 is 09:00 UTC.
    d.m_bUtcInFile = false;
    d.m_timeZone = "UTC+03:00";
    ASSERT_EQ(d.LoadGpx(path), 3);
    EXPECT_EQ(d.m_points[0].time, At(9, 0, 0));

    // Points without times load nothing.
    WriteBytes(path, Gpx(Pt(55.0, 37.0, "") + Pt(55.1, 37.1, "")));
    d.m_bUtcInFile = true;
    EXPECT_EQ(d.LoadGpx(path), 0);
}
#endif

TEST(GpsTrackLoad, GpcRecordsAndTheirCurves) {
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
    d.m_correction = 0.25;
    ASSERT_EQ(d.LoadGpc(path), 3);
    EXPECT_EQ(d.m_points[0].time, At(12, 0, 0));
    EXPECT_DOUBLE_EQ(d.m_points[0].gpc1, 1500);
    EXPECT_DOUBLE_EQ(d.m_points[0].altitude, 150000);
    EXPECT_DOUBLE_EQ(d.m_points[1].latitude, 55.2 * 60);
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
