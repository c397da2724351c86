// The GPS receiver window in the program: Service -> "GPS" through its
// QAction, an NMEA generator of ours on the far side of a pseudo-terminal;
// the boxes, the clock, the track plot's pixels and the ".gps" log (read
// back by the GPS import), and the second use of the command.
#include "CGPSDlg.h"
#include "Delvora32App.h"
#include "FileAsk.h"
#include "GpsImportData.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PortChooser.h"
#include "PortReceiveState.h"
#include "PtyCheck.h"
#include "ScanAppDriver.h"
#include "Settings.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <functional>

using namespace dlv;
using namespace dlv::test;

namespace {

// The receiver's end of the line: NMEA sentences written by the test.
struct Generator {
    int master = -1;
    std::string path;
    Generator() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        ::close(slave);
        path = name;
    }
    ~Generator() {
        if (master >= 0)
            ::close(master);
    }
    bool Ok() const { return master >= 0; }
    void Send(const std::string &line) const {
        const std::string l = line + "\r\n";
        ASSERT_EQ(::write(master, l.data(), l.size()), ssize_t(l.size()));
    }
};

struct OneFile : IFileAsker {
    std::string path;
    std::string Ask(const FileAsk &) override { return path; }
};

std::vector<UtcDateTime> g_clock;
int RecordClock(const UtcDateTime &u) {
    g_clock.push_back(u);
    return 0;
}

// Any pixel of the colour within one pixel of p.
bool ColourNear(const QImage &img, QPointF p, QRgb colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = int(p.x()) + dx, y = int(p.y()) + dy;
            if (img.rect().contains(x, y) && (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    return false;
}

} // namespace

TEST(GpsWindow, ServiceCommandShowsTheReceiverDrawsItsTrackLogsItAndASecondUseClosesIt) {
    Generator gen;
    if (!gen.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileString("GPSConnection", "GPSPortName", gen.path);
    WriteProfileInt(kCommSection, "SetClockFromGPS", 1);
    g_clock.clear();
    ReceiveState().SetClock = &RecordClock;
    CDelvora32App app;
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    ASSERT_TRUE(app.InitInstance({}, o));
    OneFile files; // in place of the program's file dialog
    files.path = TestPath("track.gps");
    SetFileAsker(&files);
    app.MainFrame()->show();
    app.MainFrame()->UpdateCommands();
    QAction *gps = app.MainFrame()->Command(280);
    ASSERT_NE(gps, nullptr);
    ASSERT_TRUE(gps->isEnabled());
    gps->trigger();
    QPointer<CGPSDlg> w = CGPSDlg::Instance();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(w->PortOpen()) << (Messages().messages.empty() ? "" : Messages().messages[0].text);
    EXPECT_EQ(w->m_pPorts->currentText().toStdString(), gen.path);
    w->m_pSave->click();
    ASSERT_TRUE(w->Logging());
    // The "F2" log beside it and the raw data of the line.
    w->m_pSecond->click();
    ASSERT_TRUE(w->m_pSecond->isChecked());
    w->m_pRaw->click();
    ASSERT_TRUE(w->m_pRaw->isChecked());
    EXPECT_TRUE(Messages().Contains("GPS raw data would logged to " + UserDataDir() + "/GPS_raw_data.log file"));

    // An RMC line, a sentence short of commas, then two fixes 0.002' apart north and east.
    gen.Send("$GPRMC,102029.00,A,5545.9999,N,03737.9999,E,0.0,0.0,171226,,,A*6C");
    gen.Send("$GPGGA,102029.00,5545.9999,N,03737.9999,E,1,08,0.9");
    gen.Send("$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47");
    ASSERT_TRUE(Pump([&] { return w->m_pLat->text() == "55 45.12340 N"; })) << w->m_pLat->text().toStdString();
    EXPECT_EQ(w->m_pLon->text(), "37 37.50000 E");
    EXPECT_EQ(w->m_pTime->text(), "10:20:30.00");
    EXPECT_EQ(w->m_pAlt->text(), "150.5000");
    EXPECT_EQ(w->m_pSats->text(), "8");
    ASSERT_EQ(w->Track().size(), 2u);
    EXPECT_NEAR(w->Track()[0], 3345.1234, 1e-9); // total minutes
    gen.Send("$GNGGA,102031.00,5545.1254,N,03737.5020,E,1,09,0.9,151.0,M,14.0,M,,*47");
    ASSERT_TRUE(Pump([&] { return w->m_pLat->text() == "55 45.12540 N"; }));
    ASSERT_EQ(w->Track().size(), 4u);
    // The clock was set once, from the first sentence with a time.
    ASSERT_EQ(g_clock.size(), 1u);
    EXPECT_EQ(g_clock[0].hour * 10000 + g_clock[0].minute * 100 + g_clock[0].second, 102030);

    // The plot at "10 m" across: the second fix is 3.7 m north and 2.1 m east of the first.
    ASSERT_EQ(w->m_pScales->currentText(), "10 m");
    const QImage img = w->Plot()->grab().toImage();
    const QPointF first = w->Plot()->Place(w->Track()[0], w->Track()[1]);
    const QPointF now = w->Plot()->Place(w->Track()[2], w->Track()[3]);
    EXPECT_NEAR(first.x(), img.width() / 2.0, 1);
    EXPECT_NEAR(first.y(), img.height() / 2.0, 1);
    EXPECT_NEAR(now.y(), img.height() / 2.0 - 0.002 * kMetresPerMinute / 10 * img.height(), 1);
    EXPECT_GT(now.x(), first.x() + img.width() / 10.0);
    EXPECT_TRUE(ColourNear(img, now, qRgb(255, 0, 0)));
    EXPECT_TRUE(ColourNear(img, first + (now - first) * 0.25, qRgb(0, 0, 255)));
    EXPECT_TRUE(ColourNear(img, first + (now - first) * 0.75, qRgb(0, 0, 255)));
    EXPECT_EQ(img.pixel(img.width() / 4, img.height() * 3 / 4) & 0xFFFFFF, 0xFFFFFFu);

    // The log: one ".gps" line a fix, in degrees, as the import reads it.
    w->m_pSave->click();
    ASSERT_FALSE(w->Logging());
    const std::string log = ReadBytes(files.path);
    const size_t nl = log.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string line1 = log.substr(0, nl + 1);
    EXPECT_EQ(line1.substr(line1.find('\t', 11)), "\t55.752057\tN\t37.625000\tE\t150.50\n") << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    const std::string second = ReadBytes(files.path + "2");
    std::string narrow;
    for (size_t i = 0; i < second.size(); i += 2)
        narrow.push_back(second[i]);
    EXPECT_EQ(narrow.substr(0, narrow.find('\n') + 1), "10:20:30.00 55.752057 N 37.625000 E\r\n");
    w->m_pRaw->click();
    EXPECT_NE(ReadBytes(UserDataDir() + "/GPS_raw_data.log").find("$GNGGA,102031.00,5545.1254,N"), std::string::npos);
    GpsImportData import;
    ASSERT_EQ(import.LoadGpsText(files.path), 2);
    EXPECT_NEAR(import.m_points[0].latitude, 3345.1234, 1e-4);
    EXPECT_NEAR(import.m_points[1].longitude, 2257.502, 1e-4);

    // A second use while it is open changes nothing.
    gps->trigger();
    QApplication::processEvents();
    EXPECT_EQ(CGPSDlg::Instance(), w.data());
    EXPECT_TRUE(w->isVisible());
    // Closed by its button, its reader has let go of the port.
    QPushButton *exit = nullptr;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text().toStdString() == LoadString(65512))
            exit = b;
    ASSERT_NE(exit, nullptr);
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_EQ(CGPSDlg::Instance(), nullptr);
    ASSERT_TRUE(Pump([&] { return w.isNull(); }));
    EXPECT_FALSE(LeftExclusive(gen.path)) << "a user's next open of the line would be refused";
    CNmeaReceiver again;
    EXPECT_EQ(again.Open(gen.path, nullptr, nullptr), 0);
    SetFileAsker(nullptr);
    ReceiveState().SetClock = nullptr;
}

// Without "SetClockFromGPS" the clock is left alone and the window says so.
TEST(GpsWindow, TheClockIsLeftAloneUnlessTheSettingAllowsIt) {
    Generator gen;
    if (!gen.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileString("GPSConnection", "GPSPortName", gen.path);
    g_clock.clear();
    ReceiveState().SetClock = &RecordClock;
    CGPSDlg w;
    ASSERT_TRUE(w.Create());
    ASSERT_TRUE(w.PortOpen());
    gen.Send("$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47");
    ASSERT_TRUE(Pump([&] { return !w.m_pTime->text().isEmpty(); }));
    EXPECT_TRUE(g_clock.empty());
    EXPECT_EQ(w.m_pStatus->text().toStdString(), LoadString(65521));
    ReceiveState().SetClock = nullptr;
}

// A stored port that is not on this machine (the default "COM2:" on a
// computer without a second serial port): the window opens without a box;
// the port the operator then names opens, and one that is not there is
// told with its path and the reason in the interface language.
TEST(GpsWindow, AStoredPortThatIsNotThereGivesNoBoxBeforeTheOperatorPicksOne) {
    Generator gen;
    if (!gen.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    const std::string missing = TestPath("ttyS1");
    WriteProfileString(kCommSection, "COM2Device", missing); // where "COM2:" is, and it is not there
    CDelvora32App app;
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    ASSERT_TRUE(app.InitInstance({}, o));
    app.MainFrame()->UpdateCommands();
    QAction *gps = app.MainFrame()->Command(280);
    ASSERT_NE(gps, nullptr);
    Messages().Clear();
    gps->trigger();
    QPointer<CGPSDlg> w = CGPSDlg::Instance();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages[0].text;
    const auto name = [&](const std::string &path) {
        w->m_pPorts->setEditText(QString::fromStdString(path));
        QTest::keyClick(w->m_pPorts->lineEdit(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the opening follows the key
    };
    name(gen.path);
    EXPECT_TRUE(w->PortOpen());
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages[0].text;
    // Opening either list closes the port; closing it leaves it so; a choice opens it.
    for (QComboBox *list : {w->m_pPorts, w->m_pSpeeds}) {
        list->showPopup();
        EXPECT_FALSE(w->PortOpen());
        list->hidePopup();
        EXPECT_FALSE(w->PortOpen());
        name(gen.path);
        EXPECT_TRUE(w->PortOpen());
    }
    name(missing);
    EXPECT_FALSE(w->PortOpen());
    ASSERT_EQ(Messages().messages.size(), 1u) << "one box for one Enter";
    EXPECT_EQ(Messages().messages[0].caption, ErrorCaption());
    EXPECT_NE(Messages().messages[0].text.find(missing), std::string::npos) << Messages().messages[0].text;
    EXPECT_NE(Messages().messages[0].text.find(ErrnoText(ENOENT)), std::string::npos)
        << Messages().messages[0].text;
    w->close();
}
