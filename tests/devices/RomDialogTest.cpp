// The antenna parameters dialog as the program opens it (command 32773 of
// a profile) and the unit memory dialogs it reaches, against the radar
// model on a pseudo-terminal that keeps each unit's memory.
#include "AntPar.h"
#include "HeldSpin.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "FlushROMDlg.h"
#include "MainFrame.h"
#include "MetrologyParameters.h"
#include "Paths.h"
#include "RadarLine.h"
#include "RecordMUROM.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TransportLine.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace dlv;
using namespace dlv::test;

namespace {

// Stands in for the file dialog: any request is answered with path, so a test sets path before it
// clicks a button that asks for a file.
struct PathAsker : IFileAsker {
    std::string path;
    std::string Ask(const FileAsk &) override { return path; }
};

// Replaces the whole file. The stream is a temporary, so the text is on disk by the end of the
// statement, before a dialog can read it.
void WriteMaster(const std::string &text) {
    std::ofstream(JoinPath(ProgramDir(), "Master.ini"), std::ios::binary) << text;
}

// The pattern does not repeat within 256 bytes, so a block stored at the wrong offset shows up:
// byte 0 is 1, while byte 128 is 641 cut to 8 bits, that is 129.
std::vector<uint8_t> Image(int size) {
    std::vector<uint8_t> v(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        v[std::size_t(i)] = uint8_t(i * 5 + 1);
    return v;
}

std::string SaveImage(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = TestPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return path;
}

// Runs f once a modal dialog of kind D is up and ready; f may open further dialogs.
template <class D>
void WhenUp(std::function<void(D *)> f, std::function<bool(D *)> ready = {}) {
    // A modal dialog blocks whoever opens it, so the work is done from a timer that keeps firing
    // in the dialog's own event loop. WhenUp must therefore be called before the click or trigger
    // that opens the dialog. The timer is on the heap because it outlives this function.
    auto *t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, f, ready] {
        auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
        // Returning here leaves the timer running, so the look is repeated 5 ms later until the
        // active dialog is a visible D and ready, if given, agrees.
        if (!d || !d->isVisible() || (ready && !ready(d)))
            return;
        // Stopped before f runs: f may open another dialog, whose event loop would let a running
        // timer fire again and call f a second time. Deletion is put off because this code is
        // still inside the timer's signal.
        t->stop();
        t->deleteLater();
        f(d);
    });
    t->start();
}

template <class W>
W *Child(QWidget *d, int id) {
    // Controls carry their numeric id as object name. A wrong id, or a widget of another class
    // than W, is reported as a failure and comes back as null, which Field and most callers use
    // without a further check.
    W *w = d->findChild<W *>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

QString Field(QWidget *d, int id) { return Child<QLineEdit>(d, id)->text(); }

// Keeps the order of the log, so a test can compare the sequence of commands and not just which
// ones came. Commands without a block offset appear with -1.
std::vector<std::pair<int, int>> Commands(const UnitMemory &m, uint8_t device) {
    std::vector<std::pair<int, int>> r;
    for (auto &e : m.Log())
        if (e.device == device)
            r.emplace_back(e.command, e.offset);
    return r;
}

class RomDialogs : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body. The serial line, the
    // model's identification and Master.ini are prepared before the application starts, so they
    // are in place when a dialog first asks for them.
    void SetUp() override {
        if (!emu.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        PutModelOnCom1(emu);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        WriteMaster("[Service]\r\nRomRecording=Enable\r\n");
        model.unitId.antennaSerial = 555;
        model.unitId.memoryKind = 1;
        model.unitId.adcBits = 14;
        ASSERT_TRUE(app.InitInstance({}, Options()));
        SetFileAsker(&asker); // in place of the program's file dialog
        // The antenna parameters command belongs to an open profile, so a small one is made, saved
        // and opened as a document.
        CF4Profile p;
        ASSERT_TRUE(MakeDemoProfile(p, 40, 128));
        ASSERT_TRUE(p.SaveFile(TestPath("p.gpr2")));
        ASSERT_NE(app.OpenDocumentFile(TestPath("p.gpr2")), nullptr);
        QApplication::processEvents();
    }
    // All of these are static settings that outlast the test. The file asker is a member of this
    // fixture, and the service hooks may refer to a test's local variables, so neither may stay
    // registered after it.
    void TearDown() override {
        SetFileAsker(nullptr);
        CAntPar::s_services = {};
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    // The application must not install its own message sink: the tests read the boxes from
    // Messages() and queue the answers there.
    static CDelvora32App::Options Options() {
        CDelvora32App::Options o;
        o.singleInstance = false;
        o.installMessageSink = false;
        return o;
    }
    // "Параметры антенн" through its action; f runs in the dialog, which is then accepted.
    void RunAntennaParams(const std::function<void(CAntPar *)> &f) {
        // The trigger below returns when the dialog has closed, so the lambda may refer to ran and
        // f on this stack. A fatal assertion inside f returns from f alone, and the dialog is
        // still accepted.
        bool ran = false;
        WhenUp<CAntPar>([&](CAntPar *d) {
            f(d);
            ran = true;
            d->accept();
        });
        // Brings the command's enabled state up to date first. Triggering a disabled action does
        // nothing, and the lambda would then never run, which the check of ran would also report.
        app.MainFrame()->UpdateCommands();
        QAction *a = app.MainFrame()->Command(32773);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        EXPECT_TRUE(ran);
    }

    // The order of these members matters: model takes emu by reference, and since destruction runs
    // backwards, app goes first, while the asker, the model and the line it may use still exist.
    RadarEmulator emu;
    RadarModel model{emu};
    PathAsker asker;
    CDelvora32App app;
};

TEST_F(RomDialogs, ImageAndParametersWrittenReadBackAndShownForBothMemoryKinds) {
    const auto image = Image(200);
    asker.path = SaveImage("code.bin", image);
    struct KindCase {
        int romType, blockCommand, paramCommand;
    };
    // The ROM type chosen in the dialog decides the commands: type 0 writes code blocks with 24
    // and parameters with 34, type 1 uses 22 and 32.
    const KindCase cases[] = {{0, 24, 34}, {1, 22, 32}};
    RunAntennaParams([&](CAntPar *ant) {
        // The unit's code (5) chose the model; the operator picks code 7.
        EXPECT_EQ(ant->CurrentIndex(), 5);
        auto *combo = Child<QComboBox>(ant, 1044);
        // The model is found by the code stored with the entry, not by its row, so the test does
        // not depend on the order of the list.
        combo->setCurrentIndex(combo->findData(7));
        EXPECT_EQ(Child<QSpinBox>(ant, 1045)->value(), 7);
        ASSERT_TRUE(Child<QPushButton>(ant, 1178)->isEnabled());
        WhenUp<CFlushROMDlg>([&](CFlushROMDlg *d) {
            EXPECT_EQ(d->LastRead(), 2);
            EXPECT_EQ(Field(d, 1028), "555");
            EXPECT_EQ(Field(d, 1023), "Atmel");
            EXPECT_EQ(Field(d, 1170), "7") << "the model picked is the new code";
            EXPECT_EQ(Field(d, 1032), "ANT-052.4.7");
            EXPECT_FALSE(Child<QLineEdit>(d, 1172)->isEnabled()) << "no factory mode";
            // "Метрология" opens the metrology parameters with the type choice locked;
            // Cancel there leaves the block as it was.
            ASSERT_TRUE(Child<QPushButton>(d, 1268)->isEnabled());
            // A copy, while Metrology() gives the live block, so the comparison after Cancel sees
            // any byte that the metrology dialog changed.
            const auto before = CFlushROMDlg::Metrology();
            WhenUp<CMetrologyParameters>([&](CMetrologyParameters *m) {
                EXPECT_FALSE(m->Control(1259)->isEnabled());
                EXPECT_FALSE(m->Control(1260)->isEnabled());
                m->reject();
            });
            QTest::mouseClick(Child<QPushButton>(d, 1268), Qt::LeftButton);
            EXPECT_EQ(std::memcmp(&before, &CFlushROMDlg::Metrology(), sizeof before), 0);
            auto *write = Child<QPushButton>(d, 1178);
            // Writing stays disabled until an image has been loaded, which the click on 1177 does
            // with the path given by the asker.
            EXPECT_FALSE(write->isEnabled());
            QTest::mouseClick(Child<QPushButton>(d, 1177), Qt::LeftButton);
            ASSERT_TRUE(write->isEnabled());
            EXPECT_EQ(d->ImageSize(), 200);
            for (const KindCase &c : cases) {
                SCOPED_TRACE(testing::Message() << "ROM type " << c.romType);
                // The log is emptied in each pass, so the command list compared below holds this
                // ROM type's commands and none of the previous pass.
                model.memory.ClearLog();
                // Two parameters changed as typed.
                auto *sweep = Child<QLineEdit>(d, 1035);
                // Selecting all makes the typed digits replace the old value. Real key events are
                // used so that the field sees the change as an operator's edit; the two passes
                // type 60 and 61, so the second cannot pass on what the first left.
                sweep->selectAll();
                QTest::keyClicks(sweep, QString::number(60 + c.romType));
                auto *coarse = Child<QLineEdit>(d, 1037);
                coarse->selectAll();
                QTest::keyClicks(coarse, "9");
                auto *length = Child<QLineEdit>(d, 1044);
                length->selectAll();
                QTest::keyClicks(length, "512");
                Child<QComboBox>(d, 1165)->setCurrentIndex(c.romType);
                // The warning is answered while the click is still being handled, so the answer
                // has to be queued beforehand.
                Messages().answers = {MsgAnswer::Yes};
                QTest::mouseClick(write, Qt::LeftButton);
                ASSERT_EQ(Messages().messages.size(), 2u) << "the warning, then the result";
                EXPECT_EQ(Messages().messages[0].text.rfind("Предупреждение: неправильное", 0), 0u);
                EXPECT_EQ(Messages().messages[1].text.rfind("Код записан в ПЗУ антенного блока", 0), 0u)
                    << Messages().messages[1].text;
                Messages().Clear();

                const auto unit = model.memory.At(1, 1);
                EXPECT_TRUE(std::equal(image.begin(), image.end(), unit.code.begin()));
                // The 200 bytes travel as two blocks of 128, which fill 256 bytes; the 56 bytes
                // after the image must arrive as zeros.
                EXPECT_TRUE(
                    std::all_of(unit.code.begin() + 200, unit.code.begin() + 256, [](uint8_t b) { return b == 0; }));
                ASSERT_EQ(unit.params.size(), 130u);
                EXPECT_EQ(unit.params[0], 7);
                EXPECT_EQ(unit.params[43], 60 + c.romType);
                EXPECT_EQ(unit.params[45], 9);
                // The length is stored low byte first: 512 is 0 in byte 54 and 2 in byte 55, and 0
                // | 2 << 8 gives 512 again.
                EXPECT_EQ(unit.params[54] | unit.params[55] << 8, 512);
                // The order counts: command 21 first, then the code blocks at offsets 0 and 128,
                // then the parameters, and last the same two blocks read back with 23 for the
                // check. The reading command is the same for both ROM types.
                const std::vector<std::pair<int, int>> written = {
                    {21, -1}, {c.blockCommand, 0}, {c.blockCommand, 128}, {c.paramCommand, -1}, {23, 0}, {23, 128}};
                const auto log = Commands(model.memory, 1);
                EXPECT_EQ(log, written);
                // The unit read again shows what it holds now.
                EXPECT_EQ(Field(d, 1033), QString::number(60 + c.romType));
                EXPECT_EQ(Field(d, 1036), "9");
                EXPECT_EQ(Field(d, 1169), "7");
                EXPECT_EQ(Field(d, 1023), c.romType == 0 ? "AMD" : "Atmel");
                EXPECT_EQ(Field(d, 1513), "512");
                EXPECT_EQ(Field(d, 1173), Field(d, 1174)) << "the image's time became the BIOS time";
                // Each step's window at the positions of its step, closed before the next.
                const std::vector<std::string> shown = {
                    "Запись ПЗУ георадара 0..5", "pos 1", "pos 2", "pos 3", "pos 5", "close",
                    "Запись ПЗУ георадара 0..3", "pos 2", "pos 3", "close",
                    "Проверка записи ПЗУ 0..3", "pos 1", "pos 2", "pos 3", "close"};
                // The recorder keeps the steps of earlier passes, so only the end of its list is
                // compared: the last 15 entries belong to this writing.
                auto all = d->Progress().Shown();
                ASSERT_GE(all.size(), shown.size());
                EXPECT_EQ(std::vector<std::string>(all.end() - long(shown.size()), all.end()), shown);
                EXPECT_EQ(d->Progress().Window(), nullptr) << "closed";
            }
            d->accept();
        });
        QTest::mouseClick(Child<QPushButton>(ant, 1178), Qt::LeftButton);
    });
    // The path of the image is kept in the settings after the writing.
    EXPECT_EQ(GetProfileString("VedIzevo Init", "NameFileBIOS", ""), asker.path);
}

TEST_F(RomDialogs, ParametersAloneKeepTheUnitsCodeTimeAndNoWritesNothing) {
    // Set before the dialog opens, because the dialog takes the creation time from the unit's
    // identification and must put that same time back into the parameter block.
    model.unitId.created = 133541076300000000LL;
    RunAntennaParams([&](CAntPar *ant) {
        WhenUp<CFlushROMDlg>([&](CFlushROMDlg *d) {
            model.memory.ClearLog();
            // The same button is pressed twice: No must send nothing at all, not even a preparing
            // command, and Yes then sends the block.
            Messages().answers = {MsgAnswer::No};
            QTest::mouseClick(Child<QPushButton>(d, 1182), Qt::LeftButton);
            EXPECT_TRUE(model.memory.Log().empty());
            Messages().answers = {MsgAnswer::Yes};
            QTest::mouseClick(Child<QPushButton>(d, 1182), Qt::LeftButton);
            // A single command 32 and nothing else: no 21, no code blocks and no reading back, so
            // the code in the unit is left alone.
            EXPECT_EQ(Commands(model.memory, 1), (std::vector<std::pair<int, int>>{{32, -1}}));
            const auto p = model.memory.At(1, 1).params;
            ASSERT_EQ(p.size(), 130u);
            uint64_t created = 0;
            // The time takes bytes 15 to 22, low byte first. Going from byte 22 down to 15 and
            // shifting by 8 each time puts byte 22 at the top of the 64 bits.
            for (int i = 7; i >= 0; --i)
                created = created << 8 | p[std::size_t(15 + i)];
            EXPECT_EQ(created, 133541076300000000ULL);
            d->reject();
        });
        QTest::mouseClick(Child<QPushButton>(ant, 1178), Qt::LeftButton);
    });
}

// The operator hears what a parameter write did: a box and a line in the
// profile's event log when the unit took the block; a refusal has its own
// reason in a box and the event log says it was not written.
TEST_F(RomDialogs, AParameterWriteSaysItsResultInABoxAndTheEventLog) {
    struct Case {
        bool refuse;
        // The start of the text looked for in the event log line. The result box begins with it
        // only when the unit took the block; a refusal's box begins with its own error text.
        const char *said;
    } cases[] = {{false, "Параметры записаны в ПЗУ антенного блока"},
                 {true, "Параметры в ПЗУ антенного блока"}};
    CDelvora32Doc *doc = app.ActiveDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->m_pEventDlg, nullptr);
    RunAntennaParams([&](CAntPar *ant) {
        WhenUp<CFlushROMDlg>([&](CFlushROMDlg *d) {
            // A failed check ends the case; the dialog still closes.
            const auto check = [&](const Case &c) {
                SCOPED_TRACE(c.refuse ? "refused" : "taken");
                // A fresh set of faults for each case, so that nothing but refuseParams differs
                // between them.
                UnitMemory::Faults f;
                f.refuseParams = c.refuse;
                model.memory.SetFaults(f);
                // Counted before the click, since the log grows from case to case; one write must
                // add exactly one line, whether it succeeds or not.
                const size_t lines = doc->m_pEventDlg->Lines().size();
                auto *coarse = Child<QLineEdit>(d, 1037);
                coarse->selectAll();
                QTest::keyClicks(coarse, "9");
                Messages().Clear();
                Messages().answers = {MsgAnswer::Yes};
                QTest::mouseClick(Child<QPushButton>(d, 1182), Qt::LeftButton);
                const auto &shown = Messages().messages;
                // The first box is the question answered with Yes, so the result is taken from the
                // last one.
                ASSERT_GE(shown.size(), 2u);
                // Compares two yes/no values: the box must begin with the success text when the
                // block was taken, and must not when it was refused.
                EXPECT_EQ(shown.back().text.rfind(c.said, 0) == 0, !c.refuse) << shown.back().text;
                if (c.refuse)
                    EXPECT_EQ(shown.back().text.rfind("Ошибка записи параметров АБ", 0), 0u) << shown.back().text;
                else
                    EXPECT_EQ(shown.back().icon, MsgIcon::Information);
                ASSERT_EQ(doc->m_pEventDlg->Lines().size(), lines + 1);
                const std::string &line = doc->m_pEventDlg->Lines().back().text;
                EXPECT_NE(line.find(c.said), std::string::npos) << line;
                EXPECT_EQ(line.find("не записаны") != std::string::npos, c.refuse) << line;
                if (!c.refuse)
                    EXPECT_EQ(model.memory.At(1, 1).params.at(45), 9) << "the coarse shift the unit holds";
            };
            for (const Case &c : cases)
                check(c);
            d->reject();
        });
        QTest::mouseClick(Child<QPushButton>(ant, 1178), Qt::LeftButton);
    });
}

TEST_F(RomDialogs, ControlUnitCodeThenBlockWithANegativeSerialAsZero) {
    // 300 bytes need three blocks, at 0, 128 and 256; the last one carries the remaining 44 bytes
    // of the image.
    const auto image = Image(300);
    asker.path = SaveImage("unit.bin", image);
    RunAntennaParams([&](CAntPar *ant) {
        WhenUp<CRecordMUROM>(
            [&](CRecordMUROM *d) {
                EXPECT_EQ(Field(d, 1027), "12345");
                QTest::mouseClick(Child<QPushButton>(d, 1177), Qt::LeftButton);
                auto *serial = Child<QLineEdit>(d, 1030);
                serial->selectAll();
                // The minus sign gets through the field, so the serial has to be brought to 0 when
                // the block is built.
                QTest::keyClicks(serial, "-5");
                model.memory.ClearLog();
                Messages().answers = {MsgAnswer::No};
                QTest::mouseClick(Child<QPushButton>(d, 1178), Qt::LeftButton);
                EXPECT_TRUE(model.memory.Log().empty()) << "No writes nothing";
                Messages().answers = {MsgAnswer::Yes};
                QTest::mouseClick(Child<QPushButton>(d, 1178), Qt::LeftButton);
                // The same sequence as for an antenna unit with ROM type 1, but sent to device 3
                // and with a third block both in the writing and in the check.
                EXPECT_EQ(Commands(model.memory, 3),
                          (std::vector<std::pair<int, int>>{
                              {21, -1}, {22, 0}, {22, 128}, {22, 256}, {32, -1}, {23, 0}, {23, 128}, {23, 256}}));
                const auto unit = model.memory.At(3, 0);
                EXPECT_TRUE(std::equal(image.begin(), image.end(), unit.code.begin()));
                ASSERT_EQ(unit.params.size(), 130u);
                EXPECT_EQ(unit.params[1], 1);
                // Without shifts this is no number, but it is 0 only when all four bytes are 0. A
                // stored -5 would leave FB FF FF FF here and fail.
                EXPECT_EQ(unit.params[11] | unit.params[12] | unit.params[13] | unit.params[14], 0);
                EXPECT_EQ(Field(d, 1027), "0") << "read again after the writing";
                d->accept();
            },
            [](CRecordMUROM *d) { return d->Ready(); });
        // The condition given to WhenUp above holds the steps back until the dialog reports
        // Ready(), since being visible does not yet mean that the unit has been read.
        QTest::mouseClick(Child<QPushButton>(ant, 1179), Qt::LeftButton);
    });
    EXPECT_EQ(GetProfileString("VedIzevo Init", "NameFileMUBIOS", ""), asker.path);
}

TEST_F(RomDialogs, ServiceFileRightsAndTheHooksOfOtherDialogs) {
    struct Case {
        std::string master;
        bool rom, params;
    };
    // The two rights are separate lines, found in any letter case and without a section header:
    // RomRecording opens the memory buttons, the key line opens the parameter fields.
    const Case cases[] = {{"", false, false},
                          {"romrecording=ENABLE", true, false},
                          {"AOHQPPSFUGJOOYOJOT=GVHXKD\nRomRecording=Enable", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.master);
        if (c.master.empty())
            std::remove(JoinPath(ProgramDir(), "Master.ini").c_str());
        else
            WriteMaster(c.master);
        // The dialog is opened anew for each file, so the rights seen are those of the file just
        // written.
        RunAntennaParams([&](CAntPar *ant) {
            EXPECT_EQ(Child<QPushButton>(ant, 1178)->isEnabled(), c.rom);
            EXPECT_EQ(Child<QPushButton>(ant, 1179)->isEnabled(), c.rom);
            EXPECT_EQ(Child<QSpinBox>(ant, 1046)->isEnabled(), c.params);
            EXPECT_EQ(Child<QCheckBox>(ant, 1221)->isEnabled(), c.params);
            EXPECT_FALSE(Child<QSpinBox>(ant, 1045)->isEnabled());
            EXPECT_TRUE(Child<QPushButton>(ant, 1223)->isEnabled()) << "the sensor settings are connected";
        });
    }
    // A stored model of eight points, then one of one: "Скоростная" stays.
    WriteProfileInt("ANT03", "MultiPoint", 8);
    int sensorCalls = 0, metrologyCalls = 0;
    // The hook gets the wheel settings by reference and returns true for OK; the sensor type 4 it
    // sets must then reach the stored settings, which the last check reads.
    CAntPar::s_services.sensorSettings = [&](QWidget *, CRadarDev *dev, AntParWheel &w) {
        EXPECT_NE(dev, nullptr);
        EXPECT_EQ(w.wheelPulses, 32);
        w.sensorType = 4;
        ++sensorCalls;
        return true;
    };
    CAntPar::s_services.metrologyParams = [&](QWidget *, int (&p)[4], float (&k)[5]) {
        // 70000 - 65536 = 4464, and this is what the 16-bit field must hold.
        p[0] = 70000; // cut to 16 bits
        k[4] = 2.5f;
        ++metrologyCalls;
        return true;
    };
    RunAntennaParams([&](CAntPar *ant) {
        auto *combo = Child<QComboBox>(ant, 1044);
        combo->setCurrentIndex(combo->findData(3));
        EXPECT_EQ(Field(ant, 1337), "Скоростная");
        // Model 4 has a single point, yet the text set for model 3 must not be cleared by the
        // change.
        combo->setCurrentIndex(combo->findData(4));
        EXPECT_EQ(Field(ant, 1337), "Скоростная");
        QTest::mouseClick(Child<QPushButton>(ant, 1223), Qt::LeftButton);
        WhenUp<CFlushROMDlg>([&](CFlushROMDlg *d) {
            QTest::mouseClick(Child<QPushButton>(d, 1268), Qt::LeftButton);
            EXPECT_EQ(CFlushROMDlg::Metrology().params[0], int16_t(70000 & 0xFFFF));
            EXPECT_EQ(CFlushROMDlg::Metrology().coefficients[4], 2.5f);
            d->reject();
        });
        QTest::mouseClick(Child<QPushButton>(ant, 1178), Qt::LeftButton);
    });
    EXPECT_EQ(sensorCalls, 1);
    EXPECT_EQ(metrologyCalls, 1);
    EXPECT_EQ(GetProfileInt("Scanner Init", "TypeSensor", 0), 4);
}

TEST_F(RomDialogs, OkStoresTheEditedTableOnlyWhereParametersMayChange) {
    // The pass without the key comes first: the other one stores a value, after which -1 could no
    // longer show that nothing was saved.
    for (bool key : {false, true}) {
        SCOPED_TRACE(key);
        WriteMaster(key ? "aohqppsfugjooyojot=gvhxkd" : "RomRecording=Enable");
        RunAntennaParams([&](CAntPar *ant) {
            auto *combo = Child<QComboBox>(ant, 1044);
            combo->setCurrentIndex(combo->findData(7));
            // Setting a value from code works on a disabled spin too, so 44 does get into the
            // dialog without the key. That leaves it to OK to keep it out of the settings.
            Child<QSpinBox>(ant, 1046)->setValue(key ? 33 : 44);
        });
        EXPECT_EQ(GetProfileInt("ANT07", "Fzgpn", -1), key ? 33 : -1);
    }
}

// The parameter spins, editable by the service key and held down: 1 a
// step, 10 once held 2 s. "Код антенны" stays disabled and takes no keys.
TEST_F(RomDialogs, HeldParameterSpinsStepTenAfterTwoSeconds) {
    WriteMaster("aohqppsfugjooyojot=gvhxkd");
    RunAntennaParams([&](CAntPar *ant) {
        for (int id : {1047, 1051, 1052, 1046, 1053, 1048, 1050, 1049}) {
            auto *spin = ant->findChild<CAccelSpinBox *>(QString::number(id));
            ASSERT_NE(spin, nullptr) << id << " does not step by the time held";
            ASSERT_TRUE(spin->isEnabled()) << id;
            // One step at the press and one at each of the four times: still 1 at 1999 ms, 10 from
            // 2000 ms on.
            const Held h = HeldSteps(spin, {1000, 1999, 2000, 3000}, {1, 1, 1, 10, 10});
            EXPECT_EQ(h.taken, h.expected) << id;
            // A value close to the end of its range would cut the steps of 10 short, and the
            // comparison above would then pass without showing the faster rate.
            EXPECT_NE(h.expected, (std::vector<int>{1, 1, 1, 1, 1})) << id << ": no room to show the faster step";
        }
        EXPECT_FALSE(Child<QSpinBox>(ant, 1045)->isEnabled());
    });
}

TEST_F(RomDialogs, FactoryModeOnlyWithCtrlShiftAndAlt) {
    struct Case {
        Qt::KeyboardModifiers held;
        bool factory;
    };
    const Case cases[] = {{Qt::ControlModifier | Qt::ShiftModifier, false},
                          {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, true}};
    RunAntennaParams([&](CAntPar *ant) {
        for (const Case &c : cases) {
            // Starts as the opposite of what is expected, so the case fails if the memory dialog
            // never opens.
            bool editable = !c.factory;
            WhenUp<CFlushROMDlg>([&](CFlushROMDlg *d) {
                editable = Child<QLineEdit>(d, 1172)->isEnabled();
                d->reject();
            });
            auto *button = Child<QPushButton>(ant, 1178);
            // The modifiers accompany both the key press and the click. Releasing Alt with none
            // held keeps the first case from affecting the second.
            QTest::keyPress(button, Qt::Key_Alt, c.held);
            QTest::mouseClick(button, Qt::LeftButton, c.held);
            QTest::keyRelease(button, Qt::Key_Alt, Qt::NoModifier);
            EXPECT_EQ(editable, c.factory) << int(c.held);
        }
    });
}

// A unit that says nothing: the dialogs open with "None" and their defaults.
TEST(RomDialogSilent, SilentUnitsShowNoneAndTheDefaults) {
    RadarEmulator emu;
    RadarModel model{emu};
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    model.mute = true;
    PutModelOnCom1(emu);
    CRadarDev dev;
    // Opening needs the port alone, so it succeeds with a silent unit; the silence shows when the
    // dialogs ask for the identification.
    ASSERT_EQ(dev.Open(), 1);
    dev.LoadAllAntennas();
    {
        // The dialog asks the unit while it is being built, so its fields can be checked without
        // showing it. The 12 passed here is the value expected in spin 1180.
        CFlushROMDlg d(nullptr, &dev, 12, 5, "X", false);
        EXPECT_EQ(d.LastRead(), 0);
        EXPECT_EQ(d.windowTitle(), "Antenn parameters not available");
        for (int id : {1171, 1169, 1167, 1028, 1023, 1173})
            EXPECT_EQ(Field(&d, id), "None") << id;
        EXPECT_EQ(Child<QComboBox>(&d, 1165)->currentText(), "Atmel");
        EXPECT_EQ(Child<QSpinBox>(&d, 1180)->value(), 12);
        EXPECT_EQ(Child<QPushButton>(&d, 1207)->text(), "Enable");
        EXPECT_EQ(Field(&d, 1044), "512");
        EXPECT_EQ(Field(&d, 1032), "No version info");
        EXPECT_TRUE(Messages().Contains("Antenn parameters not available"));
    }
    Messages().Clear();
    CRecordMUROM d(nullptr);
    // Has to be set before show(), during which the dialog reads the unit; Ready() is already true
    // when show() returns.
    d.m_pDevice = &dev;
    d.show();
    ASSERT_TRUE(d.Ready());
    EXPECT_TRUE(Messages().Contains("Параметры блока управления недоступны"));
    for (int id : {1027, 1026, 1023, 1173, 1175})
        EXPECT_EQ(Field(&d, id), "None") << id;
    EXPECT_EQ(Field(&d, 1030), "0");
    auto *kind = Child<QComboBox>(&d, 1181);
    EXPECT_EQ(kind->currentIndex(), 2) << "kind 0 is the last entry";
    EXPECT_EQ(kind->currentData().toInt(), 0);
    EXPECT_EQ(Child<QComboBox>(&d, 1165)->currentText(), "Atmel");
    // A file of 0 bytes leaves "Прошить" disabled.
    EXPECT_FALSE(d.LoadImage(SaveImage("empty.bin", {})));
    EXPECT_FALSE(Child<QPushButton>(&d, 1178)->isEnabled());
    EXPECT_EQ(d.windowTitle(), "No binary file open");
    // This test has no fixture to put the request spacing back, so it does so itself for the tests
    // that follow.
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
}

// Keypad reports over the transport become keys of the focused widget.
class KeypadKeys : public TransportLine {};

TEST_F(KeypadKeys, CodeSevenIsShiftTabAndTenIsNothing) {
    CDelvora32App app;
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    ASSERT_TRUE(app.InitInstance({}, o));
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 128));
    ASSERT_TRUE(p.SaveFile(TestPath("p.gpr2")));
    ASSERT_NE(app.OpenDocumentFile(TestPath("p.gpr2")), nullptr);

    struct KeyLog : QObject {
        std::vector<std::pair<int, int>> keys; // key, modifiers
        // Returning false lets the key go on to the widget. Swallowing it would record the key but
        // keep the focus from moving, which is checked below.
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::KeyPress) {
                auto *k = static_cast<QKeyEvent *>(e);
                keys.emplace_back(k->key(), int(k->modifiers()));
            }
            return false;
        }
    } log;
    bool ran = false;
    WhenUp<CAntPar>([&](CAntPar *ant) {
        // The keypad reader has to be running before the peer sends its first report.
        ASSERT_TRUE(WaitUntil([&] { return ant->Keypad().Running(); }));
        auto *fzgpn = Child<QSpinBox>(ant, 1046);
        ant->activateWindow();
        fzgpn->setFocus();
        QApplication::processEvents();
        // The widget that really has the focus is asked for, because a disabled spin does not take
        // it and the filter would then see no keys.
        QWidget *before = QApplication::focusWidget();
        ASSERT_NE(before, nullptr);
        before->installEventFilter(&log);
        // Sent ahead of the real key on purpose: when the log holds exactly one entry after code 7
        // has come through, code 10 is known to have produced nothing.
        peer.SendData({3, 0, 10, 0}); // no key
        peer.SendData({3, 0, 7, 0});  // Shift+Tab
        ASSERT_TRUE(WaitUntil([&] {
            // The keys reach the widget through the event loop, so events must be processed while
            // waiting.
            QApplication::processEvents();
            return !log.keys.empty();
        }));
        before->removeEventFilter(&log);
        EXPECT_EQ(log.keys, (std::vector<std::pair<int, int>>{{Qt::Key_Backtab, int(Qt::ShiftModifier)}}));
        EXPECT_NE(QApplication::focusWidget(), before) << "the focus went back one widget";
        // Another report is shown as it came.
        peer.SendData({2, 0, 5, 1});
        // The counter takes in the whole report of 4 bytes, while the data shown are the two bytes
        // after the leading pair, 5 and 1.
        ASSERT_TRUE(WaitUntil([&] {
            QApplication::processEvents();
            return Messages().Contains("KvitByteCounter=4\n\rKvitData=5,1");
        }));
        // Reached only when no fatal assertion above has returned early, so the check after the
        // trigger also covers a run that broke off.
        ran = true;
        ant->reject();
    });
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(32773)->trigger();
    EXPECT_TRUE(ran);
}

} // namespace
