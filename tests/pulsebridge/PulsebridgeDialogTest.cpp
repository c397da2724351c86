// The network dialog of mode 2, offscreen: what it shows, what it keeps.
#include "CPlbNetworkDlg.h"
#include "PlbNetwork.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "pulsebridge_dialog_tests";
    static char* argv[] = {name, nullptr};
    // Left alive at exit: Qt's own statics go first.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

uint32_t Addr(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

QString Field(CPlbNetworkDlg& d, const char* id) { return d.findChild<QLineEdit*>(id)->text(); }
void SetField(CPlbNetworkDlg& d, const char* id, const QString& v) { d.findChild<QLineEdit*>(id)->setText(v); }

std::string FileBytes(uint32_t pc, uint32_t radar) {
    uint32_t a[2] = {pc, radar};
    return std::string(reinterpret_cast<const char*>(a), sizeof a);
}

TEST(PulsebridgeNetworkDialog, ShowsTheStoredAddressesAndKeepsTheEditedOnes) {
    App();
    dlv::test::WriteBytes(plb::EthernetOptionsPath(), FileBytes(Addr("192.168.1.10"), Addr("192.168.1.77")));
    plb::SetPcPort(6767);
    CPlbNetworkDlg d;
    EXPECT_EQ(Field(d, "1002"), "192");
    EXPECT_EQ(Field(d, "1005"), "10");
    EXPECT_EQ(Field(d, "1009"), "77");
    EXPECT_EQ(Field(d, "1014"), "6767");

    SetField(d, "1003", "300");
    QTest::qWait(60);
    EXPECT_EQ(Field(d, "1003"), "255");

    QTest::mouseClick(d.findChild<QPushButton*>("generate"), Qt::LeftButton);
    EXPECT_EQ(Field(d, "1006"), "192");
    EXPECT_EQ(Field(d, "1007"), "255");
    EXPECT_EQ(Field(d, "1008"), "1");
    EXPECT_LE(Field(d, "1009").toInt(), 255);

    SetField(d, "1009", "900"); // clamped on OK even before the timer runs
    SetField(d, "1014", "1234");
    d.accept();
    EXPECT_EQ(dlv::test::ReadBytes(plb::EthernetOptionsPath()),
              FileBytes(Addr("192.255.1.10"), Addr("192.255.1.255")));
    EXPECT_EQ(plb::PcPort(), 1234);
}

TEST(PulsebridgeNetworkDialog, MissingFileShowsZerosAndCancelKeepsNothing) {
    App();
    CPlbNetworkDlg d;
    EXPECT_EQ(Field(d, "1002"), "0");
    EXPECT_EQ(Field(d, "1009"), "0");
    SetField(d, "1002", "10");
    d.reject();
    EXPECT_TRUE(dlv::test::ListDir(dlv::test::TestPath("program")).empty());
}

TEST(PulsebridgeNetworkDialog, ModeTwoStartsWithTheAddressesTheDialogTook) {
    App();
    // Nothing of this start may leave the machine.
    plb::SetSendHook([](const sockaddr_in&, const uint8_t*, int) { return true; });
    // Fills in and accepts the dialog once the start has it on screen.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CPlbNetworkDlg* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CPlbNetworkDlg*>(w); dlg && dlg->isVisible())
                d = dlg;
        if (!d)
            return;
        poll.stop();
        for (const char* id : {"1002", "1006"})
            d->findChild<QLineEdit*>(id)->setText("127");
        for (const char* id : {"1003", "1004", "1007", "1008"})
            d->findChild<QLineEdit*>(id)->setText("0");
        d->findChild<QLineEdit*>("1005")->setText("1");
        d->findChild<QLineEdit*>("1009")->setText("1");
        d->findChild<QLineEdit*>("1014")->setText("0");
        d->accept();
    });
    poll.start(10);
    PLBRInit(2, nullptr);
    const sockaddr_in bound = plb::BoundAddress();
    EXPECT_EQ(bound.sin_addr.s_addr, Addr("127.0.0.1"));
    EXPECT_EQ(ntohs(bound.sin_port), 1457);
    DlvUnInit();
    plb::SetSendHook(nullptr);
}

} // namespace
