// The radar test dialog as the program opens it (Service, command 282),
// against the radar model on a pseudo-terminal: the lines of each check for
// what the model reports, its faults, stopping and closing during a check,
// and the saved log.
#include "DialogDriver.h"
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

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

using namespace dlv;
using namespace dlv::test;

namespace {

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
        PutModelOnCom1(emu);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        CRadarTestCatalogue::SetRateSeconds(2);
        model.channelCount = 3;
        model.namePerChannel = true;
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
        const dlv::test::WaitScope scope(dlv::test::OnNextModalOf<CDevTesting>([&](CDevTesting *d) {
            qobject_cast<QCheckBox *>(d->Control(1337))->setChecked(true); // "Детальные тесты"
            f(d);
            ran = true;
            d->reject();
        }));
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
    // Presses a check's button and waits until the check has ended by
    // itself, however long its line's time-outs take while it still asks
    // the radar or writes lines; false when it stands still for a hang's time.
    bool RunCheck(CDevTesting *d, int id) {
        QTest::mouseClick(Button(d, id), Qt::LeftButton);
        const auto progress = [&] { return long(emu.Received().size()) + d->Lines().size(); };
        long last = progress();
        bool ended = false;
        while (!(ended = QTest::qWaitFor([&] { return d->Running() == 0 && !d->WorkerAlive(); }, kHangMs))) {
            const long now = progress();
            if (now == last)
                break;
            last = now;
        }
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
        EXPECT_EQ(Messages().messages[0].caption, "Версии оборудования") << "titled as its button";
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

// "Тест" on a serial link: no network adapter is listed or judged, the
// antenna units are checked at once.
TEST_F(DevTesting, TestOnASerialLinkChecksTheUnitsWithoutTheAdapters) {
    WithDialog([&](CDevTesting *d) {
        qobject_cast<QCheckBox *>(d->Control(1337))->setChecked(false); // "Тест" is shown
        ASSERT_TRUE(Button(d, 1277)->isVisible());
        ASSERT_TRUE(RunCheck(d, 1277));
        const std::vector<std::string> lines = Lines(d);
        for (const std::string &l : lines) {
            EXPECT_EQ(l.find("Адаптер сконфигурирован"), std::string::npos) << l;
            EXPECT_EQ(l.find("Ethernet adapters list"), std::string::npos) << l;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Тест антенных блоков");
        EXPECT_EQ(Button(d, 1277)->text().toStdString(), "Тест +");
        EXPECT_EQ(Button(d, 1276)->text().toStdString(), "Тест адаптера") << "the adapter check did not run";
    });
}

// The three trace commands for 2 s each on a radar whose samples span
// -2345 .. 1234: every call answered, the real span, no failures.
TEST_F(DevTesting, RateMeasurementOfTheThreeTraceCommands) {
    model.samples = [](int, int, int i) { return int16_t(i % 2 ? 1234 : -2345); };
    WithDialog([&](CDevTesting *d) {
        qobject_cast<QCheckBox *>(d->Control(1336))->click(); // "Фильтр" off: raw samples
        ASSERT_TRUE(RunCheck(d, 1274));
        const auto lines = Lines(d);
        ASSERT_EQ(lines.size(), 17u) << (lines.empty() ? "" : lines.back());
        const std::vector<std::string> head = {"", "", "Тест скорости работы антенного блока ", "Фильтр 0"};
        ExpectLines({lines.begin(), lines.begin() + 4}, head);
        const std::regex rate(R"(^ *[0-9]+\.[0-9]{2} трасс/сек 0\.0000% ошибок, размах -2345\.0  1234\.0$)");
        for (int k = 0; k < 3; ++k) {
            const std::string title = "Тест скорости приема данных по команде " + std::to_string(k == 0 ? 9 : k == 1 ? 10 : 35);
            const std::size_t at = 4 + 4 * std::size_t(k);
            EXPECT_EQ(lines[at], "");
            EXPECT_EQ(lines[at + 1], title);
            EXPECT_TRUE(std::regex_match(lines[at + 2], rate)) << title << ": " << lines[at + 2];
            EXPECT_EQ(lines[at + 3], "+" + title);
        }
        EXPECT_EQ(lines.back(), kUnderline);
        EXPECT_EQ(Button(d, 1274)->text().toStdString(), "Скорость АБ +");
    });
}

// The version survey for what the control unit reports: at least one and at
// most nine antenna units.
TEST_F(DevTesting, VersionSurveyCoversTheReportedChannels) {
    const struct {
        int channels, units;
    } cases[] = {{3, 3}, {12, 9}, {0, 1}};
    WithDialog([&](CDevTesting *d) {
        for (const auto &c : cases) {
            model.channelCount = c.channels;
            Messages().Clear();
            ASSERT_TRUE(RunCheck(d, 1567));
            ASSERT_EQ(Messages().messages.size(), 1u) << c.channels;
            const QStringList parts = QString::fromStdString(Messages().messages[0].text).split("\n\r");
            ASSERT_EQ(parts.size(), c.units + 1) << c.channels;
            for (int u = 1; u <= c.units; ++u)
                EXPECT_TRUE(parts[u].endsWith(QString::asprintf("ANT-%02d2.4.7", u))) << parts[u].toStdString();
            EXPECT_EQ(model.Channel(), 1) << "back on channel 1";
        }
    });
}

// Faults of the antenna unit: the status lines and the message for each.
TEST_F(DevTesting, AntennaUnitFaultsGiveTheirStatusLines) {
    const struct {
        const char *name;
        std::function<void(RadarModel &)> fault;
        int slack;
        int silentReadMs; // a unit that never answers costs no line time-outs
        std::vector<std::string> status; // the first status lines, in order
        const char *message;
    } cases[] = {
        {"silence", [](RadarModel &m) { m.mute = true; }, 0, 1,
         {"1 Нет связи Ошибка выбора приемика", "2 Нет связи  Запрос ант.27", "3 Нет связи  Запрос ант.26"},
         "Antenn parameters not available"},
        {"bad checksum", [](RadarModel &m) { m.badChecksum27 = true; }, kAnswerSlackMs, 10,
         {"1 USB не читается  Запрос ант.27"}, "Some antenn parameters not available"},
        {"command 26 only", [](RadarModel &m) { m.only26 = true; }, 1000, 10, {"1 Нет связи  Запрос ант.27"},
         "Some antenn parameters not available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.mute = false;
        model.badChecksum27 = false;
        model.only26 = false;
        c.fault(model);
        CSerPort::SetAnswerSlack(c.slack);
        CSerPort::SetSilentReadMs(c.silentReadMs);
        Messages().Clear();
        WithDialog([&](CDevTesting *d) {
            ASSERT_TRUE(RunCheck(d, 1269));
            std::vector<std::string> status;
            for (const std::string &l : Lines(d))
                if (!l.empty() && l[0] >= '1' && l[0] <= '9')
                    status.push_back(l);
            ASSERT_GE(status.size(), c.status.size());
            ExpectLines({status.begin(), status.begin() + std::ptrdiff_t(c.status.size())}, c.status);
            EXPECT_TRUE(Messages().Contains(c.message));
            const auto lines = Lines(d);
            const bool partial = std::string(c.message).rfind("Some", 0) == 0;
            // A unit that answers command 26 only: its type and code, "None" for the rest.
            const auto has = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
            EXPECT_EQ(has("Код АБ:                                     5"), partial);
            EXPECT_TRUE(has("Серийный номер УУ:               None"));
            EXPECT_TRUE(has("Разрядность АЦП:                   None"));
            EXPECT_EQ(Button(d, 1269)->text().toStdString(), partial ? "Тест АБ +" : "Тест АБ -");
        });
    }
}

// Pressing the rate check's button during a 20 s measurement ends it at the
// next poll: the measurement's line, no further command.
TEST_F(DevTesting, StopDuringALongRateMeasurementEndsIt) {
    CRadarTestCatalogue::SetRateSeconds(20);
    WithDialog([&](CDevTesting *d) {
        QTest::mouseClick(Button(d, 1274), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return d->Lines().contains("Тест скорости приема данных по команде 9"); }, kHangMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.TracesSent() > 3; }, kHangMs)) << "measuring";
        QTest::mouseClick(Button(d, 1274), Qt::LeftButton);
        EXPECT_EQ(d->Running(), 0);
        EXPECT_FALSE(d->WorkerAlive()) << "joined by the stop";
        Flush();
        const auto lines = Lines(d);
        ASSERT_GE(lines.size(), 3u);
        // Its line, its title, and the closing underline.
        EXPECT_NE(lines[lines.size() - 3].find("трасс/сек"), std::string::npos) << lines[lines.size() - 3];
        EXPECT_EQ(lines[lines.size() - 2].substr(1), "Тест скорости приема данных по команде 9");
        EXPECT_EQ(lines.back(), kUnderline);
        EXPECT_FALSE(d->Lines().contains("Тест скорости приема данных по команде 10"));
        EXPECT_TRUE(Button(d, 1)->isEnabled());
        EXPECT_FALSE(Button(d, 1274)->isChecked());
    });
}

int Threads() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
        n += e.is_directory() ? 1 : 0;
    return n;
}

// Closing the dialog while a check waits for a silent unit joins its worker.
TEST_F(DevTesting, ClosingDuringACheckLeavesNoThread) {
    model.mute = true;
    // Qt starts threads of its own with the first windows: those are there before counting.
    WithDialog([](CDevTesting *) {});
    const int before = Threads();
    WithDialog([&](CDevTesting *d) {
        QTest::mouseClick(Button(d, 1269), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Lines().contains("Тест антенных блоков"); }, kHangMs));
        EXPECT_TRUE(d->WorkerAlive());
    });
    // A joined thread can stay listed in /proc for a moment after the join returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Threads() <= before; }, kHangMs)) << "a thread outlived the dialog";
}

// The additional commands of a second-generation unit without GPS or
// sensors: no antenna-unit read, the active-sensor and metal-detector tests.
TEST_F(DevTesting, AdditionalCommandsOfAUnitWithoutGpsOrSensors) {
    WithDialog([&](CDevTesting *d) {
        ASSERT_TRUE(RunCheck(d, 1271));
        ExpectLines(Lines(d), {"", "", "Тест дополнительных команд ", kUnderline,
                               "+Тест К38 Установка активного ДП ZIR-3  ", "+Тест К43 Прием данных металлодетектора  ",
                               kUnderline});
        EXPECT_EQ(Button(d, 1271)->text().toStdString(), "Доп. тест +");
        int reads27 = 0;
        for (const auto &r : emu.Requests())
            reads27 += r.command == 27 && r.device == 1;
        EXPECT_EQ(reads27, 0) << "no antenna-unit read for a second-generation unit";
    });
}
