// A survey in the running program as an operator does it: the port chosen
// in the chooser by a typed device path, a continuous recording, the radar's
// end of the line gone and back at the same path; the program's own radar
// emulator serving fewer samples than the window asks for; a save with the
// default folder. Runs under Xvfb: the fast display needs OpenGL.
#include "AcqLine.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "Delvora32App.h"
#include "DialogDriver.h"
#include "GeoradarEmulator.h"
#include "MainFrame.h"
#include "DocumentsFolder.h"
#include "Paths.h"
#include "PtyBridge.h"
#include "ScanAppDriver.h"
#include "ScanCommand.h"
#include "StringTable.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// The radar model behind a pseudo-terminal that can go away and come back.
struct Radar {
    Radar() : model(emu) {}
    RadarEmulator emu;
    RadarModel model;
};

class FieldSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        CRadarDev::SetRequestSpacing(0);
        docs = TestPath("Documents");
        fs::create_directories(ConfigDir());
        std::ofstream(JoinPath(ConfigDir(), "user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
        ScanSet("Serial Number", 12);
        ScanSet("NSum", 1);
        ScanSet("DevSum", 1);
        ScanSet("CmdGetData", 9);
        ScanSet("PlayDing", 0);
        ScanSet("Scan Mode", 1);
        ScanSet("TypeSensor", 13); // positions are the counter's counts (mm)
        ASSERT_TRUE(StartProgram(app));
    }
    void TearDown() override {
        CloseScanWindows(app);
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    CScanDlg *Window() { return ScanWindowOf(app); }
    // The scanning command through the menu; the chooser comes first while no port was ever chosen.
    CScanDlg *OpenWindow(const std::function<void(CSetPortDlg *)> &choose) {
        OnNextDialog<CSetPortDlg>(choose);
        app.MainFrame()->UpdateCommands();
        QAction *a = app.MainFrame()->Command(kScanCommand);
        EXPECT_NE(a, nullptr);
        if (!a)
            return nullptr;
        a->trigger();
        CScanDlg *w = Window();
        EXPECT_NE(w, nullptr) << "no acquisition window";
        return w;
    }
    std::string Status(CScanDlg *w) { return StatusOf(w); }
    // The traces taken so far: a wait for a count lasts while they come, however slowly a loaded
    // machine lets them; it fails only when they stop.
    static std::function<int()> Traces(CScanDlg *w) {
        return [w] { return w->Engine().TraceNumber() + w->Engine().StoredTrace(); };
    }
    // The program's own emulator answering on one end of the bridge; the
    // chooser is to come with nothing chosen, the other end as COM1's device.
    void ServeOn(PtyBridge &bridge, CGeoradarEmulator &emu) {
        WriteProfileInt(kCommSection, "SerialPortNumber", 1);
        WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));
        emu.Start();
        emu.SetAnswering(true);
        WriteProfileString(kCommSection, "COM1Device", bridge.Path(1));
        WriteProfileString(kCommSection, "SerialPortNumber", "");
    }

    std::string docs;
    CDelvora32App app;
};

// Samples that differ down the trace and from trace to trace.
// Held shut, it keeps the emulator's first trace back until Open.
class RampSource final : public IEmuTraceSource {
public:
    explicit RampSource(bool open = true) : m_open(open) {}
    ~RampSource() override { Open(); }
    void Open() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    int Traces() const override { return 5000; }
    int Samples() const override { return 256; }
    void Trace(int t, int16_t *out, int n) override {
        {
            // The deadline only ends a test that failed before opening.
            std::unique_lock<std::mutex> lk(m_lock);
            m_opened.wait_for(lk, std::chrono::minutes(1), [&] { return m_open; });
        }
        for (int i = 0; i < n; ++i)
            out[i] = int16_t((i * 97 + t * 13) % 4000 - 2000);
    }
    FileTime Time(int t) const override { return FileTime(130000000000000000LL + int64_t(t) * 20000); }
    int Marks() const override { return 0; }
    uint32_t MarkValue(int) const override { return 0; }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open;
};

} // namespace

// The chooser lists the machine's serial devices and takes a typed path; a
// continuous recording runs; the radar's end hangs up: one state in the
// title and the status line, no box, the file finished with every trace in
// order; a line put back at the same path is found again, the radar is
// programmed anew, the title names the antenna and the speed is positive.
TEST_F(FieldSurvey, PulledCableStopsTheRecordingOnceAndTheLineComesBack) {
    // The radar model answers every request, late on a loaded machine: a
    // late answer is not a lost trace. (The program's own emulator leaves
    // some requests unanswered, so its tests keep the line's own time-out.)
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    auto radar = std::make_unique<Radar>();
    if (!radar->emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    ScanSet("ContStor", 1);
    ScanSet("NSample", 256);
    ScanSet("NRel", 20000);
    const std::string link = TestPath("radar-tty");
    fs::create_symlink(radar->emu.SlavePath(), link);

    bool listed = false;
    CScanDlg *w = OpenWindow([&](CSetPortDlg *d) {
        QComboBox *box = d->DeviceBox();
        listed = box->count() == int(ListSerialDevices().size());
        if (fs::exists("/dev/ttyS0"))
            for (const SerialDevice &s : ListSerialDevices())
                if (s.path == "/dev/ttyS0")
                    listed = listed && box->findData(QString::fromStdString(s.path)) >= 0;
        d->Radio(1)->click();
        EXPECT_TRUE(box->isEnabled());
        box->setEditText(QString::fromStdString(link));
    });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(listed) << "the chooser does not list the machine's serial devices";
    EXPECT_EQ(GetProfileString(kCommSection, "COM1Device", ""), link);
    EXPECT_EQ(w->Radar().DevicePath(), link);

    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; })) << "no traces";
    // The title names the antenna once the window has taken the worker's news,
    // which a loaded window thread takes after the first traces.
    ASSERT_TRUE(Pump([&] { return w->windowTitle() != QString::fromUtf8("Поиск устройства"); }))
        << w->windowTitle().toStdString();
    const std::string antennaTitle = w->windowTitle().toStdString();
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().StoredTrace() >= 2000; }, Traces(w)))
        << w->Engine().StoredTrace();
    const std::string path = w->Engine().m_strFileName;

    radar->emu.HangUp();
    ASSERT_TRUE(Pump([&] { return w->Engine().LineLost() && !Status(w).empty(); })) << "the loss was never shown";
    EXPECT_FALSE(w->Engine().Recording());
    EXPECT_FALSE(w->m_pRecord->isChecked());
    EXPECT_NE(w->windowTitle().toStdString().find(link), std::string::npos) << w->windowTitle().toStdString();
    EXPECT_NE(Status(w).find(link), std::string::npos) << Status(w);
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path)) << path;
    const int n = p.m_header.nSamples;
    ASSERT_EQ(n, 256);
    ASSERT_GE(p.m_header.nTraces, 2000);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    for (int i = 1; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "trace " << i;
    }
    // The status and the event lines say where the file went.
    bool told = false;
    for (const std::string &line : w->EventLines())
        told = told || line.find(path) != std::string::npos;
    EXPECT_TRUE(told) << "no line names " << path;

    // A new line at the same path, as socat's link= makes it.
    radar.reset();
    fs::remove(link);
    radar = std::make_unique<Radar>();
    ASSERT_TRUE(radar->emu.Ok());
    fs::create_symlink(radar->emu.SlavePath(), link);
    ASSERT_TRUE(Pump([&] { return !w->Engine().LineLost(); })) << "the port was never retried";
    const int before = w->Engine().TraceNumber();
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().TraceNumber() > before + 400 && w->DistanceSpeed() > 0; },
                                Traces(w)))
        << "speed " << w->DistanceSpeed();
    EXPECT_EQ(w->windowTitle().toStdString(), antennaTitle);
    EXPECT_NE(Status(w).find("восстановлена"), std::string::npos) << Status(w);
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;
}

// The program's own emulator serves 256 samples while the window asks for
// its default 511: the window takes the radar's count and says so, and the
// picture is a radargram. A save with the default folder lands in the
// documents folder and the status bar names the file.
TEST_F(FieldSurvey, RadarsSampleCountIsTakenAndTheSaveSaysWhere) {
    PtyBridge bridge;
    if (!bridge.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RampSource source;
    CGeoradarEmulator emu(&source);
    ServeOn(bridge, emu);

    CScanDlg *w = OpenWindow([&](CSetPortDlg *d) { d->Radio(1)->click(); });
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().TraceNumber() > 200; }, Traces(w)))
        << "no radargram; status: " << Status(w);
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        EXPECT_EQ(w->Engine().m_ScanPar[scanpar::kNSample], 256);
    }
    EXPECT_NE(Status(w).find("256"), std::string::npos) << Status(w);
    EXPECT_NE(Status(w).find("511"), std::string::npos) << Status(w);
    ASSERT_TRUE(Pump([&] { return w->Display()->ImageRows() == 256; }));
    // Pixels of one column differ down the trace: a picture, not one colour.
    // The newest column is drawn on the display's next frame: grab until it shows.
    const auto columnColours = [&] {
        const QImage img = w->Display()->grabFramebuffer();
        std::set<QRgb> colours;
        if (img.isNull())
            return colours;
        const int x = img.width() - 3;
        for (int y = 0; y < img.height(); y += 7)
            colours.insert(img.pixel(x, y));
        return colours;
    };
    EXPECT_TRUE(Pump([&] { return columnColours().size() > 5u; })) << "a blank picture";

    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().StoredTrace() >= 100; }, Traces(w)));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->m_pSave->isEnabled(); }));
    QTest::mouseClick(w->m_pSave, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return Status(w).find(docs) != std::string::npos; })) << Status(w);
    const std::string file = w->Engine().m_strFileName;
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(docs));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists("C:")) << "a folder named after the Windows drive";
    EXPECT_NE(app.MainFrame()->statusBar()->currentMessage().toStdString().find(file), std::string::npos);
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(file));
    EXPECT_EQ(p.m_header.nSamples, 256);
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;
    for (int i = 0; i < 4 && w->isVisible(); ++i)
        w->reject();
    emu.Stop();
}

// A recording begun before the radar's first trace, with the window's 511
// samples (the operator pressing Record as the radar comes on): the window
// takes the radar's 256 and the recording goes on in that count, under the
// name it was given; no file of the other count is left behind.
TEST_F(FieldSurvey, RecordingBegunBeforeTheCountIsTakenGoesOnInTheRadarsCount) {
    PtyBridge bridge;
    if (!bridge.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    // No trace before the Record click: the count is taken from two of them.
    RampSource source(false);
    ScanSet("ContStor", 1);
    CGeoradarEmulator emu(&source);
    const struct Opener {
        RampSource &s;
        ~Opener() { s.Open(); } // before the emulator's worker is joined
    } opener{source};
    ServeOn(bridge, emu);

    CScanDlg *w = OpenWindow([&](CSetPortDlg *d) { d->Radio(1)->click(); });
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    const std::string path = w->Engine().m_strFileName;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        ASSERT_EQ(w->Engine().m_ScanPar[scanpar::kNSample], 511) << "the count was taken before the recording";
    }
    source.Open();
    ASSERT_TRUE(Pump([&] { return Status(w).find("256") != std::string::npos; })) << Status(w);
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().StoredTrace() >= 20 || !w->Engine().Recording(); },
                                Traces(w)));
    ASSERT_TRUE(w->Engine().Recording()) << "the recording ended by itself";
    EXPECT_EQ(w->Engine().m_strFileName, path) << "not the name the recording was given";
    EXPECT_TRUE(Pump([&] { return w->m_pRecord->isChecked(); }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    EXPECT_EQ(p.m_header.nSamples, 256);
    EXPECT_GE(p.m_header.nTraces, 20);
    int files = 0;
    for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
        files += e.path().extension() == ".gpr2";
    EXPECT_EQ(files, 1) << "a file of the other count left beside " << path;
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;
    for (int i = 0; i < 4 && w->isVisible(); ++i)
        w->reject();
    emu.Stop();
}

// The window's bottom fields and the slider buttons say what they are.
TEST_F(FieldSurvey, UnlabelledControlsHaveToolTips) {
    auto radar = std::make_unique<Radar>();
    if (!radar->emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", radar->emu.SlavePath());
    CSetPortDlg chooser;
    EXPECT_FALSE(chooser.EthernetButton()->toolTip().isEmpty());
    EXPECT_FALSE(chooser.EthernetButton()->accessibleName().isEmpty());
    ASSERT_TRUE(OpenScanWindow(app.MainFrame(), nullptr, false));
    CScanDlg *w = Window();
    ASSERT_NE(w, nullptr);
    for (const char *id : {"1501", "1371", "1571", "1572", "1573", "1574", "1575", "1069", "1066", "speed"}) {
        auto *c = w->findChild<QWidget *>(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(c->toolTip().isEmpty()) << id;
        EXPECT_FALSE(c->accessibleName().isEmpty()) << id;
    }
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
