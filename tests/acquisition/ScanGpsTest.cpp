// The GPS window taken over by the acquisition window in radar mode: the
// radar model's fixes reach its boxes and its log during a recording, the
// log moved beside the saved profile reads back in the map window's reader
// with the same points, and a fix for a window no acquisition window holds
// changes nothing. Under Xvfb (the fast display needs OpenGL).
#include "ScanWindowFixture.h"

#include "TestEnv.h"
#include "TrackReaders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include <cmath>

namespace dlv::test {

namespace {

class ScanGps : public ScanWindow {
protected:
    void SetUp() override {
        WriteProfileInt("GPSConnection", "EnableGPSMU", 1);
        WriteProfileInt("GPSConnection", "GPS_Show", 1);
        // The stored placement: beside the acquisition window.
        WriteProfileInt("SectView", "LeftGPSWindow", 1120);
        WriteProfileInt("SectView", "TopGPSWindow", 20);
        WriteProfileInt("SectView", "WidthGPSWindow", 420);
        WriteProfileInt("SectView", "HeightGPSWindow", 500);
        ScanWindow::SetUp();
    }
};

} // namespace

TEST_F(ScanGps, RadarFixesDuringARecordingGoToTheWindowAndTheLogBesideTheProfile) {
    ScanSet("NRel", 20000); // the recording is stopped by key, never by its length
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CGPSDlg *g = w->GpsWindow();
    ASSERT_NE(g, nullptr) << "the window did not take the GPS window over";
    EXPECT_EQ(CGPSDlg::Instance(), g);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->geometry(), QRect(1120, 20, 420, 500));
    EXPECT_FALSE(g->PortOpen());
    EXPECT_FALSE(g->m_pPorts->isVisible()) << "no serial receiver: no port controls";
    EXPECT_TRUE(g->m_pSave->isChecked());
    EXPECT_FALSE(g->m_pSave->isEnabled());

    model.gpsEvery = 40;
    model.gpsBeforeTrace = model.TracesSent() + 10;
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return g->Track().size() >= 2 * 6; })) << g->Track().size();
    ASSERT_TRUE(g->Logging());
    Shot("gps-window-recording");
    EXPECT_EQ(g->LogExtension(), "gps");
    EXPECT_TRUE(g->m_pLat->text().endsWith(" S")) << g->m_pLat->text().toStdString();
    EXPECT_EQ(g->m_pLon->text(), " 37.6170000 E");
    EXPECT_EQ(g->m_pSats->text(), "9");
    // A mark takes the window's position.
    Key(w, Qt::Key_Space);
    std::string mark;
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        const auto &marks = w->Engine().m_Profile.m_pMarks;
        if (!marks.empty())
            mark = marks[0].szText;
        return !mark.empty();
    }));
    EXPECT_NE(mark.find(" 55.75"), std::string::npos) << mark;
    EXPECT_NE(mark.find(" S 37.617000 E"), std::string::npos) << mark;
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    Key(w, Qt::Key_S);
    const std::string profile = w->Engine().m_strFileName;
    ASSERT_FALSE(profile.empty());
    const std::string track = profile.substr(0, profile.rfind('.')) + ".gps";
    ASSERT_TRUE(Pump([&] { return !g->Logging() && QFile::exists(QString::fromStdString(track)); })) << track;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TestPath("rec/$GPS$.gps"))));

    // The map window's reader: a point a fix, each 0.00001 degree north of the one before.
    const cartolo::TextTrack t = cartolo::ReadGpsLog(QString::fromStdString(track));
    ASSERT_TRUE(t.opened);
    ASSERT_GE(t.points.size(), 5);
    double last = 0;
    for (int i = 0; i < t.points.size(); ++i) {
        const QStringList f = t.points[i].split('\t');
        ASSERT_GE(f.size(), 6) << t.points[i].toStdString();
        EXPECT_EQ(f[3], "S");
        EXPECT_EQ(f[4], "37.6170000");
        // Signed for the map: south is negative.
        const double lat = f[2].toDouble();
        ASSERT_LT(lat, -55) << t.points[i].toStdString();
        if (i > 0) {
            EXPECT_NEAR(lat - last, 0.00001, 1e-9) << i;
        }
        last = lat;
    }

    // Handed back (the window closes): a fix for it changes nothing.
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }));
    EXPECT_EQ(CGPSDlg::Instance(), nullptr);
}

// A GPS window of the program that no acquisition window holds ignores fixes.
TEST(ScanGpsAlone, AFixWithoutAnAcquisitionWindowChangesNothing) {
    CGPSDlg g;
    g.m_bFromRadar = true;
    g.m_bShow = true;
    ASSERT_TRUE(g.Create());
    GPSFix fix{};
    fix.latitude = 55755000;
    fix.longitude = 37617000;
    fix.time = Split(FileTimeNow());
    g.OnGPSFix(fix);
    EXPECT_TRUE(g.m_pLat->text().isEmpty());
    EXPECT_TRUE(g.Track().empty());
    EXPECT_FALSE(g.Logging());
}

} // namespace dlv::test

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
