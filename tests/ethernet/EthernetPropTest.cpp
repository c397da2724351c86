// The Ethernet connection set-up dialog: the adapter list, the radar address
// for an adapter, the rights its automatic configuration needs, the options
// file that the link reads back, and an address added to an adapter in a
// network namespace the test makes itself.
#include "CEthernetProp.h"
#include "EthernetSetup.h"
#include "HeldSpin.h"
#include "NetNamespace.h"
#include "Paths.h"
#include "PlbNetwork.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

using namespace dlv;

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// static. The application is made on the first call, shared by the tests of this process and never
// deleted; each test calls App() before it makes a widget.
QApplication& App() {
    static int argc = 1;
    static char name[] = "ethernet_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The default mask makes a /24 network. ParseAddress gives network byte order, which is why the
// namespace test can compare its result with s_addr directly.
NetAdapter Adapter(const char* name, int index, const char* address, const char* mask = "255.255.255.0") {
    return {name, index, ParseAddress(address), ParseAddress(mask)};
}

// Binary mode keeps the \r\n that the tests compare. A file that cannot be opened reads as an
// empty string.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

} // namespace

TEST(EthernetProp, RadarAddressFollowsTheChosenAdapter) {
    App();
    const struct {
        const char* adapter;
        const char* radar;
        const char* expect;
    } cases[] = {
        {"192.168.1.10", "10.0.0.200", "192.168.1.253"},
        {"192.168.1.253", "10.0.0.200", "192.168.1.153"},
        {"192.168.1.10", "192.168.1.77", "192.168.1.77"}, // already beside the adapter
    };
    for (const auto& c : cases) {
        CEthernetProp d;
        // The lambda holds c by reference, which is fine because the dialog dies at the end of
        // each pass. Both hooks are set before OnInitDialog so that the real adapters and rights
        // of the machine play no part.
        d.listAdapters = [&] { return std::vector<NetAdapter>{Adapter("eth0", 2, c.adapter)}; };
        d.canAdminister = [] { return false; };
        d.m_radarAddress = ParseAddress(c.radar);
        d.OnInitDialog();
        QTest::mouseClick(d.findChild<QPushButton*>("1267"), Qt::LeftButton);
        EXPECT_EQ(d.RadarAddressText().toStdString(), c.expect) << c.adapter;
        EXPECT_EQ(d.AdapterAddressText().toStdString(), c.adapter);
    }
}

TEST(EthernetProp, WithoutTheRightToAdministerAutomaticConfigurationIsOffAndSaysSo) {
    App();
    CEthernetProp d;
    d.listAdapters = [] { return std::vector<NetAdapter>{Adapter("eth0", 2, "192.168.1.10")}; };
    d.canAdminister = [] { return false; };
    // Set to true first, so that the checks below show OnInitDialog clearing the choice and not
    // just a default of false.
    d.m_autoConfigure = true;
    d.OnInitDialog();
    auto* box = d.findChild<QCheckBox*>("1253");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(d.m_autoConfigure);
    EXPECT_FALSE(d.findChild<QLabel*>("autoNote")->text().isEmpty());
    // No adapters at all: the list says so.
    CEthernetProp none;
    none.listAdapters = [] { return std::vector<NetAdapter>{}; };
    none.canAdminister = [] { return true; };
    none.OnInitDialog();
    EXPECT_EQ(none.findChild<QComboBox*>("1288")->itemText(0), "No adapters was found");
}

TEST(EthernetProp, OkWritesTheOptionsFileTheLinkReadsBackAndCancelWritesNothing) {
    App();
    const std::string file = UserIniPath("DlvOptions.ini");
    {
        // The cancelled dialog comes first: once accept() below has written the file, its absence
        // could no longer be checked.
        CEthernetProp d;
        d.listAdapters = [] { return std::vector<NetAdapter>{Adapter("eth0", 2, "192.168.1.10")}; };
        d.canAdminister = [] { return false; };
        d.OnInitDialog();
        d.reject();
        EXPECT_EQ(::access(file.c_str(), F_OK), -1) << "Cancel writes nothing";
    }
    CEthernetProp d;
    d.listAdapters = [] { return std::vector<NetAdapter>{Adapter("eth0", 2, "192.168.1.10")}; };
    d.canAdminister = [] { return false; };
    d.m_radarAddress = ParseAddress("192.168.1.253");
    d.OnInitDialog();
    // 1251 is the radar's port and 1252 the program's own. The file lists them the other way
    // round, so different values show up a swap.
    d.findChild<QSpinBox*>("1251")->setValue(6768);
    d.findChild<QSpinBox*>("1252")->setValue(1457);
    d.accept();
    EXPECT_EQ(ReadText(file), "Ip pc = 192.168.1.10\r\nIp radar = 192.168.1.253\r\nport pc = 1457\r\nport radar = 6768\r\n"
                              "MedSubstruction Size = 500\r\nRadar Type 1 = 400\r\nRadar Type 2 = 400\r\n"
                              "Radar Type 3 = 400\r\n");
    // OK also stores the adapter's address in the program settings, apart from the options file.
    EXPECT_EQ(GetProfileString("Communication settings", "IPAdapterAddress", ""), "192.168.1.10");
    EXPECT_EQ(d.m_programPort, 1457);
    // The link's own reader takes the values back.
    ASSERT_TRUE(plb::ReadDlvOptions());
    EXPECT_EQ(plb::PcPort(), 1457);
}

// The port spins, held down, step 1 and 10 once held 3 s; the block size by 1 however long.
TEST(EthernetProp, HeldPortSpinsStepTenAfterThreeSeconds) {
    App();
    CEthernetProp d;
    d.listAdapters = [] { return std::vector<NetAdapter>{Adapter("eth0", 2, "192.168.1.10")}; };
    d.canAdminister = [] { return false; };
    d.OnInitDialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The last four steps belong to the four times held: 2999 ms still steps by 1, 3000 ms already
    // by 10. Spin 1256 stays at 1 throughout.
    const struct {
        const char* id;
        std::vector<int> steps;
    } cases[] = {{"1251", {1, 1, 1, 10, 10}}, {"1252", {1, 1, 1, 10, 10}}, {"1256", {1, 1, 1, 1, 1}}};
    for (const auto& c : cases) {
        // findChild matches the class as well as the name, so a plain QSpinBox under this id gives
        // null here.
        auto* spin = d.findChild<CAccelSpinBox*>(c.id);
        ASSERT_NE(spin, nullptr) << c.id << " does not step by the time held";
        const test::Held h = test::HeldSteps(spin, {1000, 2999, 3000, 4000}, c.steps);
        EXPECT_EQ(h.taken, h.expected) << c.id;
        EXPECT_EQ(h.expected, c.steps) << c.id;
    }
    d.reject();
}

// An installed program's folder is not the user's: OK writes the user's
// copy, the shipped file stays as it came, and the link reads the user's.
// The radar address shows as typed, without a mask's blanks.
TEST(EthernetProp, OkWritesTheUsersCopyAndLeavesTheShippedFileAlone) {
    App();
    const std::string shipped = JoinPath(ProgramDir(), "DlvOptions.ini");
    const std::string text = "Ip pc = 10.0.0.1\r\nIp radar = 10.0.0.200\r\nport pc = 1111\r\nport radar = 6768\r\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ReadDlvOptions opens the file.
    std::ofstream(shipped, std::ios::binary) << text;
    // A user's copy would win over the shipped file and give its own port instead of 1111.
    // Removing a file that is not there does no harm.
    std::remove(UserIniPath("DlvOptions.ini").c_str()); // what an earlier test wrote
    ASSERT_TRUE(plb::ReadDlvOptions());
    EXPECT_EQ(plb::PcPort(), 1111) << "the shipped file is read while the user has none";
    CEthernetProp d;
    d.listAdapters = [] { return std::vector<NetAdapter>{Adapter("eth0", 2, "10.0.0.1")}; };
    d.canAdminister = [] { return false; };
    d.m_radarAddress = ParseAddress("10.0.0.200");
    d.OnInitDialog();
    auto* radar = d.findChild<QLineEdit*>("1249");
    EXPECT_EQ(radar->displayText().toStdString(), "10.0.0.200");
    radar->clear();
    // The letter comes last, so the field must refuse it and still keep the whole address typed
    // before it.
    QTest::keyClicks(radar, "10.0.0.77x");
    EXPECT_EQ(radar->displayText().toStdString(), "10.0.0.77") << "a letter is refused";
    d.findChild<QSpinBox*>("1252")->setValue(1457);
    d.accept();
    EXPECT_EQ(ReadText(shipped), text);
    const std::string user = ReadText(UserIniPath("DlvOptions.ini"));
    EXPECT_NE(user.find("port pc = 1457\r\n"), std::string::npos) << user;
    EXPECT_NE(user.find("Ip radar = 10.0.0.77\r\n"), std::string::npos) << user;
    ASSERT_TRUE(plb::ReadDlvOptions());
    EXPECT_EQ(plb::PcPort(), 1457);
    // Both files go, or a later ReadDlvOptions would pick up this test's ports.
    std::remove(UserIniPath("DlvOptions.ini").c_str());
    std::remove(shipped.c_str());
}

TEST(EthernetProp, AnAddressBesideTheRadarGoesOnTheAdapterInANamespaceOfOurOwn) {
    // The body reports through its return value: 0 for success, otherwise 4 to 7 for the step that
    // failed, which the final check prints.
    const int rc = dlv::test::InNamespace([] {
        const int lo = int(::if_nametoindex("lo"));
        uint32_t added = 0;
        if (AddRadarSubnetAddress(lo, ParseAddress("10.0.0.200"), &added) != 0)
            return 4;
        if (added != ParseAddress("10.0.0.198"))
            return 5;
        bool seen = false;
        ifaddrs* list = nullptr;
        ::getifaddrs(&list);
        // The system's own address list is asked, so a success code alone is not enough. ifa_addr
        // may be null for an interface without an address, hence the test before it is read.
        for (ifaddrs* a = list; a; a = a->ifa_next)
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == added)
                seen = true;
        ::freeifaddrs(list);
        if (!seen)
            return 6;
        // The prefix length 24 stands for the mask 255.255.255.0.
        if (RemoveAdapterAddress(lo, added, 24) != 0)
            return 7;
        return 0;
    });
    // This comes before the check of rc: a machine that forbids namespaces skips the test and does
    // not fail it.
    if (rc == dlv::test::kNoNamespace)
        GTEST_SKIP() << "no network namespace may be made here";
    EXPECT_EQ(rc, 0) << "step that failed";
}
