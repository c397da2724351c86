/*
 * Checks a GPX reader and writer through their C-style calls, on files made in the test directory.
 * A load replaces one shared set of tracks and markers, which the getters then read by index. The
 * writer keeps a state of its own between calls: a file has to be opened before a track is begun,
 * and a track begun before points are added. Written files are closed before they are read back,
 * because closing ends an open track and adds the last line. What was written is checked as raw
 * text, through the library's own reader and by gpxpy in a separate Python process.
 */
#include "Waytrace.h"

#include "TestEnv.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Widens each byte to one UTF-16 unit without decoding UTF-8, so it suits ASCII paths only; the
// Cyrillic names below are passed as u"" literals instead.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Fills the fields by position, with a constant 3 between month and day and 999 milliseconds at
// the end. Neither reaches the file: 3:04:05 is expected as 03:04:05Z, where rounding the
// milliseconds would give 06.
GpxSystemTime Time(int y, int mo, int d, int h, int mi, int s) {
    return GpxSystemTime{uint16_t(y), uint16_t(mo), 3, uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), 999};
}

int Load(const std::string& path) { return gpxLoadFile(U(path).c_str()); }

} // namespace

// One track, one segment and two points are left of this input: the track called empty goes
// because its only point has no lon, and the bare second trkseg is not counted. Index 0 is
// therefore the second trk of the file.
TEST(Waytrace, ReadingSkipsIncompletePointsAndEmptyTracks) {
    std::string path = dlv::test::TestPath("in.gpx");
    dlv::test::WriteBytes(path, R"(<?xml version="1.0"?>
<gpx version="1.1">
 <wpt lat="55.5" lon="37.25"><name>old</name><name>Колодец</name><time>2024-05-06T07:08:09Z</time></wpt>
 <wpt lat="1"><name>no lon</name></wpt>
 <trk><name>empty</name><trkseg><trkpt lat="1"/></trkseg></trk>
 <trk><name>first</name><trkseg>
   <trkpt lat="10.5" lon="20.25"><ele>101.5</ele><time>2024-05-06T07:08:10Z</time></trkpt>
   <trkpt lat="x" lon="21"><time>2024-05-06T07:08:11.500Z</time></trkpt>
 </trkseg><trkseg/></trk>
</gpx>)");
    ASSERT_EQ(Load(path), GPX_OK);
    ASSERT_EQ(gpxGetTracksCount(), 1);
    char16_t name[GPX_NAME_CAPACITY] = {};
    ASSERT_EQ(gpxGetTrackName(0, name), GPX_OK);
    EXPECT_EQ(std::u16string(name), u"first");
    EXPECT_EQ(gpxGetSegmentsCount(0), 1);
    EXPECT_EQ(gpxGetSegmentsCount(1), GPX_OUT_OF_RANGE);
    // A point is incomplete only when an attribute is absent. lat="x" is present, so that point
    // stays and its latitude reads as 0.
    EXPECT_EQ(gpxGetPointsCount(0, 0), 2);
    EXPECT_EQ(gpxGetPointsCount(0, 1), GPX_OUT_OF_RANGE);
    double lat = 0, lon = 0, ele = 0;
    GpxSystemTime t{};
    ASSERT_EQ(gpxGetTracksPoint(0, 0, 0, &lat, &lon, &ele, &t), GPX_OK);
    EXPECT_EQ(lat, 10.5);
    EXPECT_EQ(lon, 20.25);
    EXPECT_EQ(ele, 101.5);
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wSecond, 10);
    EXPECT_EQ(t.wMilliseconds, 0);
    ASSERT_EQ(gpxGetTracksPoint(0, 0, 1, &lat, &lon, &ele, &t), GPX_OK);
    EXPECT_EQ(lat, 0.0);    // not a number
    EXPECT_EQ(t.wYear, 0);  // fractional seconds: an invalid time
    EXPECT_EQ(gpxGetTracksPoint(0, 0, 2, &lat, &lon, &ele, &t), GPX_OUT_OF_RANGE);

    ASSERT_EQ(gpxGetMarkersCount(), 1);
    char16_t mname[GPX_NAME_CAPACITY] = {};
    ASSERT_EQ(gpxGetMarker(0, &lat, &lon, &t, mname), GPX_OK);
    // The waypoint has two name elements, and the later one replaces "old".
    EXPECT_EQ(std::u16string(mname), u"Колодец");
    EXPECT_EQ(t.wHour, 7);
    EXPECT_EQ(gpxGetMarker(1, &lat, &lon, &t, mname), GPX_OUT_OF_RANGE);

    // A failed load empties what was loaded before.
    EXPECT_EQ(Load(dlv::test::TestPath("missing.gpx")), GPX_NOT_FOUND);
    EXPECT_EQ(gpxGetTracksCount(), 0);
    dlv::test::WriteBytes(path, "<gpx><trk>");
    EXPECT_EQ(Load(path), GPX_BAD_XML);
}

TEST(Waytrace, LongNamesAreCutAtTheCallersBuffer) {
    std::string path = dlv::test::TestPath("long.gpx");
    // The 800 letters have to exceed the capacity, or nothing would be cut.
    dlv::test::WriteBytes(path, "<gpx><trk><name>" + std::string(800, 'n') + "</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
    ASSERT_EQ(Load(path), GPX_OK);
    // Eight spare units filled with # stand behind the promised capacity, so a write past it would
    // change the unit at GPX_NAME_CAPACITY. The text stops one unit earlier to leave room for the
    // terminator.
    char16_t name[GPX_NAME_CAPACITY + 8];
    std::fill(std::begin(name), std::end(name), u'#');
    ASSERT_EQ(gpxGetTrackName(0, name), GPX_OK);
    EXPECT_EQ(std::u16string(name).size(), size_t(GPX_NAME_CAPACITY - 1));
    EXPECT_EQ(name[GPX_NAME_CAPACITY], u'#');
}

// Takes the writer from closed to open, to an open track and back. A call made in the wrong state
// returns a code for that state and does not disturb the writer, since the calls after it succeed.
TEST(Waytrace, WriterStatesAndTheWrittenText) {
    std::string path = dlv::test::TestPath("out.gpx");
    GpxSystemTime t = Time(2025, 1, 2, 3, 4, 5);
    EXPECT_EQ(gpxWriteTrackBegin(u"x"), GPX_NOT_OPEN);
    EXPECT_EQ(gpxCloseFileForWrite(), GPX_NOT_OPEN);
    ASSERT_EQ(gpxOpenFileForWrite(U(path).c_str(), 0), GPX_OK);
    EXPECT_EQ(gpxOpenFileForWrite(U(path).c_str(), 0), GPX_ALREADY_OPEN);
    EXPECT_EQ(gpxWriteTrackPoint(1, 2, 3, &t), GPX_NO_TRACK);
    EXPECT_EQ(gpxWriteTrackEnd(), GPX_NO_TRACK);
    ASSERT_EQ(gpxWriteTrackBegin(u"Профиль <1> & 2"), GPX_OK);
    EXPECT_EQ(gpxWriteTrackBegin(u"again"), GPX_TRACK_OPEN);
    ASSERT_EQ(gpxWriteTrackPoint(55.75, 37.5, 150.25, &t), GPX_OK);
    // Sent while the track is still open, yet the text below has this wpt after </trk>, as GPX
    // allows no wpt inside a trk.
    ASSERT_EQ(gpxWriteMarker(55.7, 37.6, &t, u"Метка"), GPX_OK);
    ASSERT_EQ(gpxCloseFileForWrite(), GPX_OK); // ends the open track too

    std::string text = dlv::test::ReadBytes(path);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"\n", 0), 0u);
    EXPECT_NE(text.find("creator=\"Quarrimet\"\n"), std::string::npos);
    EXPECT_NE(text.find("  <name>out.gpx</name>\n  <desc>GPS route for the file: out.gpx</desc>\n"), std::string::npos);
    EXPECT_NE(text.find("<name>Профиль &lt;1&gt; &amp; 2</name>"), std::string::npos);
    // Coordinates carry 15 decimals. 55.75 is exact in binary and ends in zeros, while 55.7 is not
    // and shows its nearest double, 55.700000000000003.
    EXPECT_NE(text.find("    <trkpt lat=\"55.750000000000000\" lon=\"37.500000000000000\">\n"
                        "       <ele>150.250000000000000</ele>\n"
                        "       <time>2025-01-02T03:04:05Z</time>\n    </trkpt>\n"
                        "  </trkseg>\n</trk>\n<wpt lat=\"55.700000000000003\""),
              std::string::npos);
    EXPECT_NE(text.find("   <name>Метка</name>\n   <time>2025-01-02T03:04:05Z</time>\n</wpt>\n</gpx>\n"), std::string::npos);

    // What we wrote reads back through our own reader.
    ASSERT_EQ(Load(path), GPX_OK);
    ASSERT_EQ(gpxGetTracksCount(), 1);
    char16_t name[GPX_NAME_CAPACITY] = {};
    gpxGetTrackName(0, name);
    EXPECT_EQ(std::u16string(name), u"Профиль <1> & 2");
    EXPECT_EQ(gpxGetMarkersCount(), 1);

    // Appending drops the closing line and adds a track.
    ASSERT_EQ(gpxOpenFileForWrite(U(path).c_str(), 1), GPX_OK);
    ASSERT_EQ(gpxWriteTrackBegin(u"second"), GPX_OK);
    ASSERT_EQ(gpxWriteTrackPoint(1, 2, 3, &t), GPX_OK);
    ASSERT_EQ(gpxCloseFileForWrite(), GPX_OK);
    ASSERT_EQ(Load(path), GPX_OK);
    EXPECT_EQ(gpxGetTracksCount(), 2);

    // A short file is left alone: no head is written.
    std::string tiny = dlv::test::TestPath("tiny.gpx");
    dlv::test::WriteBytes(tiny, "1234567");
    ASSERT_EQ(gpxOpenFileForWrite(U(tiny).c_str(), 1), GPX_OK);
    ASSERT_EQ(gpxCloseFileForWrite(), GPX_OK);
    // Opening cut nothing, though the seven bytes are just as long as the closing line; closing
    // still adds that line.
    EXPECT_EQ(dlv::test::ReadBytes(tiny), "1234567</gpx>\n");
}

TEST(Waytrace, GpxpyReadsWhatWeWrite) {
    // Looks for the interpreter first, then tries the import. Either one missing fails the test,
    // so this check cannot drop out unnoticed.
    if (::access(PYTHON3, X_OK) != 0 || std::system(PYTHON3 " -c 'import gpxpy' 2>/dev/null") != 0)
        FAIL() << "python3-gpxpy is not installed under /usr/bin/python3 (packages.txt installs it)";
    std::string path = dlv::test::TestPath("check.gpx");
    GpxSystemTime t = Time(2025, 6, 7, 8, 9, 10);
    ASSERT_EQ(gpxOpenFileForWrite(U(path).c_str(), 0), GPX_OK);
    ASSERT_EQ(gpxWriteTrackBegin(u"T"), GPX_OK);
    // Gives seconds 10, 11, 12, latitudes 55.000 to 55.002 and heights 100 to 102, so the script
    // can tell the points apart and see their order.
    for (int i = 0; i < 3; ++i) {
        t.wSecond = uint16_t(10 + i);
        ASSERT_EQ(gpxWriteTrackPoint(55.0 + i * 0.001, 37.0, 100 + i, &t), GPX_OK);
    }
    ASSERT_EQ(gpxWriteMarker(55.5, 37.5, &t, u"M"), GPX_OK);
    ASSERT_EQ(gpxCloseFileForWrite(), GPX_OK);
    std::string script = dlv::test::TestPath("check.py");
    // A failed assert ends Python with a non-zero status, which is what std::system hands back
    // below.
    dlv::test::WriteBytes(script,
        "import gpxpy,sys\n"
        "g=gpxpy.parse(open(sys.argv[1],encoding='utf-8'))\n"
        "p=g.tracks[0].segments[0].points\n"
        "assert len(g.tracks)==1 and g.tracks[0].name=='T'\n"
        "assert len(p)==3 and abs(p[2].latitude-55.002)<1e-12 and p[2].elevation==102\n"
        "assert p[1].time.second==11 and len(g.waypoints)==1 and g.waypoints[0].name=='M'\n");
    std::string cmd = std::string(PYTHON3) + " " + script + " " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
