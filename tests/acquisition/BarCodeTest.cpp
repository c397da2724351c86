// The bar-code grid survey in the running program: lanes begun and finished
// by codes scanned with a scanner on a pseudo-terminal.
#include "ScanWindowFixture.h"
#include "CBarCodeGrid.h"
#include "CBarCodeReader.h"
#include "InstrumentEmulators.h"

#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace dlv;
using namespace dlv::test;

namespace {

std::string ListText(const std::string &dir) {
    // The list is UTF-16; its names are ASCII.
    for (const std::string &name : ListDir(dir))
        if (name.find("List.txt") != std::string::npos) {
            std::string bytes = ReadBytes(dir + "/" + name), text;
            for (size_t i = 0; i < bytes.size(); i += 2)
                text.push_back(bytes[i]);
            return text;
        }
    return {};
}

} // namespace

TEST(BarCodeValue, GridTextsHaveThreeNumbersMissingOnesZero) {
    int v[3];
    ASSERT_TRUE(ParseBarCode("2 15 1\r\n", v));
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 15);
    EXPECT_EQ(v[2], 1);
    ASSERT_TRUE(ParseBarCode("1 7", v));
    EXPECT_EQ(v[2], 0);
    ASSERT_TRUE(ParseBarCode("1 99999999999999999999 0", v));
    EXPECT_EQ(v[1], std::numeric_limits<int>::max());
    EXPECT_FALSE(ParseBarCode("lane", v));
}

// The program with its acquisition window, the radar model and the scanner.
class BarCodeWindow : public ScanWindow {
protected:
    void SetUp() override {
        if (!scanner.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        scanner.UseAsReaderPort();
        ScanSet("Ddx", 10);
        ScanWindow::SetUp();
    }
    // The window with the radar on and "#" switched on.
    CScanDlg *OpenGrid() {
        CScanDlg *w = OpenAndSwitchOn();
        if (!w)
            return nullptr;
        CBarCodeGrid *g = w->Grid();
        EXPECT_TRUE(g->Button()->isEnabled()) << "the reader did not open";
        QTest::mouseClick(g->Button(), Qt::LeftButton);
        EXPECT_TRUE(g->ModeOn());
        EXPECT_TRUE(g->Active());
        EXPECT_FALSE(w->m_pRecord->isEnabled()) << "the codes drive the recording";
        EXPECT_FALSE(w->Display()->m_bRenderEnabled);
        return w;
    }
    // Scans one code and waits until the window has taken it.
    void ScanCode(CScanDlg *w, const std::string &code) {
        const int before = w->Grid()->CodesRead();
        scanner.Scan(code + "\r");
        ASSERT_TRUE(Pump([&] { return w->Grid()->CodesRead() > before; })) << code;
    }
    void WaitStored(CScanDlg *w, int traces) {
        ASSERT_TRUE(Pump([&] { return Stored(w) >= traces; })) << "stored " << Stored(w);
    }
    std::string Rec(const std::string &name) { return TestPath("rec") + "/" + name; }
    // The pixel of a lane's line on the map.
    QColor LanePixelNow(CScanDlg *w, int lane) {
        CBarCodeGrid *g = w->Grid();
        // From the screen: the map must stand above the display's own surface.
        const QPoint at = g->mapToGlobal(QPoint(0, 0));
        const QImage img = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), g->width(), g->height()).toImage();
        const int cw = img.width() / CBarCodeGrid::kLanes, rh = img.height() / CBarCodeGrid::kLanes;
        const int k = lane - 1;
        if (g->Direction() == 1)
            return img.pixelColor(k * cw + cw / 2, img.height() / 2);
        return img.pixelColor(img.width() / 2, img.height() - rh / 2 - k * rh);
    }
    // The lane's pixel once the map shows the expected colour, or the last one
    // grabbed when it never does (the map is drawn on a later turn of the loop).
    QColor LanePixel(CScanDlg *w, int lane, const QColor &expected) {
        QColor c;
        Pump([&] { return (c = LanePixelNow(w, lane)) == expected; });
        return c;
    }

    BarCodeScanner scanner;
};

TEST_F(BarCodeWindow, ALaneScannedAtBothEndsIsRecordedIntoItsFileAndDrawnGreen) {
    CScanDlg *w = OpenGrid();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(LanePixel(w, 5, QColor(0, 0, 255)), QColor(0, 0, 255)) << "not recorded yet: blue";
    ScanCode(w, "1 5 0");
    EXPECT_EQ(w->Grid()->ActiveLane(), 5);
    EXPECT_EQ(LanePixel(w, 5, QColor(255, 0, 0)), QColor(255, 0, 0)) << "being recorded: red";
    WaitStored(w, 100);
    ScanCode(w, "1 5 1");
    EXPECT_EQ(w->Grid()->ActiveLane(), -1);
    EXPECT_EQ(w->Grid()->LanesDone(), 1);
    EXPECT_EQ(LanePixel(w, 5, QColor(0, 255, 0)), QColor(0, 255, 0));
    EXPECT_EQ(LanePixel(w, 6, QColor(0, 0, 255)), QColor(0, 0, 255));
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(Rec("P0012_0005.gpr2")));
    EXPECT_GE(p.m_header.nTraces, 100);
    EXPECT_EQ(p.m_header.nProfileNumber, 5);
    EXPECT_EQ(p.m_header.llStartCoordinate, 0);
    EXPECT_TRUE(w->Engine().Recording()) << "the survey goes on";
    // Nothing is stored while walking to the next lane.
    const int traces = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > traces + 50; }));
    EXPECT_FALSE(w->Engine().LaneFileOpen());
    EXPECT_EQ(ListDir(TestPath("rec")).size(), 2u) << "the lane's file and the list";
    ScanCode(w, "1 7 0");
    EXPECT_EQ(LanePixel(w, 7, QColor(255, 0, 0)), QColor(255, 0, 0));
    Shot("barcode-lanes");
}

// An older recording of a lane's name in the folder: the lane keeps its own
// number, the older file is kept aside and the operator told; the lane's
// positions start at 0 and never go back, whatever the radar's counter.
// The scanner gone since the window opened: "#" says so in a box titled as
// the other device boxes, with the port's path, and the mode stays off,
// "#" greyed with the reason in its tooltip.
TEST_F(BarCodeWindow, AScannerGoneWhenTheModeIsSwitchedOnIsSaid) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CBarCodeGrid *g = w->Grid();
    ASSERT_TRUE(g->Button()->isEnabled()) << "the reader did not open";
    const std::string gone = TestPath("ttyGone");
    WriteProfileString("SectBarCode", "PortNameBarCode", gone);
    Messages().Clear();
    QTest::mouseClick(g->Button(), Qt::LeftButton);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Ошибка");
    EXPECT_NE(Messages().messages[0].text.find(gone), std::string::npos) << Messages().messages[0].text;
    EXPECT_FALSE(g->ModeOn());
    EXPECT_FALSE(g->Button()->isChecked());
    EXPECT_FALSE(g->Button()->isEnabled());
    EXPECT_NE(g->Button()->toolTip().toStdString().find(gone), std::string::npos)
        << g->Button()->toolTip().toStdString();
    EXPECT_TRUE(w->m_pRecord->isEnabled());
}

TEST_F(BarCodeWindow, ALaneKeepsItsNumberBesideAnOlderFileOfThatName) {
    std::filesystem::create_directories(TestPath("rec"));
    { std::ofstream(Rec("P0012_0005.gpr2")) << "an older survey"; }
    // Streaming already, about to wrap.
    model.Locked([&] { model.counter = [](int t) { return uint16_t(60000 + t * 7); }; });
    CScanDlg *w = OpenGrid();
    ASSERT_NE(w, nullptr);
    Messages().Clear();
    ScanCode(w, "1 5 0");
    WaitStored(w, 1200);
    ScanCode(w, "1 5 1");
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(Rec("P0012_0005.gpr2"))) << "the lane went under another number";
    EXPECT_EQ(p.m_header.nProfileNumber, 5);
    std::ifstream older(Rec("P0012_0005.gpr2.old"));
    std::string text;
    std::getline(older, text);
    EXPECT_EQ(text, "an older survey");
    ASSERT_TRUE(Pump([&] { return !Messages().messages.empty(); })) << "nothing was said";
    EXPECT_NE(Messages().messages[0].text.find("P0012_0005.gpr2.old"), std::string::npos)
        << Messages().messages[0].text;
    const auto &h = p.m_pTraceHeaders;
    ASSERT_GE(p.m_header.nTraces, 1200);
    EXPECT_EQ(h[0].nPosition, 0);
    for (int i = 1; i < p.m_header.nTraces; ++i)
        ASSERT_GE(h[size_t(i)].nPosition, h[size_t(i - 1)].nPosition) << i;
}

// Scanned sequences and what they leave: the lane active at the end, the
// files on disk, the list's lines.
struct Sequence {
    int vg1;
    std::vector<std::string> codes;
    int activeLane;
    std::vector<std::string> files; // besides the list
    std::string listed;
    bool reversed;
};

class BarCodeSequence : public BarCodeWindow, public ::testing::WithParamInterface<Sequence> {};

TEST_P(BarCodeSequence, LeavesItsLanesFilesAndListLines) {
    const Sequence &c = GetParam();
    ScanSet("BarCodeVG1", c.vg1);
    CScanDlg *w = OpenGrid();
    ASSERT_NE(w, nullptr);
    ScanCode(w, c.codes[0]);
    WaitStored(w, 30);
    ScanCode(w, c.codes[1]);
    EXPECT_EQ(w->Grid()->ActiveLane(), c.activeLane);
    if (c.activeLane > 0)
        WaitStored(w, 30);
    // The survey ends with the window: an open lane is kept as it is.
    CloseScanWindows(app);
    ASSERT_TRUE(Pump([&] { return Window() == nullptr; })) << "the window stayed";
    std::vector<std::string> files = ListDir(TestPath("rec"));
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string &f) { return f.find("List.txt") != std::string::npos; }),
                files.end());
    EXPECT_EQ(files, c.files);
    if (!c.listed.empty())
        EXPECT_NE(ListText(TestPath("rec")).find(c.listed), std::string::npos) << ListText(TestPath("rec"));
    for (const std::string &f : c.files) {
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile(Rec(f)));
        EXPECT_EQ(p.m_header.llStartCoordinate, 0) << f;
        std::vector<float> tr(size_t(p.m_nStride));
        p.ReadTrace(tr.data(), 0);
        const int first = WhichTrace(tr.data(), 256);
        p.ReadTrace(tr.data(), p.m_header.nTraces - 1);
        const int last = WhichTrace(tr.data(), 256);
        ASSERT_GE(first, 0);
        ASSERT_GE(last, 0);
        if (c.reversed)
            EXPECT_GT(first, last) << f << " is not reversed";
        else
            EXPECT_LT(first, last) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BarCodeSequence,
    ::testing::Values(Sequence{2, {"2 5 0", "2 5 1"}, -1, {"P0012_0105.gpr2"}, "P0012_0105.gpr2 ", true},
                      Sequence{1, {"1 5 0", "1 6 0"}, 6, {"P0012_0006.gpr2"}, "P0012_0005.gpr2 deleted", false},
                      Sequence{1, {"1 5 0", "1 6 1"}, -1, {}, "P0012_0005.gpr2 deleted", false},
                      // A code of the other direction is ignored.
                      Sequence{1, {"1 5 0", "2 5 1"}, 5, {"P0012_0005.gpr2"}, "", false}));

// With "BarCodeVG2" 0 the survey ends after the 21st lane of the first
// direction; the fast display draws again and the settings are kept.
TEST_F(BarCodeWindow, AfterTheLastLaneTheModeEndsAndTheDisplayDrawsAgain) {
    ScanSet("BarCodeVG1", 2);
    ScanSet("BarCodeVG2", 0);
    CScanDlg *w = OpenGrid();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Grid()->Direction(), 2);
    for (int lane = 1; lane <= CBarCodeGrid::kLanes; ++lane) {
        ScanCode(w, "2 " + std::to_string(lane) + " 0");
        WaitStored(w, 3);
        ScanCode(w, "2 " + std::to_string(lane) + " 1");
        if (lane < CBarCodeGrid::kLanes)
            EXPECT_EQ(LanePixel(w, lane, QColor(0, 255, 0)), QColor(0, 255, 0)) << lane;
    }
    CBarCodeGrid *g = w->Grid();
    EXPECT_FALSE(g->ModeOn());
    EXPECT_FALSE(g->Button()->isChecked());
    EXPECT_FALSE(g->isVisible()) << "the map gives the trace image back";
    EXPECT_TRUE(w->Display()->m_bRenderEnabled);
    EXPECT_FALSE(w->Engine().Recording());
    EXPECT_FALSE(w->Engine().RadarOn());
    for (int lane = 1; lane <= CBarCodeGrid::kLanes; ++lane) {
        CF4Profile p(false);
        char name[32];
        std::snprintf(name, sizeof name, "P0012_%04d.gpr2", lane + 100);
        ASSERT_TRUE(p.LoadFile(Rec(name))) << name;
        EXPECT_EQ(p.m_header.llStartCoordinate, 0) << name;
    }
    CloseScanWindows(app);
    ASSERT_TRUE(Pump([&] { return Window() == nullptr; }));
    EXPECT_EQ(GetProfileInt("Scanner Init", "BarCodeVG1", -1), 2);
    EXPECT_EQ(GetProfileInt("Scanner Init", "BarCodeVG2", -1), 0);
    Run(kScanCommand);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Grid()->Vg1(), 2);
    EXPECT_EQ(Window()->Grid()->Vg2(), 0);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
