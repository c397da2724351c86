// "Авто" of the radar test dialog in a network namespace the test makes
// itself: the dialog asks first; Yes puts an address of the radar's subnet
// on the adapter (read back through the adapter list), No leaves it as it was.
#include "CDevTesting.h"
#include "EthernetSetup.h"
#include "ModelOnCom1.h"
#include "NetNamespace.h"
#include "RadarModel.h"
#include "TransportLine.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace dlv;
using namespace dlv::test;

namespace {

// The dialog over the loopback adapter (127.0.0.1/8, outside the radar's
// 10.0.0.200): "Авто" pressed, the question answered; the adapter's first
// address afterwards, network byte order (0 when it cannot tell).
int PressAuto(MsgAnswer answer, uint32_t *after, std::string *question) {
    static int argc = 1;
    static char name[] = "devtesting_auto_tests";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RadarEmulator emu;
    WriteProfileInt("Communication settings", "SerialPortNumber", 1);
    WriteProfileString("Communication settings", "COM1Device", emu.SlavePath());
    WriteProfileInt("Communication settings", "AdapterAutoconfig", 0);
    Messages().answers = {answer};
    CDevTesting d;
    auto *autoBox = qobject_cast<QCheckBox *>(d.Control(1253));
    if (!autoBox->isEnabled())
        return 10;
    if (qobject_cast<QLineEdit *>(d.Control(1254))->text() != "127.0.0.1")
        return 11;
    QTest::mouseClick(autoBox, Qt::LeftButton);
    if (Messages().messages.empty())
        return 12;
    *question = Messages().messages[0].text;
    const auto list = ListAdapters();
    *after = list.empty() ? 0 : list[0].address;
    if (answer == MsgAnswer::Yes && !autoBox->isChecked())
        return 13;
    if (answer == MsgAnswer::No && autoBox->isChecked())
        return 14;
    return 0;
}

} // namespace

TEST(DevTestingAuto, AsksThenPutsTheRadarsSubnetOnTheAdapter) {
    const struct {
        MsgAnswer answer;
        const char *address;
    } cases[] = {{MsgAnswer::Yes, "10.0.0.198"}, {MsgAnswer::No, "127.0.0.1"}};
    for (const auto &c : cases) {
        const int rc = InNamespace([&] {
            uint32_t after = 0;
            std::string question;
            const int r = PressAuto(c.answer, &after, &question);
            if (r != 0)
                return r;
            // The question names the adapter and both addresses.
            if (question.find("«lo»") == std::string::npos || question.find("127.0.0.1") == std::string::npos ||
                question.find("10.0.0.200") == std::string::npos)
                return 20;
            return after == ParseAddress(c.address) ? 0 : 21;
        });
        if (rc == kNoNamespace)
            GTEST_SKIP() << "no network namespace may be made here";
        EXPECT_EQ(rc, 0) << "step that failed, answer " << int(c.answer);
    }
}

// "Тест" on the Ethernet link: the adapter check first; an adapter in the
// radar's subnet goes on to the antenna-unit check, one outside it only
// marks "Тест" with "-". (No radar answers here: the unit check's own
// verdict is not the point.)
TEST(DevTestingAuto, TestRunsTheAntennaCheckOnlyAfterAGoodAdapter) {
    const struct {
        bool inSubnet;
        const char *adapterCaption, *testCaption;
    } cases[] = {{true, "Тест адаптера +", nullptr}, {false, "Тест адаптера -", "Тест-"}};
    for (const auto &c : cases) {
        const int rc = InNamespace([&] {
            const int lo = int(::if_nametoindex("lo"));
            if (c.inSubnet && (AddAdapterAddress(lo, ParseAddress("10.0.0.5"), 24) != 0 ||
                               RemoveAdapterAddress(lo, ParseAddress("127.0.0.1"), 8) != 0))
                return 30;
            static int argc = 1;
            static char name[] = "devtesting_auto_tests";
            static char *argv[] = {name, nullptr};
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            InstallFerrylib(FERRYLIB);
            StoreTransportKind(6768);
            CDevTesting d;
            d.show();
            auto *test = qobject_cast<QPushButton *>(d.Control(1277));
            test->click();
            // Once the unit check has begun it is stopped: no radar answers here.
            if (!QTest::qWaitFor([&] { return d.Lines().contains("Тест антенных блоков") || d.Running() == 0; },
                                 60000))
                return 31;
            if (d.Running() != 0)
                test->click();
            if (!QTest::qWaitFor([&] { return d.Running() == 0 && !d.WorkerAlive(); }, 60000))
                return 31;
            for (int i = 0; i < 5; ++i)
                QCoreApplication::sendPostedEvents();
            if (qobject_cast<QPushButton *>(d.Control(1276))->text() != QString::fromUtf8(c.adapterCaption))
                return 32;
            if (c.testCaption && test->text() != QString::fromUtf8(c.testCaption))
                return 33;
            const bool antennaChecked = d.Lines().contains("Тест антенных блоков");
            if (antennaChecked != c.inSubnet)
                return 34;
            const bool verdict = d.Lines().contains(c.inSubnet ? "Адаптер сконфигурирован нормально"
                                                                 : "Адаптер сконфигурирован неправильно");
            return verdict ? 0 : 35;
        });
        if (rc == kNoNamespace)
            GTEST_SKIP() << "no network namespace may be made here";
        EXPECT_EQ(rc, 0) << "step that failed, adapter in the subnet: " << c.inSubnet;
    }
}
