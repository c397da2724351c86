// A recording against the fake radar with faults it provokes itself: lost
// traces, wrong checksums and datagrams cut short. The options dialog's
// readouts and the link log must tell exactly what the radar did.
#include "CPlbRecordDlg.h"
#include "DelvoraFile.h"
#include "LoopbackLink.h"
#include "PlbLink.h"
#include "PlbLogFile.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

using namespace std::chrono_literals;

namespace {

QApplication& StatsApp() {
    if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *a;
    static int argc = 1;
    static char name[] = "pulsebridge_stats_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

TEST(PulsebridgeStatistics, TheDialogAndTheLogTellWhatTheRadarProvoked) {
    StatsApp();
    plb::ResetChannelRecords();
    plbtest::FakeRadar radar;
    plbtest::RouteLinkTo(radar);
    const std::string logs = dlv::test::TestPath("logs");
    ASSERT_EQ(SetFolderForLogFile(const_cast<char*>(logs.c_str())), 0);
    const std::string logPath = plb::LogFile().Path();

    // 2600 traces: two lost (1199, 2399), five with a wrong checksum, three cut short.
    constexpr int kTraces = 2600;
    radar.dropEvery = 1200;
    radar.badCrcEvery = 500;
    radar.badLengthEvery = 700;
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    const int64_t before = rec.TracesWritten();
    radar.taken = [&rec, before] { return rec.TracesWritten() - before; };
    radar.window = 64;
    radar.streamBudget = kTraces;
    const std::string name = dlv::test::TestPath("faults.gpr");
    PLBRInit(12, const_cast<char*>(name.c_str()));
    CPlbRecordDlg* dlg = CPlbRecordDlg::Instance();
    ASSERT_NE(dlg, nullptr);
    PLBROptionsDlg();
    // The fields show the link's values: no options file, so 45000 traces and 1 mm.
    EXPECT_EQ(dlg->findChild<QLineEdit*>("1002")->text(), "45000");
    EXPECT_EQ(dlg->findChild<QLineEdit*>("1004")->text(), "1");
    EXPECT_EQ(dlg->findChild<QLineEdit*>("1003")->text(), "0");

    const plbtest::FakeRadar::Faults expected{2, 2, 5, 3, kTraces - 2};
    const int64_t kept = expected.sent - expected.badCrc - expected.badLength;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((radar.Streamed() < uint32_t(kTraces) || rec.TracesWritten() - before < kept) &&
           std::chrono::steady_clock::now() < end)
        QTest::qWait(10);
    const plbtest::FakeRadar::Faults f = radar.Provoked();
    // The dialog shows the counts on its own timer.
    QTest::qWaitFor([&] { return dlg->Field(1008)->text() == QString("Трасс принято: %1").arg(f.sent); }, 60000);
    ASSERT_EQ(f.dropped, expected.dropped);
    ASSERT_EQ(f.gapsReported, expected.gapsReported);
    ASSERT_EQ(f.badCrc, expected.badCrc);
    ASSERT_EQ(f.badLength, expected.badLength);
    ASSERT_EQ(f.sent, expected.sent);
    EXPECT_EQ(rec.TracesWritten() - before, kept) << "only whole, checked traces are kept";

    EXPECT_EQ(dlg->Field(1008)->text(), QString("Трасс принято: %1").arg(f.sent));
    EXPECT_EQ(dlg->Field(1011)->text(), QString("Ошибок СRС: %1").arg(f.badCrc));
    EXPECT_EQ(dlg->Field(1024)->text(), QString("Всего ошибок с пропусками: %1").arg(f.gapsReported));
    // The channel of the traces shows "fewer than ten lost", the others nothing.
    int channel = 0;
    for (int c = 1; c <= 6; ++c) {
        const QString t = dlg->Field(1016 + c)->text();
        if (t == QString("%1: < 10").arg(c)) {
            EXPECT_EQ(channel, 0) << "one channel";
            channel = c;
        } else {
            EXPECT_EQ(t, QString("%1: 0").arg(c));
        }
    }
    ASSERT_NE(channel, 0);
    auto* list = dlg->findChild<QListWidget*>("1023");
    ASSERT_EQ(list->count(), f.gapsReported) << "the gaps lie more than 1000 traces apart";
    for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(list->item(i)->text().startsWith(QString("Ошибка,канал:%1, код:1, время:").arg(channel)))
            << list->item(i)->text().toStdString();
    DlvUnInit();

    // The dialog outlives the link; the next link's values replace the old ones.
    {
        std::ofstream o(plb::PlbOptionsPath(), std::ios::binary);
        o << "Максимальное колличество трасс=300\r\n";
    }
    PLBRInit(12, nullptr);
    EXPECT_EQ(CPlbRecordDlg::Instance(), dlg);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("1002")->text(), "300");
    DlvUnInit();
    plb::SetSendHook(nullptr);

    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(Occurrences(log, ": Ошибка данных: прочитанная и заявленная длины пакета не совпадают\n"), f.badLength) << log;
    EXPECT_EQ(Occurrences(log, ": Ошибка данных: Ошибка контрольной суммы пакета\n"), f.badCrc) << log;
    EXPECT_GE(Occurrences(log, ": Связь установлена\n"), 1) << "the link's own lines are there too";
}
