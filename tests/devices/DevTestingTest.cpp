// The radar test dialog as the program opens it (Service, command 282),
// against the radar model on a pseudo-terminal: the lines of each check for
// what the model reports, its faults, stopping and closing during a check,
// and the saved log.
#include "CBProgressDlg.h"
#include "CDevTesting.h"
#include "Delvora32App.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "RadarLine.h"
#include "RadarTestCatalogue.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace dlv;
using namespace dlv::test;

namespace {

const char kComm[] = "Communication settings";
const std::string kUnderline(55, '_');

// 2024-03-05 10:20:30 and 2025-11-12 08:09:10 UTC as FILETIME.
constexpr int64_t kCreated = 133541076300000000LL;
constexpr int64_t kWritten = 134074085500000000LL;

struct PathAsker : IFileAsker {
    std::string path;
    std::vector<FileAsk> asked;
    std::string Ask(const FileAsk &a) override {
        asked.push_back(a);
        return path;
    }
};

class DevTesting : public ::testing::Test {
protected:
    void SetUp() override {
        CRadarDev::SetRequestSpacing(0);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        CRadarTestCatalogue::SetRateSeconds(2);
        WriteProfileInt(kComm, "SerialPortNumber", 1);
        WriteProfileString(kComm, "COM1Device", emu.SlavePath());
        model.channelCount = 3;
        model.unitId.unitKind = 1;
        model.unitId.memoryKind = 1;
        model.unitId.adcBits = 16;
        model.unitId.antennaSerial = 777;
        model.unitId.traceLength = 200;
        model.unitId.created = kCreated;
        model.unitId.written = kWritten;
        model.unitId.selfTest = 0x82; // tested; the ADC failed
        CDelvora32App::Options o;
        o.singleInstance = false;
        o.installMessageSink = false;
        ASSERT_TRUE(app.InitInstance({}, o));
    }
    void TearDown() override {
        SetFileAsker(nullptr);
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
        CRadarTestCatalogue::SetRateSeconds(20);
    }
    // Opens the dialog through its menu command and runs f in it; closes it after.
    void WithDialog(const std::function<void(CDevTesting *)> &f) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<CDevTesting *>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no radar test dialog";
                if (QWidget *w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            qobject_cast<QCheckBox *>(d->Control(1337))->setChecked(true); // "Детальные тесты"
            f(d);
            ran = true;
            d->reject();
        });
        app.MainFrame()->UpdateCommands();
        QAction *a = app.MainFrame()->Command(282);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        EXPECT_EQ(a->text().toStdString(), "Проверка георадара");
        a->trigger();
        EXPECT_TRUE(ran);
    }
    static QPushButton *Button(CDevTesting *d, int id) { return qobject_cast<QPushButton *>(d->Control(id)); }
    static void Flush() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    }
    // Presses a check's button and waits until the check has ended by itself.
    static bool RunCheck(CDevTesting *d, int id) {
        QTest::mouseClick(Button(d, id), Qt::LeftButton);
        const bool ended = QTest::qWaitFor([&] { return d->Running() == 0 && !d->WorkerAlive(); }, kHangMs);
        Flush();
        return ended;
    }
    static std::vector<std::string> Lines(CDevTesting *d, int from = 0) {
        std::vector<std::string> v;
        const QStringList l = d->Lines();
        for (int i = from; i < l.size(); ++i)
            v.push_back(l[i].toStdString());
        return v;
    }

    RadarEmulator emu; // outlives the port
    RadarModel model{emu};
    CDelvora32App app;
};

std::vector<std::string> ControlUnitListing(int channels) {
    return {"",
            "Параметры блока управления",
            "Серийный номер:                   12345",
            "Тип блока управления:         БУ-1 (многоканальный)",
            "Время создания BIOS:            2024.03.05\t10:20:30",
            "Время прошивки BIOS:           2025.11.12\t08:09:10",
            "Код прошитой версии BIOS:  CTRL012.4.7",
            "Длина трассы:        200",
            "Подключенных каналов: " + std::to_string(channels) + " ",
            kUnderline};
}

std::vector<std::string> CommandTests(int n) {
    return {"",
            "Тест команд антенного блока №" + std::to_string(n),
            kUnderline,
            "+Тест посылки полосового фильтра(2) ",
            "Длина фильтра: 64",
            "+Тест посылки параметров радара(4)  ",
            "+Тест посылки параметров приема(3)  ",
            "+Тест приема  данных команды(5)     ",
            "+Тест приема  данных команды(9)     ",
            "+Тест команды приема  данных(10)     ",
            "+Тест команды приема  данных(35)     ",
            kUnderline};
}

// The antenna table's name of the model's code 5.
std::string AntName() {
    CAntennaRecord r;
    GetDefaultAntenna(5, &r);
    return r.AntName;
}

std::vector<std::string> AntennaListing(int n) {
    char ident[32];
    std::snprintf(ident, sizeof ident, "ANT-%02d2.4.7", n);
    return {"",
            "Параметры антенного блока №" + std::to_string(n),
            kUnderline,
            "Тип антенного блока:             " + AntName(),
            "Серийный номер:                   777",
            "Тип устройства управления: УУ-01",
            "Серийный номер УУ:               12345",
            "Время создания BIOS:            2024.03.05\t10:20:30",
            "Время прошивки BIOS:           2025.11.12\t08:09:10",
            std::string("Код прошитой версии BIOS:  ") + ident,
            "Код АБ:                                     5",
            "Разрядность АЦП:                   16",
            "Инверсия фазы:      Disable",
            "Длина трассы:        200",
            "Длина фильтра: 64",
            "Проверка работы устройств:",
            "   ОЗУ   OK",
            "   АЦП   X",
            "   УАПП OK",
            kUnderline};
}

// Equal line lists; a difference is told by its first line.
void ExpectLines(const std::vector<std::string> &got, const std::vector<std::string> &want) {
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string g = i < got.size() ? got[i] : "<none>", w = i < want.size() ? want[i] : "<none>";
        if (g != w) {
            ADD_FAILURE() << "line " << i << ": got \"" << g << "\", want \"" << w << "\"";
            return;
        }
    }
}

template <class V> void Append(std::vector<std::string> &to, const V &v) { to.insert(to.end(), v.begin(), v.end()); }

} // namespace

// Control unit, antenna units and the versions of a radar with three
// channels: the lines of each check, the captions, and the saved log.
TEST_F(DevTesting, FullTestOfThreeChannelsGivesTheLinesOfWhatTheRadarReports) {
    WithDialog([&](CDevTesting *d) {
        ASSERT_TRUE(RunCheck(d, 1333));
        std::vector<std::string> want = {"", "Тест блока управления", kUnderline,
                                         "+Тест команды переключения канала(K11)   "};
        Append(want, ControlUnitListing(3));
        ExpectLines(Lines(d), want);
        EXPECT_EQ(Button(d, 1333)->text().toStdString(), "Тест БУ +");
        EXPECT_TRUE(Button(d, 1)->isEnabled()) << "OK is back";

        const int from = int(d->Lines().size());
        ASSERT_TRUE(RunCheck(d, 1269));
        want = {"", "Тест антенных блоков"};
        for (int n = 1; n <= 3; ++n) {
            Append(want, CommandTests(n));
            Append(want, AntennaListing(n));
        }
        ExpectLines(Lines(d, from), want);
        EXPECT_EQ(Button(d, 1269)->text().toStdString(), "Тест АБ +");
        EXPECT_EQ(model.Channel(), 1) << "back on channel 1";

        Messages().Clear();
        ASSERT_TRUE(RunCheck(d, 1567));
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(Messages().messages[0].caption, "Hardware versions");
        EXPECT_EQ(Messages().messages[0].text, "БУ-1 (многоканальный):  CTRL012.4.7\n\r" + AntName() +
                                                   ": ZIR2 ANT-012.4.7\n\r" + AntName() + ": ZIR2 ANT-022.4.7\n\r" +
                                                   AntName() + ": ZIR2 ANT-032.4.7");

        // The log is the list, UTF-16 little-endian, a CR LF after each line, no byte-order mark.
        PathAsker asker;
        asker.path = TestPath("DelvoraTest.log");
        SetFileAsker(&asker);
        QTest::mouseClick(Button(d, 1273), Qt::LeftButton);
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_EQ(asker.asked[0].proposal, "DelvoraTest.log");
        EXPECT_TRUE(asker.asked[0].save);
        std::u16string text;
        for (const QString &l : d->Lines())
            text += l.toStdU16String() + u"\r\n";
        std::string bytes;
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        EXPECT_EQ(ReadBytes(asker.path), bytes);
    });
}
