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

#include <algorithm>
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
