// The acquisition engine when the line to the radar fails in the field: the
// radar's end hangs up during a continuous recording, the radar falls silent
// past the warm-up and comes back with its counter begun anew, the radar
// serves another sample count than asked; and where saved files go.
#include "AcqLine.h"

#include "AntennaTable.h"
#include "Codepage.h"
#include "F4Profile.h"
#include "DocumentsFolder.h"
#include "Paths.h"
#include "StrFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

class LinkEvents : public EventRecorder {
public:
    void LinkLost(const std::string &text) override {
        std::lock_guard<std::mutex> lk(m);
        lost.push_back(text);
    }
    void LinkRestored() override { ++restored; }
    void Error(const std::string &text, const std::string &caption) override {
        std::lock_guard<std::mutex> lk(m);
        boxes.emplace_back(caption, text);
    }
    std::vector<std::pair<std::string, std::string>> boxes;
    void SamplesChanged(int a, int s) override {
        asked = a;
        served = s;
    }
    void Saved(const std::string &path) override {
        std::lock_guard<std::mutex> lk(m);
        saved.push_back(path);
    }
    std::string AskFolder(const std::string &folder, const std::string &) override {
        std::lock_guard<std::mutex> lk(m);
        refused.push_back(folder);
        return other;
    }
    size_t Lost() {
        std::lock_guard<std::mutex> lk(m);
        return lost.size();
    }
    std::vector<std::string> lost, saved, refused;
    std::string other;
    std::atomic<int> restored{0}, asked{0}, served{0};
};

class AcqLink : public AcqLine {
protected:
    void TearDown() override {
        eng.reset();
        AcqLine::TearDown();
    }
    CAcqEngine &Eng() {
        if (!eng)
            eng = std::make_unique<CAcqEngine>(dev, clock, rec);
        return *eng;
    }
    void Run() {
        ASSERT_TRUE(Eng().Open());
        ASSERT_TRUE(WaitUntil([&] { return rec.traces > 3; })) << "no traces";
    }
    LinkEvents rec;
    std::unique_ptr<CAcqEngine> eng;
};

int Requests(RadarEmulator &emu, int command) {
    int k = 0;
    for (const auto &r : emu.Requests())
        k += r.command == command;
    return k;
}

// Traces t0, t0 + 1, ... of the model, every one whole.
void ExpectConsecutive(CF4Profile &p, int count) {
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    for (int i = 1; i < count; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "trace " << i;
    }
}

} // namespace

// The radar's end hangs up while a continuous file is written: one lost-line
// state, no message box, the recording stopped, and the file finished with
// every trace stored up to then, in order.
TEST_F(AcqLink, HangUpFinishesTheContinuousFile) {
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    Set("NRel", 20000);
    Run();
    ASSERT_TRUE(Eng().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Eng().StoredTrace() >= 300; }));
    const std::string path = Eng().m_strFileName;
    const int before = Eng().StoredTrace();
    emu.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return rec.Lost() > 0; })) << "the loss was never told";
    EXPECT_FALSE(Eng().Recording());
    EXPECT_TRUE(Eng().LineLost());
    EXPECT_EQ(rec.Lost(), 1u);
    EXPECT_NE(rec.lost[0].find(dev.DevicePath()), std::string::npos) << rec.lost[0];
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages[0].text;
    ASSERT_FALSE(rec.saved.empty());
    EXPECT_EQ(rec.saved.back(), path);

    eng.reset();
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_GE(p.m_header.nTraces, before);
    ExpectConsecutive(p, p.m_header.nTraces);
    EXPECT_EQ(FromAnsiField(p.m_header.szAntenna, sizeof p.m_header.szAntenna), dev.m_Antenna.AntName);
}

// The radar falls silent past the warm-up: the line counts as lost once; when
// it answers again it is programmed anew, and the survey's distance carries
// on from the last trace although the radar's counter began anew.
TEST_F(AcqLink, SilenceIsALostLineUntilTheRadarAnswers) {
    Set("TypeSensor", 13); // positions are the counter's counts
    Set("Scan Mode", 1);
    Run();
    clock.Advance(CAcqEngine::kGraceMs + 1);
    ASSERT_TRUE(WaitUntil([&] { return rec.traces > 20; }));
    int last = 0;
    {
        // A silent radar: only the line's own time-outs count.
        CSerPort::SetAnswerSlack(0);
        model.mute = true;
        ASSERT_TRUE(WaitUntil([&] { return rec.Lost() > 0; })) << "silence was never a lost line";
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        last = Eng().m_nPosition;
    }
    EXPECT_GT(last, 0);
    EXPECT_NE(rec.lost[0].find("Нет связи"), std::string::npos) << rec.lost[0];
    const size_t errors = rec.Errors();
    const int identified = Requests(emu, 26);
    // The radar comes back, its counter from 0.
    model.Locked([&] {
        const int t0 = model.TracesSent();
        model.counter = [t0](int t) { return uint16_t(std::max(0, t - t0) * 7); };
    });
    model.mute = false;
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    // Time moves on until a retry finds the radar: the first may still meet the silence.
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(20);
        return rec.restored > 0;
    })) << "never restored";
    EXPECT_GT(Requests(emu, 26), identified) << "not identified anew";
    const int traces = rec.traces;
    ASSERT_TRUE(WaitUntil([&] { return rec.traces > traces + 10; }));
    {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        EXPECT_GE(Eng().m_nPosition, last) << "the distance began anew";
        EXPECT_LT(Eng().m_nPosition, last + 7 * 2000) << "the counter's new start was taken for a wrap";
    }
    EXPECT_EQ(rec.Lost(), 1u);
    EXPECT_LE(rec.Errors(), errors + 1) << "errors went on being posted in the lost state";
    EXPECT_TRUE(Messages().messages.empty());
}

// With the drive of the Windows default as the folder, a save lands in the
// documents folder and says where; an unwritable folder asks for another.
TEST_F(AcqLink, SaveGoesToTheDocumentsFolderAndSaysWhere) {
    const std::string docs = TestPath("Документы");
    fs::create_directories(ConfigDir());
    std::ofstream(JoinPath(ConfigDir(), "user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                           << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
    for (const char *drive : {"C:", "C:\\", "D:\\Data"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(LinuxFolder(drive), docs);
    }
    EXPECT_EQ(LinuxFolder("/srv/gpr"), "/srv/gpr");
    Set("SaveFolder", "C:");
    Set("NRel", 20000);
    Run();
    EXPECT_EQ(Eng().m_strFolder, docs);
    ASSERT_TRUE(Eng().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Eng().StoredTrace() >= 50; }));
    ASSERT_TRUE(Eng().SaveProfile());
    ASSERT_EQ(rec.saved.size(), 1u);
    EXPECT_EQ(fs::path(rec.saved[0]).parent_path(), fs::path(docs));
    EXPECT_TRUE(fs::exists(rec.saved[0]));
    EXPECT_FALSE(fs::exists("C:"));
}

// A folder that cannot be written to: the window is asked for another, and
// the file goes there.
TEST_F(AcqLink, UnwritableFolderAsksForAnother) {
    // No one makes folders in /proc, not even the administrator.
    const std::string locked = "/proc/delvora-recordings";
    Set("SaveFolder", locked);
    Set("NRel", 20000);
    Run();
    rec.other = TestPath("other");
    ASSERT_TRUE(Eng().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Eng().StoredTrace() >= 50; }));
    ASSERT_TRUE(Eng().SaveProfile());
    ASSERT_EQ(rec.refused.size(), 1u);
    EXPECT_EQ(rec.refused[0], locked);
    ASSERT_EQ(rec.saved.size(), 1u);
    EXPECT_EQ(fs::path(rec.saved[0]).parent_path(), fs::path(rec.other));
}

// Every Cyrillic name of the antenna table goes into a file's antenna field
// as one byte per letter of the code page and comes back as it was.
TEST(AntennaNames, TableNamesGoInTheCodePage) {
    int cyrillic = 0;
    for (int code = 0; code < kAntennaCodes; ++code) {
        CAntennaRecord a;
        GetDefaultAntenna(code, &a);
        if (a.AntName.empty())
            continue;
        char field[40];
        ToAnsiField(a.AntName, field, sizeof field);
        EXPECT_EQ(std::string(field), Utf8ToAnsi(a.AntName)) << code;
        EXPECT_EQ(FromAnsiField(field, sizeof field), a.AntName) << code;
        if (static_cast<unsigned char>(a.AntName[0]) == 0xD0) {
            ++cyrillic;
            // "АБ" in code page 1251.
            EXPECT_EQ(static_cast<unsigned char>(field[0]), 0xC0) << code;
            EXPECT_EQ(static_cast<unsigned char>(field[1]), 0xC1) << code;
        }
    }
    EXPECT_EQ(cyrillic, kAntennaCodes);
}

namespace {

// The positions of a file's traces, trace by trace: from 0, step apart.
::testing::AssertionResult StepsFromZero(const std::string &path, int step, int *last = nullptr) {
    CF4Profile p(false);
    if (!p.LoadFile(path))
        return ::testing::AssertionFailure() << path << " does not open";
    if (p.m_header.nTraces < 2)
        return ::testing::AssertionFailure() << path << " holds " << p.m_header.nTraces << " traces";
    const auto &h = p.m_pTraceHeaders;
    if (h[0].nPosition != 0)
        return ::testing::AssertionFailure() << path << ": the first trace at " << h[0].nPosition;
    for (int i = 1; i < p.m_header.nTraces; ++i)
        if (h[size_t(i)].nPosition - h[size_t(i - 1)].nPosition != step)
            return ::testing::AssertionFailure() << path << ": trace " << i << " at " << h[size_t(i)].nPosition
                                                 << " after " << h[size_t(i - 1)].nPosition;
    if (last)
        *last = h.back().nPosition;
    return ::testing::AssertionSuccess();
}

} // namespace

// The program starts against a radar that streams already, its counter far
// on and about to wrap: the distance starts at 0, never below. The line is
// lost, and the radar comes back with its counter begun anew elsewhere: the
// distance goes on from where it was. Each recording's file (and its list
// line) counts from 0, a counter step apart trace by trace.
TEST_F(AcqLink, ACounterMetFirstOrAgainIsANewBase) {
    Set("TypeSensor", 13); // positions are the counter's counts
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    Set("NRel", 20000);
    // It wraps within the first recording.
    model.Locked([&] { model.counter = [](int t) { return uint16_t(65000 + t * 7); }; });
    Run();
    clock.Advance(CAcqEngine::kGraceMs + 1);
    const auto position = [&] {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        return Eng().m_nPosition;
    };
    const int start = position();
    const int seen = rec.traces;
    EXPECT_GE(start, 0) << "a counter met mid-stream is no distance travelled";
    EXPECT_LE(start, 7 * (seen + 1));
    ASSERT_TRUE(Eng().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Eng().StoredTrace() >= 100; }));
    const std::string first = Eng().m_strFileName;
    ASSERT_TRUE(Eng().StopRecording());
    const int before = position();

    CSerPort::SetAnswerSlack(0);
    model.mute = true;
    ASSERT_TRUE(WaitUntil([&] { return rec.Lost() > 0; })) << "the silence was never told";
    model.Locked([&] {
        const int t0 = model.TracesSent();
        model.counter = [t0](int t) { return uint16_t(9000 + (t - t0) * 7); };
    });
    model.mute = false;
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(20);
        return rec.restored > 0;
    })) << "never restored";
    const int traces = rec.traces;
    ASSERT_TRUE(WaitUntil([&] { return rec.traces > traces + 10; }));
    EXPECT_GE(position(), before) << "the distance went back";
    EXPECT_LT(position(), before + 7 * (rec.traces - seen + 10)) << "the new counter was taken as travelled";

    ASSERT_TRUE(Eng().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Eng().StoredTrace() >= 100; }));
    const std::string second = Eng().m_strFileName;
    const std::string list = Eng().ListPath();
    ASSERT_TRUE(Eng().StopRecording());
    eng.reset();
    int last = 0;
    EXPECT_TRUE(StepsFromZero(first, 7));
    EXPECT_TRUE(StepsFromZero(second, 7, &last));
    // The list's line of the second file: from 0 m to its last trace.
    std::ifstream f(list, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    const std::string line = StrFormat("0000 000  %04d %03d  %s ", last / 1000000, last / 1000 % 1000,
                                       fs::path(second).filename().string().c_str());
    EXPECT_NE(Utf16ToUtf8(text).find(line), std::string::npos) << Utf16ToUtf8(text);
}

// The wheel's length per count changes while the radar streams (the
// sensor's window, or another sensor): the distance goes on from where it
// was and counts by the new length, no jump.
TEST_F(AcqLink, AnotherLengthPerCountGoesOnFromTheDistanceReached) {
    Set("TypeSensor", 0);
    Set("Scan Mode", 1);
    Run();
    const auto position = [&] {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        return Eng().m_nPosition;
    };
    ASSERT_TRUE(WaitUntil([&] { return position() > 1000; }));
    int before = 0, traces = 0;
    double k = 0;
    {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        before = Eng().m_nPosition;
        traces = rec.traces;
        k = Eng().m_dDistPerCount *= 10;
    }
    ASSERT_TRUE(WaitUntil([&] { return rec.traces > traces + 3; }));
    const int after = position();
    const int moved = rec.traces - traces;
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + int(std::ceil(7 * k)) * (moved + 2)) << "the distance jumped";
}

// A recording file that cannot be made: its path and the system's reason in
// a box captioned "GPR file creating error", and no recording.
TEST_F(AcqLink, AFileThatCannotBeMadeIsToldInItsOwnBox) {
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    Run();
    const std::string folder = TestPath("rec");
    fs::create_directories(folder);
    // The name leads into a folder that is not there.
    fs::create_symlink(TestPath("gone") + "/P0012_0000.gpr2", fs::path(folder) / "P0012_0000.gpr2");
    EXPECT_FALSE(Eng().StartRecording());
    EXPECT_FALSE(Eng().Recording());
    std::lock_guard<std::mutex> lk(rec.m);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].first, "GPR file creating error");
    EXPECT_NE(rec.boxes[0].second.find("P0012_0000.gpr2"), std::string::npos) << rec.boxes[0].second;
    EXPECT_NE(rec.boxes[0].second.find(std::strerror(ENOENT)), std::string::npos) << rec.boxes[0].second;
}
