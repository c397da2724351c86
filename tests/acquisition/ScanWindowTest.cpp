// The acquisition window in the running program, with the radar model on the
// far end of a pseudo-terminal: the port chooser, the scanning command, the
// radar switch, recording, marks by key, pause, the fast display's pixels,
// the speed meter and GPS readouts, the scan parameters during a recording,
// and the saved profile opened in the profile window. Runs under Xvfb: the
// fast display needs an OpenGL context.
#include "DialogDriver.h"
#include "ScanWindowFixture.h"
#include "AcqLine.h"
#include "AsphaltSupport.h"
#include "CAutoAsfaltDlg.h"
#include "CDX9TraceDisplay.h"
#include "COscillogram.h"
#include "CScanDlg.h"
#include "CScanParDlg.h"
#include "CSetPortDlg.h"
#include "ColumnColouring.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "FileAsk.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "HeaderDlg.h"
#include "MainFrame.h"
#include "ScanCommand.h"
#include "Paths.h"
#include "Spoolbank.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "SystemSound.h"
#include "TestMetrology.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <filesystem>

#include <QRegularExpression>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cstdlib>
#include <QTimer>
#include <QPointer>
#include <QElapsedTimer>

#include <ctime>
#include <functional>
#include <memory>

using namespace dlv;
using namespace dlv::test;

namespace {

// The program started with "/DataOut".
class ScanWindowDataOut : public ScanWindow {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "libSpoolbank.so";
        fs::create_directories(ProgramDir());
        fs::copy_file(built, JoinPath(ProgramDir(), "libSpoolbank.so"), fs::copy_options::overwrite_existing);
        args = {"/DataOut"};
        // The start-up document's own recording is not this test's: a
        // profile of five traces stands in for it.
        CDelvora32Doc::s_recordFromRadar = [](CDelvora32Doc &d) {
            d.m_profile.SetStorage(false);
            return d.m_profile.AllocTraces(5, 32, true);
        };
        ScanWindow::SetUp();
    }
    void TearDown() override {
        ScanWindow::TearDown();
        CDelvora32Doc::s_recordFromRadar = nullptr;
    }
};

} // namespace

// Shift+Ctrl+Alt+T opens the equipment test window; "Старт" gathers 300
// traces from the running acquisition, each one of the radar's, in order;
// the same keys close it again while the radar goes on.
TEST_F(ScanWindow, EquipmentTestGathersTheRadarsTraces) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const auto keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    QTest::keyClick(w->Display(), Qt::Key_T, keys);
    QPointer<CTestMetrology> m = w->MetrologyWindow();
    ASSERT_FALSE(m.isNull()) << "no equipment test window";
    auto *start = qobject_cast<QPushButton *>(m->Control(1497));
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(m->IsCollecting());
    ASSERT_TRUE(Pump([&] { return !m->IsCollecting(); })) << "the window got " << m->m_nTraceCount << " traces";
    EXPECT_EQ(m->m_nTraceCount, 300);
    EXPECT_EQ(m->m_nSampleCount, 256);
    // Row 0 is the mean of the gathered traces now; rows 1.. as they came.
    const float *rows = m->m_pTraces.get();
    const int t1 = WhichTrace(rows + 256, 256);
    ASSERT_GE(t1, 0);
    for (int r = 2; r < 300; ++r)
        ASSERT_TRUE(IsModelTrace(rows + size_t(r) * 256, 256, t1 + r - 1)) << "row " << r;
    QTest::keyClick(w->Display(), Qt::Key_T, keys);
    ASSERT_TRUE(Pump([&] { return m.isNull(); })) << "not closed";
    const int before = w->Engine().TraceNumber();
    EXPECT_TRUE(Pump([&] { return w->Engine().TraceNumber() > before + 10; }));
}

// Started with "/DataOut", a continuous recording made in the window goes
// into the data-buffering library's buffer: the header cells and one cell
// per trace, and no file.
TEST_F(ScanWindowDataOut, ContinuousRecordingGoesToTheSharedBuffer) {
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Engine().SharedOutput());
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 100; }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    EXPECT_TRUE(ListDir(TestPath("rec")).empty()) << "a file was made";
    char name[64];
    std::snprintf(name, sizeof name, "/Spoolbank.%u.%d", unsigned(getuid()), int(getpid()));
    const int fd = ::shm_open(name, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    void *map = ::mmap(nullptr, sizeof(SpoolHeader), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    // Start, header, gain curve, the traces, the header again.
    EXPECT_GE(static_cast<const SpoolHeader *>(map)->cells, 3u + 100u + 1u);
    ::munmap(map, sizeof(SpoolHeader));
}

TEST_F(ScanWindow, RecordsAProfileWithTwoMarksAndOpensIt) {
    ScanSet("NRel", 6000); // room to spare on a slow machine; the recording is stopped by key
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    model.gpsBeforeTrace = model.TracesSent() + 30;
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 400; }, [&] { return long(w->Engine().TraceNumber()); }));
    // Each mark lands between the counts before and after its key: the
    // engine stores on while the key is handled, as many as the machine allows.
    const int before1 = Stored(w);
    Key(w, Qt::Key_Space);
    const int mark1 = Stored(w);
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 1100; }, [&] { return long(w->Engine().TraceNumber()); }));
    const int before2 = Stored(w);
    Key(w, Qt::Key_Space);
    const int mark2 = Stored(w);
    // The mark's column is behind us before the display is looked at.
    ASSERT_TRUE(Pump([&] { return Stored(w) >= std::max(1300, mark2 + 50); }));

    // Paused while recording: the newest trace stands at the right edge.
    EXPECT_FALSE(w->Command(scancmd::kPause)->isChecked()) << "\"Пауза\" ticked while running";
    Key(w, Qt::Key_Z);
    ASSERT_TRUE(w->IsPaused());
    EXPECT_TRUE(w->Command(scancmd::kPause)->isChecked());
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    QApplication::processEvents();
    const std::vector<float> shown = w->ShownTrace();
    ASSERT_EQ(shown.size(), 256u);
    const int newest = WhichTrace(shown.data(), 256);
    ASSERT_GE(newest, 0) << "the display was not fed a trace of the radar";
    CDX9TraceDisplay *d = w->Display();
    const QImage img = d->grabFramebuffer();
    ASSERT_FALSE(img.isNull());
    const int W = img.width(), H = img.height(), rows = d->ImageRows(), cols = d->ImageColumns();
    ASSERT_EQ(rows, 256);
    // The colour reference follows the radar's traces one by one from the first.
    std::vector<float> refs;
    float ref = 0;
    std::vector<float> model(256);
    for (int t = 0; t <= newest; ++t) {
        for (int i = 0; i < 256; ++i)
            model[size_t(i)] = float(RadarModel::Sample(t, 0, i));
        refs.push_back(ref = UpdateReference(ref, model.data(), 256));
    }
    ASSERT_FLOAT_EQ(refs.back(), w->RefMax());
    const auto colour = [&](int t, int sample) {
        const int index = ColourIndex(w->Scale(refs[size_t(t)]), float(RadarModel::Sample(t, 0, sample)));
        return w->Palette()[index] | 0xFF000000u;
    };
    // The newest column of the ring is the newest trace; paused, the marker
    // line covers it at the right edge, red at the top.
    int anchor = -1;
    const std::vector<uint32_t> ring = d->ImageCopy(nullptr, nullptr, &anchor);
    for (int sample : {10, 100, 200})
        EXPECT_EQ(ring[size_t(sample) * size_t(cols) + size_t(anchor)], colour(newest, sample)) << sample;
    EXPECT_GT(qRed(img.pixel(W - 1, 0)), 240);
    EXPECT_EQ(qGreen(img.pixel(W - 1, 0)), 0);
    struct Point {
        int x, sample;
    };
    const Point points[] = {{W - 2, 10}, {W - 2, 100}, {W / 2, 200}};
    for (const Point &p : points) {
        const int y = int((p.sample + 0.5) * H / rows);
        ASSERT_EQ(int((y + 0.5) * rows / H), p.sample);
        // Column k of the screen shows the trace C - 1 - k before the newest.
        const int k = int((p.x + 0.5) * cols / W);
        const int t = newest - (cols - 1 - k);
        // The software rasteriser may round a column's sampling to the next palette entry.
        const QRgb got = img.pixel(p.x, y), want = colour(t, p.sample);
        EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                      std::abs(qBlue(got) - qBlue(want)),
                  6)
            << std::hex << got << " " << want << std::dec << " x " << p.x << " sample " << p.sample << " trace " << t;
    }

    // The readouts: the wheel moves 7 counts a trace, the GPS fix of the model.
    // The speed by the trace step and, on the second line, by the wheel's counts.
    const QStringList speed = w->m_pSpeed->text().split('\n');
    ASSERT_EQ(speed.size(), 2) << w->m_pSpeed->text().toStdString();
    ASSERT_TRUE(speed[1].endsWith("км/ч")) << w->m_pSpeed->text().toStdString();
    // Both over the same traces: the wheel's 7 counts against the trace step.
    int step = 0;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        step = w->Engine().m_Profile.m_header.nStepX;
    }
    ASSERT_GT(step, 0);
    const double bySteps = speed[0].section("км/ч", 0, 0).toDouble(), byWheel = speed[1].chopped(4).toDouble();
    ASSERT_GT(bySteps, 0);
    EXPECT_NEAR(byWheel / bySteps, 7.0 / step, 0.02 * 7.0 / step) << w->m_pSpeed->text().toStdString();
    EXPECT_EQ(w->m_pLon->text(), "37.6170000");
    EXPECT_EQ(w->m_pLat->text(), "-55.7550000");
    EXPECT_EQ(w->m_pGpsTime->text(), "01:02:03");
    QTest::mouseClick(w->m_pGpsCopy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "37.6170000  -55.7550000") << "Copy puts the position on the clipboard";

    Key(w, Qt::Key_Z);
    ASSERT_FALSE(w->IsPaused());
    EXPECT_FALSE(w->Command(scancmd::kPause)->isChecked());
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 2000; }, [&] { return w->Engine().TraceNumber(); }));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    Key(w, Qt::Key_S);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_FALSE(path.empty());
    Key(w, Qt::Key_X);
    EXPECT_FALSE(w->Engine().RadarOn()) << "X first switches the radar off";
    ASSERT_TRUE(w->isVisible());
    Messages().Clear();
    Key(w, Qt::Key_X); // the question is answered OK
    EXPECT_TRUE(Messages().Contains(LoadString(51709)));
    // Saved, the recording is the file's; the document takes over the screen's ring.
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "no document took the profile over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    {
        CF4Profile &ring = doc->m_profile;
        ASSERT_GE(ring.m_header.nTraces, 3);
        std::vector<float> tr(size_t(ring.m_nStride));
        ASSERT_TRUE(ring.ReadTrace(tr.data(), 0));
        ASSERT_GE(WhichTrace(tr.data(), 256), 0);
        // Each save programs the radar anew: its traces count again from there.
        ASSERT_TRUE(ring.ReadTrace(tr.data(), ring.m_header.nTraces - 2));
        const int before = WhichTrace(tr.data(), 256);
        ASSERT_GE(before, 0);
        ASSERT_TRUE(ring.ReadTrace(tr.data(), ring.m_header.nTraces - 1));
        EXPECT_TRUE(IsModelTrace(tr.data(), 256, before + 1)) << "newest last";
    }
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_GE(p.m_header.nTraces, 2000);
    ASSERT_LT(p.m_header.nTraces, 6000) << "the recorded traces, not the whole profile";
    ASSERT_EQ(p.m_header.nSamples, 256);
    std::vector<int> marks;
    for (int i = 0; i < p.m_header.nTraces; ++i)
        if (p.m_pTraceHeaders[size_t(i)].nMarkId != 0)
            marks.push_back(i);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_GE(marks[0], before1 - 40);
    EXPECT_LE(marks[0], mark1 + 40);
    EXPECT_GE(marks[1], before2 - 40);
    EXPECT_LE(marks[1], mark2 + 40);
    // The traces are the radar's, one after another.
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), 256);
    ASSERT_GE(t0, 0);
    for (int i : {1, 999, p.m_header.nTraces - 1}) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        EXPECT_TRUE(IsModelTrace(tr.data(), 256, t0 + i)) << i;
    }
}

// A recording's start counts its file's distance from 0: the speed by the
// wheel's counts goes on across it, never negative. The radar serves one
// trace at a time, so the readout changes (every two seconds) while the
// meter's ring of 300 traces still reaches back before the start.
TEST_F(ScanWindow, TheWheelsSpeedGoesOnAcrossTheStartOfARecording) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 400; }));
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    QStringList shown;
    // 280 traces, one at a time and at least 12 ms apart, so that the
    // readout changes while the ring still reaches back before the start;
    // a loaded machine only takes longer.
    const int start = model.TracesSent();
    while (model.TracesSent() < start + 280) {
        const int before = model.TracesSent();
        m_serveBelow = before + 1;
        QTest::qWait(12);
        ASSERT_TRUE(Pump([&] { return model.TracesSent() > before; })) << StateOf(w);
        if (shown.isEmpty() || shown.back() != w->m_pSpeed->text())
            shown << w->m_pSpeed->text();
    }
    ASSERT_GE(Stored(w), 20) << StateOf(w);
    for (const QString &s : shown)
        EXPECT_FALSE(s.contains('-')) << s.toStdString();
    EXPECT_TRUE(shown.back().section('\n', 1).endsWith("км/ч")) << "no speed by the wheel: " << shown.back().toStdString();
}

TEST_F(ScanWindow, FastNetworkDisplayStartsTheTraceCountAgainAtItsFirstColumn) {
    ScanSet("FastEthernet", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const int columns = w->Display()->ImageColumns();
    ASSERT_GT(columns, 1);
    // More traces than the display has columns: back at column 0 the count is 0 again.
    const long until = long(model.TracesSent()) + columns + 50;
    ASSERT_TRUE(Pump([&] { return long(model.TracesSent()) >= until; }));
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; }));
    EXPECT_LT(w->Engine().TraceNumber(), columns);
}

// The oscillogram's peak readout is the radar's own amplitude; the curve is the gained trace.
TEST_F(ScanWindow, OscillogramPeakIsTheRadarsOwnAmplitude) {
    ScanSet("Kraz", 8);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    auto *osc = w->findChild<COscillogram *>("1074");
    ASSERT_NE(osc, nullptr);
    Key(w, Qt::Key_Pause);
    ASSERT_TRUE(w->IsPaused());
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    QApplication::processEvents();
    float raw = 0, gained = 0;
    for (int i = 0; i < 256; ++i)
        raw = std::max(raw, std::fabs(w->Radar().m_fTrace[i]));
    for (float v : w->ShownTrace())
        gained = std::max(gained, std::fabs(v));
    ASSERT_GT(raw, 0.f);
    EXPECT_EQ(osc->PeakText().trimmed().toStdString(), StrFormat("%.0f", double(raw)));
    EXPECT_GT(gained, 1.5f * raw) << "the curve is not gained: the readout proves nothing";
}

namespace {

// The recording's file dialog as the operator answers it: each answer in
// turn (empty: cancel), the header button pressed at the first question.
struct NameAnswers final : IFileAsker {
    std::vector<FileAsk> asked;
    std::vector<std::string> answers;
    bool pressHeader = false;
    std::string Ask(const FileAsk &a) override {
        asked.push_back(a);
        if (pressHeader && asked.size() == 1 && a.onExtra)
            a.onExtra();
        if (answers.empty())
            return {};
        std::string r = answers.front();
        answers.erase(answers.begin());
        return r;
    }
};

} // namespace

// The save names its file in the file dialog: its "Свойства профиля" edits the
// header written, a chosen name is kept, an existing one is asked about.
TEST_F(ScanWindow, SaveDialogNamesTheFileAndItsButtonEditsTheHeader) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    NameAnswers names;
    const std::string chosen = TestPath("rec/chosen.gpr2");
    names.answers = {chosen, chosen, ""};
    names.pressHeader = true;
    SetFileAsker(&names);
    AtTestEnd([] { SetFileAsker(&ProfileNames()); });
    bool headerShown = false;
    OnNextDialog<CHeaderDlg>([&](CHeaderDlg *d) {
        headerShown = true;
        EXPECT_EQ(d->m_nMode, 1);
        static_cast<QLineEdit *>(d->Control(1085))->setText("Petrov");
    });
    // Paced: a filled profile would end the recording, and the second R start another.
    PaceRadar(w);
    const auto record = [&] {
        Key(w, Qt::Key_R);
        ASSERT_TRUE(PumpStored(w, 30));
        Key(w, Qt::Key_R);
    };
    record();
    Key(w, Qt::Key_S);
    ASSERT_EQ(names.asked.size(), 1u);
    const FileAsk &a = names.asked[0];
    EXPECT_TRUE(a.save);
    EXPECT_TRUE(a.noOverwriteQuestion);
    EXPECT_TRUE(QString::fromStdString(a.proposal).contains(QRegularExpression("^P0012_\\d{4}\\.gpr2$")))
        << a.proposal;
    EXPECT_EQ(a.title, StrFormat(LoadString(51694).c_str(), a.proposal.c_str()));
    EXPECT_EQ(a.filter, LoadString(51724));
    EXPECT_EQ(a.extraButton, "Свойства профиля");
    EXPECT_TRUE(headerShown) << "the button opened no header dialog";
    CF4Profile saved(false);
    ASSERT_TRUE(saved.LoadFile(chosen)) << "not saved under the chosen name";
    EXPECT_STREQ(saved.m_header.szOperator, "Petrov");

    // The same name again: No moves the number on to a free name of the table.
    const auto size = std::filesystem::file_size(chosen);
    record();
    Messages().Clear();
    Messages().answers = {MsgAnswer::No};
    Key(w, Qt::Key_S);
    ASSERT_EQ(names.asked.size(), 2u);
    EXPECT_TRUE(Messages().Contains(StrFormat(LoadString(51697).c_str(), chosen.c_str())));
    EXPECT_EQ(std::filesystem::file_size(chosen), size) << "overwritten after No";
    int tableFiles = 0;
    for (const auto &f : std::filesystem::directory_iterator(TestPath("rec")))
        tableFiles += f.path().filename().string().starts_with("P0012_");
    EXPECT_EQ(tableFiles, 1);

    // Cancel writes nothing.
    record();
    const int before = int(std::distance(std::filesystem::directory_iterator(TestPath("rec")),
                                         std::filesystem::directory_iterator()));
    Key(w, Qt::Key_S);
    ASSERT_EQ(names.asked.size(), 3u);
    EXPECT_EQ(int(std::distance(std::filesystem::directory_iterator(TestPath("rec")),
                                std::filesystem::directory_iterator())),
              before);
}

// A continuous recording is named before it starts; a cancelled name starts nothing.
TEST_F(ScanWindow, ContinuousRecordingIsNamedBeforeItStarts) {
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    NameAnswers names;
    const std::string chosen = TestPath("rec/line7.gpr2");
    names.answers = {"", chosen};
    SetFileAsker(&names);
    AtTestEnd([] { SetFileAsker(&ProfileNames()); });
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_EQ(names.asked.size(), 1u);
    EXPECT_FALSE(w->Engine().Recording()) << "a cancelled name started the recording";
    Key(w, Qt::Key_R);
    ASSERT_EQ(names.asked.size(), 2u);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpStored(w, 30));
    Key(w, Qt::Key_R);
    CF4Profile saved(false);
    ASSERT_TRUE(saved.LoadFile(chosen));
    EXPECT_GE(saved.m_header.nTraces, 30);
}

TEST_F(ScanWindow, ScanParametersDuringRecordingReprogramTheRadar) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    PaceRadar(w);
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpStored(w, 100));
    OnNextDialog<CScanParDlg>([](CScanParDlg *d) {
        d->m_pSamples->setValue(384);
        d->m_pSweep->setValue(2 * d->m_nRangeCode * 3); // two blocks of 256 at PDT 3
    });
    Key(w, Qt::Key_P);
    EXPECT_TRUE(w->Engine().Recording()) << "the recording goes on";
    ASSERT_TRUE(PumpStored(w, 300));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    // The emulator's requests are read with the radar going on.
    FreeRadar();
    const auto requested = [&] {
        for (auto &r : emu.Requests())
            if (r.command == 9 && r.payload.size() > 13 && (r.payload[11] | r.payload[13] << 8) == 384)
                return int(r.payload[2]);
        return -1;
    };
    ASSERT_TRUE(Pump([&] { return requested() >= 0; })) << "the radar never got the new samples";
    EXPECT_EQ(requested(), 3) << "sweep multiplier";
    QTest::mouseClick(w->m_pSave, Qt::LeftButton);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_FALSE(path.empty());

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_EQ(p.m_header.nSamples, 384);
    ASSERT_GE(p.m_header.nTraces, 300);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), 384);
    ASSERT_GE(t0, 0) << "the first trace after the change is a whole trace of the new length";
    for (int i = 1; i < 300; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), 384, t0 + i)) << i;
    }
}

// Spin 1220 of the scan parameters is the share of the running mean taken
// off ("AverSubScale", in percent): a stored share above the whole opens as
// 100, OK hands the new share to the subtraction, Cancel hands nothing back,
// and the window keeps it when it closes.
TEST_F(ScanWindow, MeanSubtractionShareGoesThroughTheScanParameters) {
    WriteProfileInt("ProfSection", "AverSubScale", 250);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const auto shown = [&](int set, bool accept) {
        int value = -1;
        OnNextDialog<CScanParDlg>(
            [&value, set](CScanParDlg *d) {
                auto *spin = d->findChild<QSpinBox *>("1220");
                ASSERT_NE(spin, nullptr);
                value = spin->value();
                spin->setValue(set);
                Shot("scan-parameters-share");
            },
            accept);
        Key(w, Qt::Key_P);
        return value;
    };
    EXPECT_EQ(shown(35, true), 100);
    EXPECT_EQ(w->Engine().m_nAverSubScale, 35);
    EXPECT_EQ(shown(80, false), 35);
    EXPECT_EQ(w->Engine().m_nAverSubScale, 35) << "Cancel hands nothing back";
    EXPECT_EQ(shown(35, false), 35);
    CloseScanWindows(app);
    EXPECT_EQ(GetProfileInt("ProfSection", "AverSubScale", -1), 35);
}

// After OK of the scan parameters the window follows what was chosen: the
// running-mean switch is there (and ticked) only with the subtraction on,
// and the GPS panel opens when a source is chosen and closes with none.
TEST_F(ScanWindow, ScanParametersOkShowsTheSubtractionSwitchAndTheGpsPanelAsChosen) {
    ScanSet("Subs", 0);
    WriteProfileInt("GPSConnection", "EnableGPSUSB", 0);
    WriteProfileInt("GPSConnection", "EnableGPSMU", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    auto *subtract = w->findChild<QCheckBox *>("1063");
    ASSERT_NE(subtract, nullptr);
    EXPECT_FALSE(subtract->isVisible()) << "the switch of a subtraction not chosen";
    EXPECT_EQ(w->GpsWindow(), nullptr);
    const auto choose = [&](bool mean, int gpsRadio) {
        OnNextDialog<CScanParDlg>([&](CScanParDlg *d) {
            auto *box = d->findChild<QCheckBox *>("1383");
            auto *radio = d->findChild<QRadioButton *>(QString::number(gpsRadio));
            ASSERT_NE(box, nullptr);
            ASSERT_NE(radio, nullptr);
            box->setChecked(mean);
            radio->click();
        });
        Key(w, Qt::Key_P);
    };
    choose(true, 1270); // the subtraction, GPS by USB
    EXPECT_TRUE(w->Engine().m_bSubtractMean);
    EXPECT_TRUE(subtract->isVisible());
    EXPECT_TRUE(subtract->isChecked());
    EXPECT_NE(w->GpsWindow(), nullptr) << "GPS chosen, and no GPS panel";
    Shot("scan-parameters-ok-subtraction-gps");
    choose(false, 1261); // neither
    EXPECT_FALSE(subtract->isVisible());
    EXPECT_FALSE(subtract->isChecked());
    EXPECT_TRUE(Pump([&] { return w->GpsWindow() == nullptr; })) << "no GPS chosen, and the panel stays";
}

// With "PlayDing" on, the window's commands are heard by their aliases;
// command 204 "Звуки" of its menu switches them off and on again.
TEST_F(ScanWindow, SoundsByAliasFollowTheSoundSwitch) {
    ScanSet("PlayDing", 1);
    struct Sink : ISoundSink {
        void Play(const std::string &alias) override { played.push_back(alias); }
        int Count(const std::string &alias) const { return int(std::count(played.begin(), played.end(), alias)); }
        std::vector<std::string> played;
    } sink;
    struct Restore {
        ISoundSink *before;
        ~Restore() { SetSoundSink(before); }
    } restore{SetSoundSink(&sink)};
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Pump([&] { return sink.Count("WindowsLogon") == 1; })) << "the radar switched on";
    QAction *sounds = w->Command(scancmd::kSounds);
    ASSERT_NE(sounds, nullptr);
    EXPECT_TRUE(sounds->isChecked());
    EXPECT_EQ(sounds->text().toStdString(), LoadString(204));
    Key(w, Qt::Key_R);
    EXPECT_TRUE(Pump([&] { return sink.Count("RingIn") == 1; })) << "recording";
    Key(w, Qt::Key_Space);
    EXPECT_TRUE(Pump([&] { return sink.Count("DeviceConnect") == 1; })) << "a mark";
    sounds->trigger();
    EXPECT_FALSE(sounds->isChecked());
    Key(w, Qt::Key_Space);
    QTest::qWait(200);
    QApplication::processEvents();
    EXPECT_EQ(sink.Count("DeviceConnect"), 1) << "sounds off";
    sounds->trigger();
    Key(w, Qt::Key_Space);
    EXPECT_TRUE(Pump([&] { return sink.Count("DeviceConnect") == 2; }));
    OnNextDialog<CScanParDlg>([](CScanParDlg *) {});
    Key(w, Qt::Key_P);
    EXPECT_TRUE(Pump([&] { return sink.Count("SystemAsterisk") == 1; })) << "the new parameters";
    Key(w, Qt::Key_R);
    EXPECT_TRUE(Pump([&] { return sink.Count("SystemsExclamation") == 1; })) << "recording stopped";
}

// A radar of two antenna blocks read in turn, all blocks shown: each column
// holds both blocks, one above the other, with a red row between them.
TEST_F(ScanWindow, AllBlocksShareAColumnWithASeparator) {
    ScanSet("MultiChanal", 1);
    ScanSet("NumBlocks", 2);
    ScanSet("CmdGetData", 10);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CDX9TraceDisplay *d = w->Display();
    ASSERT_EQ(d->ImageRows(), 512) << "two blocks of 256 samples";
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 60; }));
    Key(w, Qt::Key_Z);
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    QApplication::processEvents();
    int anchor = -1, cols = 0;
    const std::vector<uint32_t> ring = d->ImageCopy(nullptr, &cols, &anchor);
    const auto at = [&](int row, int col) { return ring[size_t(row) * size_t(cols) + size_t(col)]; };
    EXPECT_EQ(at(256, anchor), kMarkColour) << "the first block's spare row separates the blocks";
    EXPECT_NE(at(255, anchor), kMarkColour);
    EXPECT_NE(at(257, anchor), kMarkColour);
    // A column is fed once per pair of traces.
    const int traces = w->Engine().TraceNumber();
    EXPECT_EQ(anchor, (traces / 2) % cols);
    const QImage img = d->grabFramebuffer();
    const int y = int((256 + 0.5) * img.height() / 512);
    EXPECT_EQ(img.pixel(img.width() - 2, y) | 0xFF000000u, kMarkColour) << "the separator on the screen";
    // The oscillogram has a band per block, parted by a red line.
    auto *osc = w->findChild<COscillogram *>("1074");
    ASSERT_NE(osc, nullptr);
    osc->repaint();
    const QImage curve = osc->grab().toImage();
    EXPECT_EQ(curve.pixel(curve.width() / 8, curve.height() / 2) & 0xFFFFFFu, 0xFA3232u);
    EXPECT_NE(curve.pixel(curve.width() / 8, curve.height() / 4) & 0xFFFFFFu, 0xFA3232u);

    // One block: the one whose code is shown stays, the display has its rows only.
    Key(w, Qt::Key_Z);
    ASSERT_TRUE(w->m_pBlockNumber->isVisible());
    QTest::mouseClick(w->m_pBlockNumber, Qt::LeftButton, {}, QPoint(6, w->m_pBlockNumber->height() / 2));
    ASSERT_TRUE(w->m_pBlockNumber->isChecked());
    EXPECT_EQ(d->ImageRows(), 256);
    const int code = w->m_pChannel->text().toInt();
    const int before = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > before + 20; }));
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        EXPECT_EQ(w->Engine().m_nChannel, code);
        EXPECT_FALSE(w->Engine().m_bShowAllBlocks);
    }
    QTest::mouseClick(w->m_pBlockNumber, Qt::LeftButton, {}, QPoint(6, w->m_pBlockNumber->height() / 2));
    EXPECT_EQ(d->ImageRows(), 512) << "all blocks again";
}

// One block shown of three: the channel spin's arrows cycle through the
// codes 11, 22, 33 and from the last back to the first, both ways.
TEST_F(ScanWindow, ChannelArrowsCycleThroughTheBlocks) {
    ScanSet("MultiChanal", 1);
    ScanSet("NumBlocks", 3);
    ScanSet("CmdGetData", 10);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pBlockNumber, Qt::LeftButton, {}, QPoint(6, w->m_pBlockNumber->height() / 2));
    ASSERT_TRUE(w->m_pBlockNumber->isChecked());
    auto *spin = w->findChild<QSpinBox *>("1209");
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->isVisible());
    const auto channel = [&] {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        return w->Engine().m_nChannel;
    };
    // The block shown stays put from here: the arrows alone move it.
    int code = channel();
    ASSERT_TRUE(code == 11 || code == 22 || code == 33) << code;
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(spin, k);
        code = k == Qt::Key_Up ? (code == 33 ? 11 : code + 11) : (code == 11 ? 33 : code - 11);
        EXPECT_EQ(channel(), code) << (k == Qt::Key_Up ? "up" : "down");
        EXPECT_EQ(w->m_pChannel->text().toInt(), code);
        EXPECT_EQ(spin->value(), code) << "the spin holds the channel code";
    }
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 99);
    Shot("channel-spin-code");
}

// Continuous storage: the mark counter counts the marks written, from its switching on.
TEST_F(ScanWindow, MarkCounterOfAContinuousRecording) {
    ScanSet("ContStor", 1);
    ScanSet("LabelNumber", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->m_pMarkCounter->isVisible());
    EXPECT_FALSE(w->m_pMarkCount->isVisible());
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    Key(w, Qt::Key_Space);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50; }));
    QTest::mouseClick(w->m_pMarkCounter, Qt::LeftButton, {}, QPoint(6, w->m_pMarkCounter->height() / 2));
    ASSERT_TRUE(w->m_pMarkCount->isVisible());
    EXPECT_EQ(w->m_pMarkCount->text(), "0") << "counting starts afresh";
    for (int i = 0; i < 2; ++i) {
        Key(w, Qt::Key_Space);
        const int at = Stored(w);
        ASSERT_TRUE(Pump([&] { return Stored(w) >= at + 30; }));
    }
    EXPECT_TRUE(Pump([&] { return w->m_pMarkCount->text() == "2"; })) << w->m_pMarkCount->text().toStdString();
    Shot("mark-counter");
    Key(w, Qt::Key_R);
}

// The window opens where it was closed, and with the mark counter as it was
// left ("LabelNumber", on at first); closing keeps both.
TEST_F(ScanWindow, PlacementAndMarkCounterCarryToTheNextOpening) {
    ScanSet("ContStor", 1);
    const QRect place(20, 30, 1150, 700);
    ScanSet("LeftScanWindow", place.x());
    ScanSet("TopScanWindow", place.y());
    ScanSet("WidthScanWindow", place.width());
    ScanSet("HeightScanWindow", place.height());
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), place);
    EXPECT_TRUE(w->m_pMarkCounter->isChecked()) << "on at first";
    EXPECT_TRUE(w->m_pMarkCount->isVisible());
    QTest::mouseClick(w->m_pMarkCounter, Qt::LeftButton, {}, QPoint(6, w->m_pMarkCounter->height() / 2));
    EXPECT_FALSE(w->m_pMarkCount->isVisible());
    const QRect moved(40, 50, 1180, 720);
    w->setGeometry(moved);
    ASSERT_TRUE(Pump([&] { return w->geometry() == moved; }));
    CloseScanWindows(app);
    EXPECT_EQ(GetProfileInt("Scanner Init", "LabelNumber", -1), 0);
    EXPECT_EQ(QRect(GetProfileInt("Scanner Init", "LeftScanWindow", 0), GetProfileInt("Scanner Init", "TopScanWindow", 0),
                    GetProfileInt("Scanner Init", "WidthScanWindow", 0),
                    GetProfileInt("Scanner Init", "HeightScanWindow", 0)),
              moved);
    ASSERT_TRUE(Pump([&] { return Window() == nullptr; }));
    Run(kScanCommand); // the port chosen before
    w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), moved);
    EXPECT_FALSE(w->m_pMarkCounter->isChecked());
}

// With the layer detector running (asphalt mode), the rows outside its two
// depth windows are darkened in the newest column.
TEST_F(ScanWindow, LayerDetectorDarkensTheRowsOutsideItsWindows) {
    if (!asphalt_test::InstallDetectorLibrary())
        GTEST_SKIP() << "the detector library is not built";
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
    ASSERT_TRUE(w->findChild<CAutoAsfaltDlg *>());
    ASSERT_TRUE(CStratafindBinding::Instance().HasDetector());
    const int from = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > from + 20; }));
    Key(w, Qt::Key_Z);
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    QApplication::processEvents();
    const std::vector<float> shown = w->ShownTrace();
    const int newest = WhichTrace(shown.data(), 256);
    ASSERT_GE(newest, 0);
    float ref = 0;
    std::vector<float> model(256);
    for (int t = 0; t <= newest; ++t) {
        for (int i = 0; i < 256; ++i)
            model[size_t(i)] = float(RadarModel::Sample(t, 0, i));
        ref = UpdateReference(ref, model.data(), 256);
    }
    const auto colour = [&](int sample) {
        return w->Palette()[ColourIndex(w->Scale(ref), float(RadarModel::Sample(newest, 0, sample)))] | 0xFF000000u;
    };
    int anchor = -1, cols = 0;
    const std::vector<uint32_t> ring = w->Display()->ImageCopy(nullptr, &cols, &anchor);
    const auto at = [&](int row) { return ring[size_t(row) * size_t(cols) + size_t(anchor)]; };
    // Every row of the column: outside both windows darkened, inside as it is (or a layer point).
    const CAsphaltTracking::Snapshot state = w->Asphalt().State();
    int outside = 0, inside = 0;
    for (int row = 0; row < 256; ++row) {
        const int *a = state.areas;
        if ((row <= a[0] || row >= a[1]) && (row <= a[2] || row >= a[3])) {
            ++outside;
            EXPECT_EQ(at(row), colour(row) & 0xFF555555u) << "outside, row " << row;
        } else {
            ++inside;
            EXPECT_TRUE(at(row) == colour(row) || at(row) == kLayerPointColour) << "inside, row " << row;
        }
    }
    EXPECT_GT(outside, 10);
    EXPECT_GT(inside, 10);
    Key(w, Qt::Key_Z);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
}

// A parameter set in force: its name in place of the controls it fixes, and P opens nothing.
TEST_F(ScanWindow, ParameterSetLayoutShowsTheSetAndPOpensNothing) {
    ScanSet("ApplaySetting", 1);
    WriteProfileString("Scanner Init", "SetName", "Asphalt_300");
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    for (QWidget *c : std::initializer_list<QWidget *>{w->m_pParams, w->m_pGain, w->m_pStack, w->m_pFine, w->m_pSweep})
        EXPECT_FALSE(c->isVisible()) << c->objectName().toStdString();
    EXPECT_TRUE(w->m_pSetName->isVisible());
    std::string want = LoadString(51560);
    want.replace(want.find("%s"), 2, "Asphalt_300");
    EXPECT_EQ(w->m_pSetName->text().toStdString(), want);
    EXPECT_EQ(ModalsShownWhile([&] { Key(w, Qt::Key_P); }), std::vector<std::string>{})
        << "the parameters dialog opened under a set";
}

// The keys of the window reach its commands from any of its widgets; keys
// for its modal dialogs and unlisted keys are left alone.
TEST_F(ScanWindow, KeysDriveTheWindowsCommands) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QWidget *anyWidget = w->m_pGain; // a spin box would take the digits itself
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(anyWidget, k, m);
        QApplication::processEvents();
    };
    key(Qt::Key_C);
    EXPECT_FALSE(w->Engine().RadarOn()) << "C switches the radar off";
    EXPECT_FALSE(w->m_pLink->isChecked());
    key(Qt::Key_C);
    EXPECT_TRUE(w->Engine().RadarOn());
    const int mode = w->Engine().m_ScanPar[scanpar::kScanMode];
    key(Qt::Key_V);
    EXPECT_EQ(w->Engine().m_ScanPar[scanpar::kScanMode], (mode + 1) % 3) << "V is the mode button";
    EXPECT_EQ(w->m_pMode->text().toStdString(), LoadString(52043 + unsigned((mode + 1) % 3)));
    key(Qt::Key_V);
    key(Qt::Key_V);
    key(Qt::Key_Pause);
    EXPECT_TRUE(w->IsPaused());
    EXPECT_TRUE(w->Engine().Paused());
    key(Qt::Key_F);
    EXPECT_FALSE(w->IsPaused()) << "any other key ends the pause";
    key(Qt::Key_Z);
    EXPECT_TRUE(w->IsPaused());
    key(Qt::Key_Z);
    EXPECT_FALSE(w->IsPaused());
    const int gain = w->m_pGain->value();
    key(Qt::Key_5);
    EXPECT_NE(w->m_pGain->value(), gain) << "a digit without a label set goes on to the control";
    key(Qt::Key_R);
    EXPECT_TRUE(w->Engine().Recording());
    key(Qt::Key_R);
    EXPECT_FALSE(w->Engine().Recording());
    QPointer<CScanDlg> window = w;
    const auto stops = [&] {
        const auto requests = emu.Requests();
        return std::count_if(requests.begin(), requests.end(), [](const EmuRequest &r) { return r.command == 4; });
    };
    const auto stopsBefore = stops();
    key(Qt::Key_R);
    key(Qt::Key_X);
    EXPECT_FALSE(w->Engine().Recording()) << "X stops the recording first";
    EXPECT_TRUE(w->Engine().RadarOn());
    key(Qt::Key_X);
    EXPECT_FALSE(w->Engine().RadarOn()) << "then the radar";
    EXPECT_TRUE(Pump([&] { return stops() > stopsBefore; })) << "the radar got its stop";
    ASSERT_TRUE(w->isVisible());
    Messages().answers = {MsgAnswer::Cancel};
    key(Qt::Key_X);
    ASSERT_TRUE(window && window->isVisible()) << "the operator said no";
    key(Qt::Key_X);
    EXPECT_TRUE(!window || !window->isVisible()) << "then the window closes";
}

// Paused, the arrows move the cursor over the traces and Down marks the one under it.
TEST_F(ScanWindow, PauseCursorMarksATraceBehindTheNewest) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    // Paced: a filled profile would end the recording before the save.
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 200));
    Key(w, Qt::Key_Left); // pauses first
    ASSERT_TRUE(w->IsPaused());
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    QApplication::processEvents();
    const int newest = Stored(w);
    const int cursor = w->CursorPos();
    // The cursor stayed on the trace shown when the pause began, one step back from it.
    EXPECT_GE(cursor, newest - 3);
    EXPECT_LT(cursor, newest);
    for (int i = 0; i < 6; ++i)
        Key(w, Qt::Key_Left);
    Key(w, Qt::Key_Right);
    Key(w, Qt::Key_Down);
    Key(w, Qt::Key_Z);
    ASSERT_FALSE(w->IsPaused());
    ASSERT_TRUE(PumpStored(w, newest + 50));
    Key(w, Qt::Key_R);
    Key(w, Qt::Key_S);
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(w->Engine().m_strFileName));
    std::vector<int> marks;
    for (int i = 0; i < p.m_header.nTraces; ++i)
        if (p.m_pTraceHeaders[size_t(i)].nMarkId != 0)
            marks.push_back(i);
    // Six more back, one forward.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], cursor - 5);
}

// Spins, sliders and check boxes write what the radar and the colour scale use.
TEST_F(ScanWindow, ControlsSetStackingShiftsGainAndColours) {
    ScanSet("DevSum", 16);
    ScanSet("NSum", 4);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CAcqEngine &e = w->Engine();
    const auto nsum = [&] {
        std::lock_guard<std::mutex> lk(e.m_csData);
        return e.m_ScanPar[scanpar::kNSum];
    };
    ASSERT_EQ(w->m_pStack->value(), 4);
    // Below the device's stacking the steps double; above it they go by the device's 16.
    const int up[] = {8, 16, 32, 48};
    for (int want : up) {
        w->m_pStack->stepUp();
        EXPECT_EQ(nsum(), want);
        EXPECT_EQ(w->m_pStack->value(), want);
        EXPECT_EQ(w->m_pStackText->text(), QString::number(want));
    }
    // Down: by the device's stacking to it, then a power of two on the device below it.
    for (int want : {32, 16, 8}) {
        w->m_pStack->stepDown();
        EXPECT_EQ(nsum(), want);
    }

    w->m_pFine->setValue(0);
    w->m_pFine->stepDown();
    EXPECT_EQ(w->m_pFine->value(), w->m_pFine->maximum()) << "the shift wraps";
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], w->m_pFine->maximum());
        EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 3], w->m_pFine->maximum()) << "channels 0 to 11 together";
    }
    // Held between steps, so that the search cannot move the shift before it is read.
    e.Pause(true);
    ASSERT_TRUE(Pump([&] { return e.Held(); }));
    QTest::mouseClick(w->m_pAutoShift, Qt::LeftButton);
    EXPECT_EQ(w->m_pFine->value(), 0) << "the automatic shift starts from none";
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], 0);
    }
    ASSERT_TRUE(e.AutoShiftOn());
    e.Pause(false);
    // The model's wave comes into the first samples within one of its cycles:
    // the search ends, the box is cleared and the spins show where it stopped.
    ASSERT_TRUE(Pump([&] { return !e.AutoShiftOn() && !w->m_pAutoShift->isChecked(); }));
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        EXPECT_EQ(w->m_pFine->value(), e.m_ScanPar[scanpar::kFine + 11]);
        EXPECT_EQ(w->m_pCoarse->value(), e.m_ScanPar[scanpar::kCoarse + 11]);
    }

    w->m_pGain->setValue(3);
    QTest::mouseClick(w->m_pAutoGain, Qt::LeftButton);
    EXPECT_EQ(w->m_pGain->value(), 0);
    EXPECT_EQ(w->m_pAutoGain->text().toStdString(), LoadString(33085));
    QTest::mouseClick(w->m_pAutoGain, Qt::LeftButton);
    EXPECT_EQ(w->m_pGain->value(), 3) << "the manual gain comes back";

    // The asphalt button opens its dialog (here without the detector library) and closes it again.
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
    QPointer<CAutoAsfaltDlg> asphalt = w->findChild<CAutoAsfaltDlg *>();
    ASSERT_TRUE(asphalt);
    const int before = w->Engine().TraceNumber();
    EXPECT_TRUE(Pump([&] { return w->Engine().TraceNumber() > before + 20; })) << "traces go on";
    EXPECT_TRUE(asphalt);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(asphalt);

    w->m_pContrast->setValue(w->m_pContrast->maximum());
    EXPECT_FLOAT_EQ(w->Scale(1000).upper, 1.f) << "contrast slider at its maximum gives contrast 1";
    w->m_pBrightness->setValue(100);
    EXPECT_FLOAT_EQ(w->Scale(1000).upper, 101.f);
}

// The asphalt mode in the running window: the emulator serves a road whose
// asphalt course lies between samples 85 and 230 of 512; "Асфальт" opens the
// dialog with the layer detector, its fields show the thickness the detector
// finds, and a recorded run leaves a road report of those thicknesses.
TEST_F(ScanWindow, AsphaltShowsTheThicknessOfTheRoad) {
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    ScanSet("NSample", 512);
    model.samples = [](int t, int, int i) {
        auto ricker = [](double tau) {
            const double a = 0.35 * tau;
            return (1 - 2 * a * a) * std::exp(-a * a);
        };
        const int noise = (t * 131 + i * 17) % 61 - 30;
        return int16_t(std::lround(3000 * ricker(i - 85) + 1500 * ricker(i - 230) + noise));
    };
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    double range, eps;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        range = w->Engine().SweepRange();
        eps = w->Engine().m_Profile.m_header.fEpsilon;
    }
    ASSERT_GT(range, 0);
    // The detector's windows around the two boundaries; a result every 10 cm.
    const auto ns = [&](int sample) { return QString::asprintf("%.1f", sample * range / 512).toStdString(); };
    WriteProfileString("Scanner Init", "ILA_UpLimit", ns(50));
    WriteProfileString("Scanner Init", "ILA_BotLimit", ns(120));
    WriteProfileString("Scanner Init", "ILA_UpLimit2", ns(150));
    WriteProfileString("Scanner Init", "ILA_BotLimit2", ns(300));
    ScanSet("ILA_MaxWidth", 1000);
    ScanSet("ILA_Interval", 100);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
    CAutoAsfaltDlg *dlg = w->findChild<CAutoAsfaltDlg *>();
    ASSERT_NE(dlg, nullptr);
    auto *thickness = dlg->findChild<QLabel *>("static1519");
    const double v = 15 / std::sqrt(eps > 0 ? eps : 1.0);
    const double want = 145 * range / 512 * v, tolerance = 2 * range / 512 * v;
    ASSERT_TRUE(Pump([&] { return thickness->text().toDouble() > 0; })) << "no thickness shown";
    EXPECT_NEAR(thickness->text().toDouble(), want, tolerance) << thickness->text().toStdString();

    // "Запись" into an HTML report, then a run of the profile.
    struct Asker final : IFileAsker {
        std::string path;
        std::string Ask(const FileAsk &) override { return path; }
    } asker;
    asker.path = TestPath("road.htm");
    SetFileAsker(&asker);
    QTest::mouseClick(dlg->findChild<QPushButton *>("button1521"), Qt::LeftButton);
    SetFileAsker(&ProfileNames());
    ASSERT_TRUE(dlg->Recording());
    // Paced: a filled profile would end the recording, and the second R start another.
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpStored(w, 300));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    const std::string report = ReadBytes(asker.path);
    ASSERT_TRUE(report.ends_with("</body></html>")) << "the stop ends the report";
    // Every thickness of the report (the second cell of each block) is the road's.
    int rows = 0;
    for (size_t at = report.find("<td>K0+"); at != std::string::npos; at = report.find("<td>K0+", at + 1)) {
        const size_t cell = report.find("<td>", at + 4) + 4;
        const double cm = std::atof(report.c_str() + cell);
        EXPECT_NEAR(cm, want, tolerance) << report.substr(at, 60);
        ++rows;
    }
    EXPECT_GE(rows, 10) << "300 traces 7 mm apart: a result every 10 cm";
    EXPECT_EQ(w->findChild<CAutoAsfaltDlg *>(), dlg) << "the dialog stays through the run";
}

// A radar that goes silent after the warm-up: the engine's errors reach the
// window's title by queued calls, naming the link's port.
// Distance summing on ("Начало") with a start of 100 cm: the first saved
// profile starts at 1000 mm, the next one where the first ended, and the
// start spin shows each end in centimetres.
TEST_F(ScanWindow, DistanceSummingChainsTheStartsOfSavedProfiles) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->m_pStart->isEnabled());
    QTest::mouseClick(w->m_pDistanceSum, Qt::LeftButton);
    ASSERT_TRUE(w->m_pDistanceSum->isChecked());
    ASSERT_TRUE(w->m_pStart->isEnabled());
    w->m_pStart->setValue(100);
    const auto recordAndSave = [&](int traces) {
        Key(w, Qt::Key_R);
        EXPECT_TRUE(w->Engine().Recording());
        EXPECT_TRUE(Pump([&] { return Stored(w) >= traces; }));
        Key(w, Qt::Key_R);
        EXPECT_FALSE(w->Engine().Recording());
        const std::string before = w->Engine().m_strFileName;
        Key(w, Qt::Key_S);
        EXPECT_NE(w->Engine().m_strFileName, before);
        auto p = std::make_unique<CF4Profile>(false);
        EXPECT_TRUE(p->LoadFile(w->Engine().m_strFileName)) << w->Engine().m_strFileName;
        return p;
    };
    const auto first = recordAndSave(20);
    const F4ProfileHeader &h1 = first->m_header;
    EXPECT_EQ(int64_t(h1.llStartCoordinate), 1000);
    ASSERT_GT(h1.nStepX, 0);
    ASSERT_GE(h1.nTraces, 20);
    const int64_t end1 = 1000 + int64_t(h1.nStepX) * h1.nTraces;
    ASSERT_TRUE(Pump([&] { return w->m_pStart->value() == int(end1 / 10); })) << w->m_pStart->value();

    const auto second = recordAndSave(30);
    const F4ProfileHeader &h2 = second->m_header;
    EXPECT_EQ(int64_t(h2.llStartCoordinate), end1);
    const int64_t end2 = end1 + int64_t(h2.nStepX) * h2.nTraces;
    EXPECT_TRUE(Pump([&] { return w->m_pStart->value() == int(end2 / 10); })) << w->m_pStart->value();

    // Summing off: the start stays where the operator put it.
    QTest::mouseClick(w->m_pDistanceSum, Qt::LeftButton);
    ASSERT_FALSE(w->m_pStart->isEnabled());
    const int kept = w->m_pStart->value();
    recordAndSave(10);
    QApplication::processEvents();
    EXPECT_EQ(w->m_pStart->value(), kept);
}

// Continuous storage with distance summing: the file starts at the spin's
// 100 cm, the spin then shows where the wheel stopped, and the next
// recording's file starts there.
TEST_F(ScanWindow, ContinuousRecordingStartsWhereTheLastOneStopped) {
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pDistanceSum, Qt::LeftButton);
    ASSERT_TRUE(w->m_pDistanceSum->isChecked());
    w->m_pStart->setValue(100);
    // Paced: a stalled test must not find the profile filled and the
    // recording gone on into a second file.
    PaceRadar(w);
    const auto record = [&](int traces) {
        Key(w, Qt::Key_R);
        EXPECT_TRUE(w->Engine().Recording());
        const std::string path = w->Engine().m_strFileName;
        EXPECT_TRUE(PumpStored(w, traces));
        Key(w, Qt::Key_R);
        EXPECT_FALSE(w->Engine().Recording());
        auto p = std::make_unique<CF4Profile>(false);
        EXPECT_TRUE(p->LoadFile(path)) << path;
        return p;
    };
    const auto first = record(40);
    EXPECT_EQ(int64_t(first->m_header.llStartCoordinate), 1000);
    ASSERT_GE(first->m_header.nTraces, 40);
    // The wheel (7 mm a trace) has gone at least to the last stored trace.
    const int lastPos = first->m_pTraceHeaders[size_t(first->m_header.nTraces - 1)].nPosition;
    ASSERT_GT(lastPos, 0);
    ASSERT_TRUE(Pump([&] { return w->m_pStart->value() >= (1000 + lastPos) / 10; })) << w->m_pStart->value();
    // Where the wheel stopped: the next file starts there.
    const int spin = w->m_pStart->value();
    const auto second = record(20);
    EXPECT_EQ(int64_t(second->m_header.llStartCoordinate), int64_t(spin) * 10);
}

TEST(ScanWindowStatus, SilentRadarTurnsUpInTheTitleAfterTheWarmUp) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    CRadarDev::SetRequestSpacing(0);
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
    ScanSet("NSample", 256);
    ScanSet("CmdGetData", 9);
    WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
    FakeClock clock;
    {
        CScanDlg w(nullptr, &clock);
        ASSERT_TRUE(w.Open());
        w.show();
        QTest::mouseClick(w.m_pLink, Qt::LeftButton);
        ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > 5; }));
        // A silent radar: only the line's own time-outs count.
        CSerPort::SetAnswerSlack(0);
        model.mute = true;
        QTest::qWait(300);
        EXPECT_EQ(w.ErrorCount(), 0u) << "inside the first minute";
        const QString before = w.windowTitle();
        // Silent since inside the first minute: told at once after it, the port's device named.
        clock.Advance(CAcqEngine::kGraceMs);
        std::string named = LoadString(51671);
        named.replace(named.find("%s"), 2, w.Radar().PortName() + " " + w.Radar().DevicePath());
        ASSERT_TRUE(Pump([&] { return w.windowTitle().toStdString() == named; })) << w.windowTitle().toStdString();
        EXPECT_GE(w.ErrorCount(), 1u);
        EXPECT_NE(w.windowTitle(), before);
        model.mute = false;
        while (w.isVisible())
            w.reject();
    }
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    CSerPort::SetAnswerSlack(0);
}

// The readout tests' line: 256 samples, one trace a step by command 9 over
// the emulator's pty, no spacing between requests.
static void ReadoutLine(RadarEmulator &emu, int typeSensor) {
    CRadarDev::SetRequestSpacing(0);
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
    ScanSet("NSample", 256);
    ScanSet("NSum", 1);
    ScanSet("DevSum", 1);
    ScanSet("CmdGetData", 9);
    ScanSet("Scan Mode", 1);
    ScanSet("TypeSensor", typeSensor);
    ScanSet("PlayDing", 0);
    WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
}

// The window's readouts over a radar that was streaming before the program
// came (its counter far on, about to wrap): the distance "%0.1fм" from 0,
// never negative; the trace counter the count stored, also after the radar's
// last trace; the speed two lines, changed once in two seconds at most; and
// no speed of before once the line is lost.
TEST(ScanWindowReadouts, DistanceCounterAndSpeedAsTheyAre) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    model.Locked([&] { model.counter = [](int t) { return uint16_t(65000 + t * 7); }; });
    std::atomic<int> gate{1 << 30};
    model.ServeWhile([&](int t) { return t < gate.load(); });
    ReadoutLine(emu, 0); // the wheel: 215 mm x pi over 32 counts
    FakeClock clock;
    {
        CScanDlg w(nullptr, &clock);
        ASSERT_TRUE(w.Open());
        w.show();
        QTest::mouseClick(w.m_pLink, Qt::LeftButton);
        ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > 50 && !w.m_pDistance->text().isEmpty(); }));
        const QRegularExpression metres("^(\\d+)\\.\\dм$");
        const auto distance = [&] {
            const auto m = metres.match(w.m_pDistance->text());
            EXPECT_TRUE(m.hasMatch()) << w.m_pDistance->text().toStdString();
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        EXPECT_GE(distance(), 0);
        const QRegularExpression speed("^\\d+\\.\\d\\dкм/ч\n\\d+(\\.\\d\\dкм/ч)?$");
        EXPECT_TRUE(speed.match(w.m_pSpeed->text()).hasMatch()) << w.m_pSpeed->text().toStdString();
        // Measured once the meter's ring is full: the wheel's speed on the second line.
        ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().endsWith("км/ч") && w.m_pSpeed->text().count("км/ч") == 2; }))
            << w.m_pSpeed->text().toStdString();
        EXPECT_TRUE(speed.match(w.m_pSpeed->text()).hasMatch()) << w.m_pSpeed->text().toStdString();
        Shot("readouts-midstream");
        // The clock stands: the speed shown stays while traces come.
        const QString shown = w.m_pSpeed->text();
        const int traces = w.Engine().TraceNumber();
        ASSERT_TRUE(PumpWhileMoving([&] { return w.Engine().TraceNumber() > traces + 200; },
                                    [&] { return long(w.Engine().TraceNumber()); }));
        EXPECT_EQ(w.m_pSpeed->text(), shown);

        QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
        ASSERT_TRUE(w.Engine().Recording());
        ASSERT_TRUE(Pump([&] { return w.Engine().StoredTrace() >= 100; }))
            << "recording " << w.Engine().Recording() << ", line lost " << w.Engine().LineLost() << ", steps "
            << w.Engine().TraceNumber() << ", stored " << w.Engine().StoredTrace() << ", sent " << model.TracesSent();
        gate = model.TracesSent(); // the radar stops
        int stored = -1;
        ASSERT_TRUE(Pump([&] {
            const int now = w.Engine().StoredTrace();
            const bool settled = now == stored;
            stored = now;
            QTest::qWait(200);
            return settled && w.m_pTraces->text() == QString::number(now);
        })) << w.m_pTraces->text().toStdString() << " shown, " << stored << " stored";

        // The line is lost: no speed of before.
        clock.Advance(CAcqEngine::kGraceMs + 1);
        CSerPort::SetAnswerSlack(0);
        model.mute = true;
        gate = 1 << 30;
        ASSERT_TRUE(Pump([&] { return w.Engine().LineLost(); }));
        ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().startsWith("0.00км/ч"); })) << w.m_pSpeed->text().toStdString();
        EXPECT_NE(w.windowTitle().toStdString().find(w.Radar().DevicePath()), std::string::npos)
            << w.windowTitle().toStdString();
        Shot("readouts-lost");
        model.mute = false;
        while (w.isVisible())
            w.reject();
    }
    model.ServeWhile({});
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    CSerPort::SetAnswerSlack(0);
}

// A recording counts its distance from its start; the speed meter runs on
// along the survey. Measured across the start, the wheel's speed came out
// negative for the meter's 300 traces, and the readout held it two seconds.
TEST(ScanWindowReadouts, TheWheelsSpeedStaysTrueAcrossTheRecordingsStart) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    std::atomic<int> gate{400};
    model.ServeWhile([&](int t) { return t < gate.load(); });
    ReadoutLine(emu, 13); // positions are the counter's counts (mm), 7 a trace
    FakeClock clock;
    {
        CScanDlg w(nullptr, &clock);
        ASSERT_TRUE(w.Open());
        w.show();
        QTest::mouseClick(w.m_pLink, Qt::LeftButton);
        // The meter's ring full before the recording: both speeds shown.
        ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().count("км/ч") == 2; })) << w.m_pSpeed->text().toStdString();
        ASSERT_TRUE(Pump([&] { return model.TracesSent() >= 400 && w.Engine().TraceNumber() >= 390; }));
        QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
        ASSERT_TRUE(w.Engine().Recording());
        // The readout is due again; 100 traces of the recording come.
        clock.Advance(2001);
        gate = model.TracesSent() + 100;
        std::string negative;
        const auto stored = [&](int count) {
            return Pump([&] {
                if (negative.empty() && w.m_pSpeed->text().contains('-'))
                    negative = w.m_pSpeed->text().toStdString();
                return w.Engine().StoredTrace() >= count;
            });
        };
        ASSERT_TRUE(stored(100));
        // The ring full again from the recording's start: the wheel's 7 counts against the trace step.
        gate = model.TracesSent() + 250;
        ASSERT_TRUE(stored(350));
        clock.Advance(2001);
        gate = model.TracesSent() + 100;
        ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().count("км/ч") == 2; })) << w.m_pSpeed->text().toStdString();
        EXPECT_EQ(negative, "") << "a negative speed was shown";
        const QStringList speed = w.m_pSpeed->text().split('\n');
        ASSERT_EQ(speed.size(), 2) << w.m_pSpeed->text().toStdString();
        const double bySteps = speed[0].section("км/ч", 0, 0).toDouble(), byWheel = speed[1].chopped(4).toDouble();
        int step = 0;
        {
            std::lock_guard<std::mutex> lk(w.Engine().m_csData);
            step = w.Engine().m_Profile.m_header.nStepX;
        }
        ASSERT_GT(step, 0);
        ASSERT_GT(bySteps, 0);
        EXPECT_NEAR(byWheel / bySteps, 7.0 / step, 0.02 * 7.0 / step) << w.m_pSpeed->text().toStdString();
        while (w.isVisible())
            w.reject();
    }
    model.ServeWhile({});
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    CSerPort::SetAnswerSlack(0);
}

// The fast network unit is measured on every FastCounter-th trace alone:
// the meter's 300 slots then span 300 x FastCounter traces, which its
// factor counts in. Measured on each trace the speed by the trace step came
// out FastCounter times too high beside the wheel's.
TEST(ScanWindowReadouts, FastNetworkUnitIsMeasuredOnEveryFastCounterthTrace) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    model.Locked([&] { model.counter = [](int t) { return uint16_t(t * 7); }; });
    ReadoutLine(emu, 0);
    ScanSet("FastEthernet", 1);
    ScanSet("FastCounter", 4);
    FakeClock clock;
    {
        CScanDlg w(nullptr, &clock);
        ASSERT_TRUE(w.Open());
        w.show();
        QTest::mouseClick(w.m_pLink, Qt::LeftButton);
        // The clock stands: the first speed measured once the ring is full stays shown.
        ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().count("км/ч") == 2; })) << w.m_pSpeed->text().toStdString();
        // Counted as the radar sent them: the window's own count starts again
        // at the display's first column once a slow window thread skips columns.
        EXPECT_GE(long(model.TracesSent()), 300 * 4);
        const QStringList speed = w.m_pSpeed->text().split('\n');
        ASSERT_EQ(speed.size(), 2);
        int step = 0;
        double perCount = 0;
        {
            std::lock_guard<std::mutex> lk(w.Engine().m_csData);
            step = w.Engine().m_Profile.m_header.nStepX;
            perCount = w.Engine().m_dDistPerCount;
        }
        ASSERT_GT(step, 0);
        const double bySteps = speed[0].section("км/ч", 0, 0).toDouble(), byWheel = speed[1].chopped(4).toDouble();
        ASSERT_GT(bySteps, 0);
        // Over the same traces: 7 counts a trace against one trace step a trace.
        const double want = 7.0 * perCount / step;
        EXPECT_NEAR(byWheel / bySteps, want, 0.02 * want) << w.m_pSpeed->text().toStdString();
        while (w.isVisible())
            w.reject();
    }
    model.ServeWhile({});
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    CSerPort::SetAnswerSlack(0);
}

// ---- the fast display alone ----

class FastDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        d.resize(400, 200);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, 60000));
    }
    std::vector<uint32_t> Column(uint32_t colour, int n = 512) { return std::vector<uint32_t>(size_t(n), colour); }
    uint32_t At(int row, int column) {
        int rows = 0, cols = 0;
        const auto img = d.ImageCopy(&rows, &cols, nullptr);
        return img[size_t(row) * size_t(cols) + size_t(column)];
    }
    CDX9TraceDisplay d;
};

TEST_F(FastDisplay, RowsFollowSamplesAndBlocksThinnedAbove2048) {
    struct Case {
        unsigned samples;
        int blocks, rows, step;
    };
    const Case cases[] = {{512, 1, 512, 1}, {2048, 1, 2048, 1}, {4096, 1, 2048, 2}, {3000, 1, 1500, 2}, {512, 3, 1536, 1}};
    for (const Case &c : cases) {
        ASSERT_TRUE(d.Resize(c.samples, 100, c.blocks));
        EXPECT_EQ(d.ImageRows(), c.rows) << c.samples;
        EXPECT_EQ(d.SampleStep(), c.step) << c.samples;
        EXPECT_EQ(d.ImageColumns(), 100);
    }
    EXPECT_FALSE(d.Resize(1, 100, 1));
    // Every second sample of 4096 reaches a row.
    ASSERT_TRUE(d.Resize(4096, 10, 1));
    std::vector<uint32_t> c(4096);
    for (int i = 0; i < 4096; ++i)
        c[size_t(i)] = uint32_t(i);
    ASSERT_TRUE(d.AddTraceColumn(c.data(), nullptr, 4096, 3, true));
    EXPECT_EQ(At(0, 3), 0u);
    EXPECT_EQ(At(1, 3), 2u);
    EXPECT_EQ(At(2047, 3), 4094u);
}

TEST_F(FastDisplay, ColumnsWrapAndTheNewestStandsAtTheRightEdge) {
    ASSERT_TRUE(d.Resize(512, 100, 1));
    ASSERT_TRUE(d.Clear(0xFF000000));
    const auto red = Column(0xFFFF0000), blue = Column(0xFF0000FF), white = Column(0xFFFFFFFF);
    EXPECT_FALSE(d.AddTraceColumn(nullptr, nullptr, 512, 0, true));
    EXPECT_FALSE(d.AddTraceColumn(red.data(), nullptr, 0, 0, true));
    ASSERT_TRUE(d.AddTraceColumn(red.data(), nullptr, 512, -1, true));
    EXPECT_EQ(At(5, 99), 0xFFFF0000u) << "column -1 is the last";
    ASSERT_TRUE(d.AddTraceColumn(blue.data(), nullptr, 512, 100, true));
    EXPECT_EQ(At(5, 0), 0xFF0000FFu) << "the column count is column 0";
    ASSERT_TRUE(d.AddTraceColumn(white.data(), nullptr, 512, 57, true));
    const QImage img = d.grabFramebuffer();
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(img.width() - 1, 100), 0xFFFFFFFFu) << "newest at the right edge";
    EXPECT_EQ(img.pixel(img.width() / 2, 100), 0xFF000000u);
    // Column 0 (blue) is 43 columns after the newest: 43 % of the width from the left.
    EXPECT_EQ(img.pixel(int(img.width() * 42.5 / 100), 100), 0xFF0000FFu);

    // While paused the marker line runs red at the top to black at the bottom.
    d.m_fMarkerLineX = 99.f;
    d.m_bMarkerLine = true;
    const QImage marked = d.grabFramebuffer();
    EXPECT_GT(qRed(marked.pixel(marked.width() - 1, 0)), 240);
    EXPECT_LT(qRed(marked.pixel(marked.width() - 1, marked.height() - 1)), 10);
}

TEST_F(FastDisplay, BackwardMovementAnchorsThePictureWithAMarker) {
    ASSERT_TRUE(d.Resize(16, 50, 1));
    const auto a = Column(1, 16), m = Column(0x00FFFFFF, 16), b = Column(2, 16);
    int anchor = -1;
    d.AddTraceColumn(a.data(), m.data(), 16, 10, true);
    d.AddTraceColumn(b.data(), m.data(), 16, 9, false); // going back
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 10) << "the picture stops scrolling";
    EXPECT_EQ(d.MarkerColumn(), 8) << "one beyond the newest, in the direction of travel";
    EXPECT_EQ(At(0, 8), 0x00FFFFFFu);
    d.AddTraceColumn(a.data(), m.data(), 16, 11, true); // one past the anchor: still anchored
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 10);
    EXPECT_EQ(At(0, 8), 1u) << "the old marker is written over with the trace";
    d.AddTraceColumn(a.data(), m.data(), 16, 12, true); // more than one past: scrolling again
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 12);
    EXPECT_EQ(d.MarkerColumn(), -1);
}

// Forward again past the ring's end: two columns beyond the anchor scroll the picture again.
TEST_F(FastDisplay, ForwardAcrossTheRingsEndScrollsAgain) {
    ASSERT_TRUE(d.Resize(16, 50, 1));
    const auto a = Column(1, 16), m = Column(0x00FFFFFF, 16);
    int anchor = -1;
    d.AddTraceColumn(a.data(), m.data(), 16, 48, true);
    d.AddTraceColumn(a.data(), m.data(), 16, 47, false); // going back
    d.AddTraceColumn(a.data(), m.data(), 16, 48, true);
    d.AddTraceColumn(a.data(), m.data(), 16, 49, true); // one past: still anchored
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 48);
    d.AddTraceColumn(a.data(), m.data(), 16, 0, true); // two past, across the end
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 0);
    EXPECT_EQ(d.MarkerColumn(), -1);
    // Behind the anchor the picture stays.
    d.AddTraceColumn(a.data(), m.data(), 16, 40, false);
    d.AddTraceColumn(a.data(), m.data(), 16, 45, true);
    d.ImageCopy(nullptr, nullptr, &anchor);
    EXPECT_EQ(anchor, 0) << "five behind the anchor is not ahead of it";
}

namespace {

// The model traces of a profile's traces, checked to follow one another.
::testing::AssertionResult Consecutive(const std::function<bool(int, float *)> &read, int traces, int n) {
    std::vector<float> tr(size_t(n) + 1);
    if (traces < 1 || !read(0, tr.data()))
        return ::testing::AssertionFailure() << "no traces";
    const int t0 = WhichTrace(tr.data(), n);
    if (t0 < 0)
        return ::testing::AssertionFailure() << "trace 0 is no trace of the radar";
    for (int i = 1; i < traces; ++i)
        if (!read(i, tr.data()) || !IsModelTrace(tr.data(), n, t0 + i))
            return ::testing::AssertionFailure() << "trace " << i << " does not follow";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Consecutive(CF4Profile &p) {
    return Consecutive([&](int i, float *tr) { return p.ReadTrace(tr, i, p.m_header.nSamples); }, p.m_header.nTraces,
                       p.m_header.nSamples);
}

::testing::AssertionResult Consecutive(CGPRProf &p) {
    std::vector<short> words(size_t(p.m_nStride));
    return Consecutive(
        [&](int i, float *tr) {
            if (!p.ReadTrace(words.data(), i))
                return false;
            std::copy_n(words.begin(), p.GetSampleCount(), tr);
            return true;
        },
        p.GetTraceCount(), p.GetSampleCount());
}

} // namespace

// With "ProfileKind" 0 the window records the older 16-bit profile: the
// ".dat" file holds the radar's samples, today's date "dd/mm/yy" and the
// operator cut at 20 bytes, and opens in the profile window. Closed after
// the save, the window hands over the screen's ring, 16-bit too.
TEST_F(ScanWindow, OlderProfileKindRecordsADatFile) {
    ScanSet("ProfileKind", 0);
    WriteProfileString("Scanner Init", "Operator", "OperatorWithAVeryLongName");
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording()) << StateOf(w);
    // "NRel" 2000: a full profile ends the recording.
    ASSERT_TRUE(Pump([&] { return !w->Engine().Recording() && w->m_pSave->isEnabled(); }, 120000));
    Shot("kind0-recorded");
    Key(w, Qt::Key_S);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_EQ(std::filesystem::path(path).extension(), ".dat");
    CGPRProf file(false);
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.GetTraceCount(), 2000);
    ASSERT_EQ(file.GetSampleCount(), 256);
    EXPECT_TRUE(Consecutive(file));
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%d/%m/%y", std::localtime(&now));
    EXPECT_STREQ(file.m_header.Date, today);
    EXPECT_STREQ(file.m_header.Operator, "OperatorWithAVeryLon");
    CDelvora32Doc *opened = app.OpenDocumentFile(path);
    ASSERT_NE(opened, nullptr) << "the profile window did not open the file";
    Shot("kind0-opened");
    EXPECT_EQ(opened->m_nTraceCount, 2000);
    {
        // Opened as the program's storage option says: the older profile or its float copy.
        std::vector<short> words(size_t(file.m_nStride));
        ASSERT_TRUE(file.ReadTrace(words.data(), 1999));
        for (int i : {0, 100, 255}) {
            const float got = opened->m_nLiveProfile ? opened->m_profile.GetSample(1999, i)
                                                     : float(opened->m_oldProfile.GetSample(1999, i));
            EXPECT_EQ(got, float(words[size_t(i)])) << i;
        }
    }

    const size_t docs = app.Documents().size();
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return app.Documents().size() > docs; })) << "nothing handed over";
    Shot("kind0-closed");
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents().back()->Document());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nLiveProfile, 0);
    CGPRProf &ring = doc->m_oldProfile;
    ASSERT_GE(ring.GetTraceCount(), 3);
    // The save programmed the radar anew, which may cost a trace: the newest two, in order.
    std::vector<short> words(size_t(ring.m_nStride));
    std::vector<float> tr(256);
    int t[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(ring.ReadTrace(words.data(), ring.GetTraceCount() - 2 + k));
        std::copy_n(words.begin(), 256, tr.begin());
        t[k] = WhichTrace(tr.data(), 256);
    }
    ASSERT_GE(t[0], 0);
    EXPECT_EQ(t[1], t[0] + 1);
}

// Closing the window hands its live profile over to a new document, nothing
// read back from disk: the recorded traces in order, with their positions.
TEST_F(ScanWindow, ClosingHandsTheRecordedTracesToADocument) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 500; }, [&] { return long(w->Engine().TraceNumber()); }));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    const int recorded = w->Engine().m_nRecordedTraces;
    ASSERT_GE(recorded, 500);
    EXPECT_TRUE(ListDir(TestPath("rec")).empty()) << "no file was saved";
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "nothing handed over";
    Shot("recorded-closed");
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    CF4Profile &p = doc->m_profile;
    ASSERT_EQ(p.m_header.nTraces, recorded);
    EXPECT_TRUE(Consecutive(p));
    // The counter moves 7 counts a trace.
    for (int i = 1; i < recorded; ++i)
        ASSERT_EQ(p.m_pTraceHeaders[size_t(i)].nPosition - p.m_pTraceHeaders[size_t(i - 1)].nPosition, 7) << i;
}

// With nothing recorded the document gets the screen's ring, newest last.
TEST_F(ScanWindow, ClosingWithoutARecordingHandsTheScreensRing) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 60; }));
    Key(w, Qt::Key_X);
    const int shown = w->Engine().TraceNumber();
    const int ring = 2 * w->Display()->width();
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "nothing handed over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    CF4Profile &p = doc->m_profile;
    ASSERT_GE(p.m_header.nTraces, std::min(shown, ring) - 1);
    ASSERT_LE(p.m_header.nTraces, ring);
    EXPECT_TRUE(Consecutive(p));
    for (int i = 1; i < p.m_header.nTraces; ++i)
        ASSERT_GT(p.m_pTraceHeaders[size_t(i)].nPosition, p.m_pTraceHeaders[size_t(i - 1)].nPosition) << i;
}

// The screen's ring holds two traces a column of the image, and follows its
// width; the traces it held are kept newest first through a resize, so that
// closing still hands the screen over.
TEST_F(ScanWindow, TheScreensRingFollowsTheImageWidthAndKeepsItsTraces) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const auto capacity = [&] {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        return w->Engine().m_History.Capacity();
    };
    ASSERT_GT(w->Display()->width(), 100);
    EXPECT_EQ(capacity(), 2 * w->Display()->width());
    EXPECT_EQ(w->Display()->ImageColumns(), w->Display()->width());
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > capacity() + 50; }));
    const auto stops = [&] {
        int n = 0;
        for (const EmuRequest &r : emu.Requests())
            n += r.command == 4;
        return n;
    };
    const int stopsBefore = stops();
    Key(w, Qt::Key_X); // the radar off: the ring stands once the worker has stopped the scan
    ASSERT_FALSE(w->Engine().RadarOn());
    ASSERT_TRUE(Pump([&] { return stops() > stopsBefore; }));
    const int received = w->Engine().TraceNumber();
    int newest;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        ASSERT_TRUE(w->Engine().m_History.Wrapped());
        newest = w->Engine().m_History.Header(0)->nPosition;
    }
    const int wide = w->Display()->width();
    w->resize(w->width() - 200, w->height());
    ASSERT_TRUE(Pump([&] { return w->Display()->width() < wide; }));
    const int narrow = w->Display()->width();
    ASSERT_TRUE(Pump([&] { return capacity() == 2 * narrow; }));
    w->resize(w->width() + 300, w->height());
    ASSERT_TRUE(Pump([&] { return w->Display()->width() > wide; }));
    ASSERT_TRUE(Pump([&] { return capacity() == 2 * w->Display()->width(); }));
    EXPECT_EQ(w->Display()->ImageColumns(), w->Display()->width());
    ASSERT_EQ(w->Engine().TraceNumber(), received);
    Shot("ring-after-resize");
    Key(w, Qt::Key_X); // the question, answered OK
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "nothing handed over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    CF4Profile &p = doc->m_profile;
    // What the narrow ring could hold, the newest last.
    ASSERT_EQ(p.m_header.nTraces, 2 * narrow);
    EXPECT_TRUE(Consecutive(p));
    EXPECT_EQ(p.m_pTraceHeaders[size_t(p.m_header.nTraces - 1)].nPosition, newest);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
