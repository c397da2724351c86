// The road report of the asphalt mode in a run on the radar model: the
// acquisition engine feeds the detector, the detector the dialog, the dialog
// the report file. A disk that does not answer holds neither the engine nor
// the dialog up; when it answers, every result is on its kilometre's sheet,
// kilometre 1 too, which holds more results than one table.
#include "AcqLine.h"
#include "AsphaltCommand.h"
#include "AsphaltReport.h"
#include "AsphaltSupport.h"
#include "CAsphaltTracking.h"
#include "CAutoAsfaltDlg.h"
#include "EventPump.h"
#include "FileAsk.h"
#include "PythonCheck.h"
#include "SyntheticRoad.h"

#include <QPushButton>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kMmPerTrace = 200;

struct OneAnswer final : IFileAsker {
    std::string answer;
    std::string Ask(const FileAsk &) override { return answer; }
};

// Between the detector and the dialog: what the dialog was handed and kept
// (a result without a top is shown only).
class Counting final : public IAsphaltDialog {
public:
    explicit Counting(IAsphaltDialog *d) : m_d(d) {}
    int MinMax() const override { return m_d->MinMax(); }
    bool GlobalSearch() const override { return m_d->GlobalSearch(); }
    bool UseCalibration() const override { return m_d->UseCalibration(); }
    double CalibrationStep() const override { return m_d->CalibrationStep(); }
    float CalibrationAt(int i) const override { return m_d->CalibrationAt(i); }
    bool Calibrating() const override { return m_d->Calibrating(); }
    int ShowCurrent(double t, double b, double d, double v) override {
        if (t != 0) {
            std::lock_guard<std::mutex> lk(m);
            kept.push_back(std::lround(d));
        }
        ++handed;
        return m_d->ShowCurrent(t, b, d, v);
    }
    long long RoundToInterval(int d) const override { return m_d->RoundToInterval(d); }
    bool AddCalibrationSample(float a, int s, double ns) override {
        return m_d->AddCalibrationSample(a, s, ns);
    }
    void ShowVelocity(double v) override { m_d->ShowVelocity(v); }

    std::mutex m;
    std::vector<long> kept;
    std::atomic<int> handed{0};

private:
    IAsphaltDialog *m_d;
};

const char *const kSheets = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('\t'.join(['names'] + book.sheet_names()))
for sh in book.sheets():
    for r in range(6, sh.nrows):
        row = sh.row_values(r)
        for c in range(len(row)):
            if isinstance(row[c], str) and row[c].startswith('K') and c + 2 < len(row):
                print('%s\t%s\t%s' % (sh.name, row[c], row[c + 2]))
)";

} // namespace

TEST_F(AcqLine, RoadReportOfTwoAndAHalfKilometresWhileTheDiskWaits) {
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    if (!HavePythonModule("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    const stratafind_test::RoadProfile road = stratafind_test::MakeRoadProfile(3000);
    model.samples = [&road](int t, int, int i) {
        return int16_t(std::lround(road.traces[size_t(t % 3000)][size_t(i)]));
    };
    model.counter = [](int t) { return uint16_t(t * kMmPerTrace); };
    Set("NSample", 512);
    Set("NRel", 20000); // room for the whole run
    Set("Scan Mode", 1);
    Set("TypeSensor", 13); // positions are the counter's counts (mm)
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    WriteProfileInt("Scanner Init", "ILA_Interval", kMmPerTrace); // a result a trace
    OpenAndRun();

    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    CStratafindBinding binding;
    CAsphaltTracking tracking(binding);
    QWidget window;
    QPointer<CAutoAsfaltDlg> dialog;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        tracking.SetLiveHeader(&Engine().m_Profile.m_header);
        tracking.ResetWindows();
    }
    OnAsphalt(
        {&window, &tracking, &dialog, Engine().m_Profile.m_header.fEpsilon, "/tmp", Engine().SweepRange()});
    ASSERT_TRUE(dialog);
    Counting counting(dialog.data());
    tracking.Open(&counting);
    OneAnswer asker;
    asker.answer = TestPath("road.xls");
    SetFileAsker(&asker);
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1521"), Qt::LeftButton);
    SetFileAsker(nullptr);
    ASSERT_TRUE(dialog->Recording());

    asphalt_test::HeldDisk disk;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        Engine().m_pAsphalt = &tracking;
    }
    ASSERT_TRUE(Engine().StartRecording());
    OnAsphaltRecording(dialog, true);
    Engine().Pause(false);

    const int traces = 2700 * 1000 / kMmPerTrace; // 2.7 km
    // However slowly a loaded machine stores them: only a stop is a fault.
    const bool ran = PumpWhileMoving([&] { return Engine().StoredTrace() >= traces; },
                                     [&] { return Engine().StoredTrace(); });
    EXPECT_TRUE(ran) << "the engine stored " << Engine().StoredTrace() << " traces while the disk waited";
    EXPECT_EQ(disk.Writes(), 0);
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        Engine().m_pAsphalt = nullptr;
    }
    const int stored = Engine().StoredTrace();
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string recorded = Engine().m_strFileName;
    disk.Answer();
    OnAsphaltRecording(dialog, false); // the stop: the rest goes out, the file is whole
    tracking.Close();
    delete dialog.data();
    engine.reset();
    EXPECT_GE(disk.Writes(), 3) << "a kilometre a write at least";

    // No trace lost: the file holds every stored trace.
    CF4Profile file(false);
    ASSERT_TRUE(file.LoadFile(recorded));
    EXPECT_EQ(file.m_header.nTraces, stored);

    std::string out;
    ASSERT_EQ(RunPythonCheck(kSheets, "'" + TestPath("road.xls") + "'", &out), 0) << out;
    std::istringstream in(out);
    std::string line;
    std::vector<std::string> names;
    std::map<std::string, int> perSheet;
    std::multiset<long> metres;
    int chainages = 0, chainageSheets = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');)
            f.push_back(part);
        if (!f.empty() && f[0] == "names") {
            names.assign(f.begin() + 1, f.end());
        } else if (f.size() == 3) {
            ++chainages;
            ++perSheet[f[0]];
            // K<km>+<metres>: the sheet's kilometre.
            chainageSheets += f[1].rfind("K" + f[0].substr(0, f[0].size() - 2) + "+", 0) != 0;
            metres.insert(std::lround(std::stod(f[2])));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0km", "1km", "2km"})) << "a sheet per kilometre, no other";
    // Every result the dialog kept is on its kilometre's sheet, once.
    EXPECT_GE(counting.handed.load(), traces - 250) << "a result a trace";
    std::lock_guard<std::mutex> lk(counting.m);
    ASSERT_GE(counting.kept.size(), 100u);
    EXPECT_EQ(size_t(chainages), counting.kept.size());
    EXPECT_EQ(metres, std::multiset<long>(counting.kept.begin(), counting.kept.end()));
    EXPECT_GE(*counting.kept.rbegin(), 2000) << "the run reaches the third kilometre";
    for (const auto &[sheet, count] : perSheet)
        EXPECT_GT(count, 0) << sheet;
    EXPECT_EQ(chainageSheets, 0) << "a result on another kilometre's sheet";
    // More results than a table holds: kilometre 1 went over both tables.
    EXPECT_GT(perSheet["1km"], 1000) << perSheet["0km"] << " " << perSheet["2km"];
}
