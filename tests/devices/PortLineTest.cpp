// The serial port on a real machine: the devices the chooser lists, why an
// open fails, the line going away under an open port and coming back at the
// same path.
#include "DeviceTestSupport.h"
#include "PortChooser.h"
#include "RadarDev.h"
#include "RadarEmulator.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path &p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p.string()).put('\n');
}

// One answered exchange: identification of the radar unit.
bool Answers(CRadarDev &dev) {
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    if (dev.WriteRequest(1, 26, nullptr, 0) <= 0)
        return false;
    uint8_t b[64];
    int len = 0, err = 0;
    return dev.ReadAnswer(1, 0, b, sizeof b, &len, &err) > 0;
}

} // namespace

// ttyS, ttyUSB and ttyACM devices, each in number order, then the stable by-id
// names with the device they stand for; nothing else of /dev.
TEST(SerialDevices, ListedInOrderWithReadableNames) {
    const fs::path dev = TestPath("dev");
    for (const char *n : {"ttyS10", "ttyS1", "ttyUSB0", "ttyACM0", "tty0", "null", "ttyS0"})
        Touch(dev / n);
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1-if00-port0");

    const auto list = ListSerialDevices(dev.string());
    std::vector<std::string> paths;
    for (const auto &d : list)
        paths.push_back(d.path);
    const std::string root = dev.string();
    const std::vector<std::string> want = {
        root + "/ttyS0", root + "/ttyS1", root + "/ttyS10", root + "/ttyUSB0", root + "/ttyACM0",
        root + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"};
    EXPECT_EQ(paths, want);
    ASSERT_EQ(list.size(), want.size());
    EXPECT_NE(list[0].name.find("COM1"), std::string::npos) << list[0].name;
    EXPECT_NE(list[2].name.find("COM11"), std::string::npos) << list[2].name;
    EXPECT_NE(list[5].name.find(fs::canonical(dev / "ttyUSB0").string()), std::string::npos)
        << "a by-id name says which device it is: " << list[5].name;
}

TEST(SerialDevices, OpenErrorsSayWhichAndWhy) {
    struct Case {
        int err;
        const char *must;
    } cases[] = {
        {EACCES, "dialout"},
        {ENOENT, "не подключено"},
        {EBUSY, "занят"},
    };
    for (const auto &c : cases) {
        const std::string t = SerialOpenErrorText("/dev/ttyUSB0", c.err);
        EXPECT_NE(t.find("/dev/ttyUSB0"), std::string::npos) << t;
        EXPECT_NE(t.find(ErrnoText(c.err)), std::string::npos) << t;
        EXPECT_EQ(t.find(std::strerror(c.err)), std::string::npos) << "the reason in the interface language: " << t;
        EXPECT_NE(t.find(c.must), std::string::npos) << t;
    }
}

// A device that is not there: one message naming it and the system's
// reason, then the chooser; Cancel is simulation.
TEST(SerialDevices, MissingDeviceIsToldBeforeTheChooser) {
    const std::string missing = TestPath("ttyUSB7");
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", missing);
    ScriptedChooser chooser;
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkSimulation);
    EXPECT_EQ(chooser.calls, 1u);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find(missing), std::string::npos) << Messages().messages[0].text;
    EXPECT_NE(Messages().messages[0].text.find(ErrnoText(ENOENT)), std::string::npos);
}

TEST(SerialDevices, ChoiceKeepsTheDeviceBesideTheNumber) {
    WriteProfileInt(kCommSection, "SerialPortNumber", 4);
    WriteProfileString(kCommSection, "COM3Device", "/dev/ttyACM0");
    PortChoice c = LoadPortChoice();
    EXPECT_EQ(c.kind, 4);
    EXPECT_EQ(c.device, "/dev/ttyACM0");
    EXPECT_EQ(ComNumberOfKind(1), 1);
    EXPECT_EQ(ComNumberOfKind(2), 2);
    EXPECT_EQ(ComNumberOfKind(4), 3);
    EXPECT_EQ(ComNumberOfKind(3), 0);
}

// The radar's end of the line goes away: reads and writes fail at once and
// quietly, the port says which device and why, and reopening fails until a
// line is at the path again; then the radar answers on it.
TEST(SerialLine, LostLineIsOneStateAndComesBackAtTheSamePath) {
    auto emu = std::make_unique<RadarEmulator>();
    if (!emu->Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    CRadarDev::SetRequestSpacing(0);
    // A stable name in front of the pseudo-terminal, as socat's link= makes one.
    const std::string link = TestPath("radar-tty");
    fs::create_symlink(emu->SlavePath(), link);
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", link);
    CRadarDev dev;
    ASSERT_EQ(dev.Open(), 1);
    EXPECT_EQ(dev.DevicePath(), link);
    EXPECT_TRUE(Answers(dev));
    EXPECT_EQ(dev.LineError(), 0);

    emu->HangUp();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(Answers(dev));
    EXPECT_NE(dev.LineError(), 0);
    EXPECT_NE(dev.LineErrorText().find(link), std::string::npos) << dev.LineErrorText();
    // A hang-up is said as one, not as the system's "input/output error" of a disk.
    EXPECT_NE(dev.LineErrorText().find("линия оборвалась: устройство отключено"), std::string::npos)
        << dev.LineErrorText();
    EXPECT_TRUE(Messages().messages.empty()) << "a box per failed call: " << Messages().messages[0].text;

    // The old pseudo-terminal is gone with its far end.
    emu.reset();
    fs::remove(link);
    EXPECT_FALSE(dev.ReopenLine());
    EXPECT_NE(dev.LineError(), 0);

    auto again = std::make_unique<RadarEmulator>();
    ASSERT_TRUE(again->Ok());
    fs::create_symlink(again->SlavePath(), link);
    ASSERT_TRUE(dev.ReopenLine());
    EXPECT_EQ(dev.LineError(), 0);
    EXPECT_EQ(dev.Kind(), 1);
    EXPECT_TRUE(Answers(dev));
    EXPECT_TRUE(Messages().messages.empty());
    dev.Close();
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
}
