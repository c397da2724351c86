// The USB link's throughput test in the program: Service 193 through its
// action, against the D2XX stand-in that loops every packet back.
#include "Delvora32App.h"
#include "HeldSpin.h"
#include "MainFrame.h"
#include "Paths.h"
#include "TestEnv.h"
#include "ServiceCommand.h"
#include "TestHIDDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

// Packet 0 of 16 bytes as the dump shows it: " %2X" per byte.
const QString kPacketZero = QStringLiteral("  0  0") + QStringLiteral("  1").repeated(14);

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(ProgramDir());
        std::filesystem::copy_file(FTD2XX_LOOP, JoinPath(ProgramDir(), "libFtd2xx.so"));
        ASSERT_TRUE(StartApp(app));
    }
    void Run(const std::function<void(CTestHIDDlg *)> &drive) {
        RunServiceCommand<CTestHIDDlg>(app, 193, [&](CTestHIDDlg *d) {
            d->m_now = [] { return int64_t(1000); }; // every test within one second
            drive(d);
        });
    }
    static QString TextOf(CTestHIDDlg *d, const char *id) { return d->findChild<QLineEdit *>(id)->text(); }
    static void Click(CTestHIDDlg *d, const char *id) { d->findChild<QPushButton *>(id)->click(); }
    CDelvora32App app;
};

} // namespace

TEST_F(UsbTest, WriteReadCountsAndChecksEveryPacket) {
    Run([](CTestHIDDlg *d) {
        EXPECT_EQ(d->windowTitle(), "Проверка FTD2xx");
        d->findChild<QCheckBox *>("1258")->setChecked(true);
        Click(d, "1230");
        EXPECT_EQ(TextOf(d, "1227"), "N=10 - 640 bytes");
        EXPECT_EQ(TextOf(d, "1228"), "N=10 - 640 bytes");
        EXPECT_EQ(TextOf(d, "1226"), "     1 сек, 1280.0 байт/сек") << "under a second is one";
        EXPECT_TRUE(TextOf(d, "1240").isEmpty());
        // A packet of 0 bytes makes the calls and counts nothing.
        d->findChild<QSpinBox *>("1229")->setValue(0);
        Click(d, "1225");
        EXPECT_EQ(TextOf(d, "1228"), "N=10 - 0 bytes");
    });
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages[0].text;
}

TEST_F(UsbTest, PacketsCountFromZeroAgainAfterReset) {
    Messages().answers = {MsgAnswer::Cancel, MsgAnswer::Cancel};
    Run([](CTestHIDDlg *d) {
        d->findChild<QCheckBox *>("1258")->setChecked(true);
        d->findChild<QSpinBox *>("1229")->setValue(16);
        d->findChild<QSpinBox *>("1231")->setValue(1);
        // Packet 0 waits in the loop; W/R writes packet 1 and reads packet 0 back.
        Click(d, "1225");
        Click(d, "1230");
        EXPECT_EQ(TextOf(d, "1240"), kPacketZero);
        Click(d, "1238");
        EXPECT_EQ(TextOf(d, "1226"), "Reset");
        EXPECT_EQ(TextOf(d, "1228"), "N=1 - 16 bytes");
        // The reset packet and packet 1 are read away; the next one is 0 again.
        d->findChild<QSpinBox *>("1231")->setValue(2);
        Click(d, "1224");
        d->findChild<QSpinBox *>("1231")->setValue(1);
        Click(d, "1225");
        Click(d, "1230");
        EXPECT_EQ(TextOf(d, "1240"), kPacketZero);
    });
    ASSERT_EQ(Messages().messages.size(), 2u);
    EXPECT_EQ(Messages().messages[0].text, "Read 16 byte\nError read number 0");
}

// The repeat count, held down: 1 a step, 10 after 2 s, 100 after 5 s.
TEST_F(UsbTest, TheHeldRepeatSpinStepsTenThenAHundred) {
    Run([](CTestHIDDlg *d) {
        auto *spin = d->findChild<CAccelSpinBox *>("1231");
        ASSERT_NE(spin, nullptr) << "the repeat count does not step by the time held";
        const std::vector<int> steps{1, 1, 1, 10, 10, 100, 100};
        const Held h = HeldSteps(spin, {1000, 1999, 2000, 4999, 5000, 6000}, steps);
        EXPECT_EQ(h.taken, h.expected);
        EXPECT_EQ(h.expected, steps);
    });
}

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
