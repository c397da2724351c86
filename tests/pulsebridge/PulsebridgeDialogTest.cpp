// The network dialog of mode 2, offscreen: what it shows, what it keeps.
#include "CPlbNetworkDlg.h"
#include "CPlbRecordDlg.h"
#include "DelvoraFile.h"
#include "PlbLink.h"
#include "PlbNetwork.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Drives the network dialog and the recording dialog as offscreen widgets and checks both what
// they show and what reaches the options file, the PC port and the link. Fields and buttons are
// found by object name, so those names are part of what is tested. The tests that start mode 2 arm
// a timer before PLBRInit, because the network dialog comes up inside that call and has to be
// answered from its event loop. They also install a send hook that claims each datagram, and stop
// the link before taking the hook away.
QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static, like the object itself.
    static int argc = 1;
    static char name[] = "pulsebridge_dialog_tests";
    static char* argv[] = {name, nullptr};
    // Left alive at exit: Qt's own statics go first.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Gives the address in network byte order, as s_addr holds it, so it compares directly with a
// bound address. Text that does not parse leaves 0.
uint32_t Addr(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// The id must name an existing line edit: findChild returns null for an unknown name and the
// result is used at once.
QString Field(CPlbNetworkDlg& d, const char* id) { return d.findChild<QLineEdit*>(id)->text(); }
void SetField(CPlbNetworkDlg& d, const char* id, const QString& v) { d.findChild<QLineEdit*>(id)->setText(v); }

std::string FileBytes(uint32_t pc, uint32_t radar) {
    uint32_t a[2] = {pc, radar};
    return std::string(reinterpret_cast<const char*>(a), sizeof a);
}

TEST(PulsebridgeNetworkDialog, ShowsTheStoredAddressesAndKeepsTheEditedOnes) {
    App();
    // The file and the port are set before the dialog is built, since its fields are read right
    // after construction.
    dlv::test::WriteBytes(plb::EthernetOptionsPath(), FileBytes(Addr("192.168.1.10"), Addr("192.168.1.77")));
    plb::SetPcPort(6767);
    CPlbNetworkDlg d;
    EXPECT_EQ(Field(d, "1002"), "192");
    EXPECT_EQ(Field(d, "1005"), "10");
    EXPECT_EQ(Field(d, "1009"), "77");
    EXPECT_EQ(Field(d, "1014"), "6767");

    SetField(d, "1003", "300");
    // Clamped on the dialog's timer.
    QTest::qWaitFor([&] { return Field(d, "1003") == "255"; }, 60000);
    EXPECT_EQ(Field(d, "1003"), "255");

    QTest::mouseClick(d.findChild<QPushButton*>("generate"), Qt::LeftButton);
    // The first three octets follow the PC address as just edited, 192.255.1, not the stored
    // 192.168.1. The last octet is only checked against its upper bound, as the test does not fix
    // its value.
    EXPECT_EQ(Field(d, "1006"), "192");
    EXPECT_EQ(Field(d, "1007"), "255");
    EXPECT_EQ(Field(d, "1008"), "1");
    EXPECT_LE(Field(d, "1009").toInt(), 255);

    SetField(d, "1009", "900"); // clamped on OK even before the timer runs
    SetField(d, "1014", "1234");
    d.accept();
    // The PC address carries the 255 that 300 was clamped to, and the radar's 900 ends as 255 as
    // well.
    EXPECT_EQ(dlv::test::ReadBytes(plb::EthernetOptionsPath()),
              FileBytes(Addr("192.255.1.10"), Addr("192.255.1.255")));
    EXPECT_EQ(plb::PcPort(), 1234);
}

// No options file is written beforehand, so the zeros come from a missing file and not from stored
// ones.
TEST(PulsebridgeNetworkDialog, MissingFileShowsZerosAndCancelKeepsNothing) {
    App();
    CPlbNetworkDlg d;
    EXPECT_EQ(Field(d, "1002"), "0");
    EXPECT_EQ(Field(d, "1009"), "0");
    SetField(d, "1002", "10");
    d.reject();
    // An empty folder shows that neither building the dialog nor rejecting it created a file.
    EXPECT_TRUE(dlv::test::ListDir(dlv::test::TestPath("program")).empty());
}

// Fills in 127.0.0.1 and accepts the network dialog once a start has it on screen.
void AnswerNetworkDialog(QTimer& poll) {
    // The slot holds poll by reference. That is sound because the connection ends when the timer,
    // its sender, is destroyed.
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        CPlbNetworkDlg* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CPlbNetworkDlg*>(w); dlg && dlg->isVisible())
                d = dlg;
        // With no dialog on screen yet, the timer keeps running and looks again 10 ms later.
        if (!d)
            return;
        // Stopped before the fields are filled in, so that no later tick answers a second dialog.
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
}

TEST(PulsebridgeNetworkDialog, ModeTwoStartsWithTheAddressesTheDialogTook) {
    App();
    // Nothing of this start may leave the machine.
    plb::SetSendHook([](const sockaddr_in&, const uint8_t*, int) { return true; });
    QTimer poll;
    AnswerNetworkDialog(poll);
    PLBRInit(2, nullptr);
    const sockaddr_in bound = plb::BoundAddress();
    EXPECT_EQ(bound.sin_addr.s_addr, Addr("127.0.0.1"));
    // The port was entered as 0, yet the socket is expected on 1457.
    EXPECT_EQ(ntohs(bound.sin_port), 1457);
    // The link stops while the hook is still in place, so a datagram sent during the stop is held
    // back too.
    DlvUnInit();
    plb::SetSendHook(nullptr);
}

} // namespace

// The options dialog of the recording modes: made by PLBRInit, shown by
// PLBROptionsDlg, with the link's counters and its buttons.
TEST(PulsebridgeRecordDialog, ShowsTheRecordingAndItsButtonsAct) {
    App();
    const std::string name = dlv::test::TestPath("site.gpr");
    plb::SetSendHook([](const sockaddr_in&, const uint8_t*, int) { return true; });
    QTimer poll;
    AnswerNetworkDialog(poll);
    PLBRInit(2, const_cast<char*>(name.c_str()));
    CPlbRecordDlg* dlg = CPlbRecordDlg::Instance();
    ASSERT_NE(dlg, nullptr);
    PLBROptionsDlg();
    EXPECT_TRUE(dlg->isVisible());
    dlg->Refresh();
    // The extension is cut off and the numbering put before it: "site.gpr" is recorded as
    // "site0000_0000.gpr".
    EXPECT_EQ(dlg->Field(1007)->text().toStdString(),
              "Записываемый файл: " + dlv::test::TestPath("site") + "0000_0000.gpr");
    EXPECT_EQ(dlg->Field(1011)->text(), "Ошибок СRС: 0");
    EXPECT_EQ(dlg->Field(1017)->text(), "1: 0");

    // "Применить" takes the three fields; "OK" too and hides the dialog.
    dlg->findChild<QLineEdit*>("1002")->setText("250");
    dlg->findChild<QLineEdit*>("1004")->setText("7");
    QTest::mouseClick(dlg->findChild<QPushButton*>("apply"), Qt::LeftButton);
    EXPECT_EQ(plb::Link()->maxTracesPerFile, 250);
    EXPECT_EQ(plb::Link()->sampleSizeMm, 7);
    QTest::mouseClick(dlg->findChild<QPushButton*>("3"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());

    // "Сохранение" closes the file and starts a recording where the operator says.
    const std::string other = dlv::test::TestPath("other.gpr");
    // Replaces the question for a path, so the click below gets its answer at once and nobody has
    // to operate a file dialog.
    dlg->askPath = [&] { return QString::fromStdString(other); };
    QTest::mouseClick(dlg->findChild<QPushButton*>("1001"), Qt::LeftButton);
    EXPECT_EQ(plb::DelvoraFile::Instance().CurrentPath(), dlv::test::TestPath("other") + "0000_0000.gpr");
    EXPECT_EQ(::access((dlv::test::TestPath("site") + "0000_0000.gpr").c_str(), F_OK), 0)
        << "the first file was closed under its own name";
    DlvUnInit();
    plb::SetSendHook(nullptr);
    // The dialog outlives the link, so a refresh has to cope with there being none and show the
    // idle text.
    dlg->Refresh();
    EXPECT_EQ(dlg->Field(1006)->text(), "Не активно");
}
