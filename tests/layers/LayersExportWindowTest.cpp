// The layers window's exports in the running program, each through its
// menu action, on a layer file of three layers: the layer table as HTML and
// XLS, the DXF drawing and its options dialog, the marks and amplitude
// texts, the height import with its undo.
#include "Codepage.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "DialogDriver.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "LayerExportCheck.h"
#include "DxfFileProp.h"
#include "ExportCSVDlg.h"
#include "LayerExportIds.h"
#include "LayerTestUtil.h"
#include "LayersAppUtil.h"
#include "LayersStringIds.h"
#include "MainFrame.h"
#include "PythonCheck.h"
#include "ReportCtrlDlg.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace dlv;
using namespace dlv::test;

namespace {

// 40 traces 100 mm apart; boundaries 2 and 3 everywhere, 4 on traces 10 to
// 29; a plain mark on trace 5 and "Труба" on trace 20.
std::string MakeLayerFile(int spacing = 100) {
    ProfileSpec s;
    s.traces = 40;
    auto p = MakeProfile(s);
    // The header step stays 100 for each spacing; the positions set below are what follow the
    // argument. With 100 the last trace lies at 39 * 100 = 3900 mm, with 64000 at 2496000 mm.
    p->m_header.nStepX = 100;
    p->m_header.nWhitePercent = p->m_header.nBlackPercent = 300;
    for (int t = 0; t < s.traces; ++t)
        p->m_pTraceHeaders[size_t(t)].nPosition = t * spacing;
    p->m_pTraceHeaders[5].nMarkId = 1;
    p->m_pTraceHeaders[5].nMarkValue = 100;
    // The checks here are EXPECT, not ASSERT: gtest's fatal checks return without a value and so
    // cannot be used in a function that returns a string. A failure is recorded and the path is
    // still returned.
    EXPECT_TRUE(p->SetMark(2, "Труба", 0xFF0000));
    p->m_pTraceHeaders[20].nMarkId = 2;
    p->m_pTraceHeaders[20].nMarkValue = 60;
    const std::string gpr = TestPath("road.gpr2");
    EXPECT_TRUE(p->SaveFile(gpr));
    // The layers work on the profile that p holds. p is declared first, so it is destroyed after
    // l.
    CLayersProf l(p.get());
    // One id variable per boundary, kept across the loop and handed over by address, so that the
    // points of one boundary share an id from trace to trace. The tests look these boundaries up
    // as ids 2, 3 and 4.
    int a = -1, b = -1, c = -1;
    for (int t = 0; t < s.traces; ++t) {
        // The value rises from 400 on trace 0 to 790 on trace 39. It stays below the 1500 of the
        // next boundary, and it differs from trace to trace, so a row taken from the wrong trace
        // can be noticed.
        EXPECT_TRUE(l.InsertBoundary(t, 400 + 10 * t, 0, &a, nullptr));
        EXPECT_TRUE(l.InsertBoundary(t, 1500, 0, &b, nullptr));
        // Traces 10 to 29 make 20 points, the vertex count the DXF test expects for "Песок".
        // Traces outside that range give the exports a row with one layer less.
        if (t >= 10 && t < 30)
            EXPECT_TRUE(l.InsertBoundary(t, 2600, 0, &c, nullptr));
    }
    // Names are indexed by boundary id, and the tests build their expected cells from the same
    // array.
    l.m_pNames[2].name = "Асфальт";
    l.m_pNames[3].name = "Щебень";
    l.m_pNames[4].name = "Песок";
    l.m_strProfilePath = gpr;
    l.m_bSaveProfile = false;
    const std::string ldt = TestPath("road.ldt");
    EXPECT_TRUE(l.Serialize(ldt, true));
    return ldt;
}

// What ezdxf finds: audit, polylines per layer and their vertices, texts,
// the UCS digit, the bottom edge's end and the top of the legend frame.
const char *kDxfCheck = R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
a = doc.audit()
print('audit', len(a.errors))
msp = doc.modelspace()
print('ucs', doc.viewports.get('*Active')[0].dxf.ucs_icon)
for p in msp.query('LWPOLYLINE'):
    if p.dxf.layer != '0': print('poly', p.dxf.layer, len(p))
polys = [p for p in msp.query('LWPOLYLINE') if p.dxf.layer == '0']
print('legendtop', '%.3f' % polys[-1].get_points()[0][1] if polys else 'none')
print('edge', '%.3f' % msp.query('LINE')[0].dxf.end.x)
texts = [t.text for t in msp.query('MTEXT')]
print('texts', '|'.join(texts))
)";

// Runs the ezdxf script and sorts its output. "poly" lines repeat, so they go to the vector in
// drawing order; the other keys go to the map, where a repeated key would keep its last value. The
// vector is appended to, not cleared, so a caller reading several files must clear it in between.
// If the script fails, keys are missing and the callers' at() throws, which gtest reports as a
// failure.
std::map<std::string, std::string> DxfKeys(const std::string &path, std::vector<std::string> *polys) {
    std::string out;
    EXPECT_EQ(RunPythonCheck(kDxfCheck, "'" + path + "'", &out), 0) << out;
    std::map<std::string, std::string> r;
    for (const std::string &line : Lines(out)) {
        const size_t sp = line.find(' ');
        // Splits at the first space only, so layer names with spaces survive: "poly Верхняя
        // граница 40" gives the key "poly" and the value "Верхняя граница 40". A line without a
        // space becomes a key with an empty value.
        const std::string k = line.substr(0, sp), v = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (k == "poly")
            polys->push_back(v);
        else
            r[k] = v;
    }
    return r;
}

// Starts the application and opens a freshly written layer file for each test. doc and view are
// borrowed from the open window and are good until its document is closed. asker is declared after
// app and so is destroyed before it, which is why TearDown unregisters it first.
class LayersExport : public ::testing::Test {
protected:
    // If a fatal check fails in here, gtest skips the test body, so the tests can use doc and view
    // without checking them.
    void SetUp() override { Start(100); }
    void Start(int spacing) {
        // Restart comes through here a second time with the application already running; the
        // start-up must happen once.
        if (!app.MainFrame()) {
            ASSERT_TRUE(app.InitInstance({}, TestOptions()));
            app.MainFrame()->resize(1000, 900);
            app.MainFrame()->show();
        }
        const std::string ldt = MakeLayerFile(spacing);
        ASSERT_NE(app.OpenDocument(ldt), nullptr);
        const LayersWin w = ActiveLayers(app);
        doc = w.doc;
        view = w.view;
        // ActiveLayers returns null pointers when the active window is not a layers window, so
        // that case stops here.
        ASSERT_TRUE(doc && view);
        ASSERT_EQ(doc->m_layers.m_nRows, 40);
        SetFileAsker(&asker);
        // Lets the queued show, resize and paint events run before a test reads the window's
        // geometry.
        QApplication::processEvents();
    }
    // The same layers 64 m apart: 2.5 km of road.
    void Restart(int spacing) {
        // The documents are closed before Start writes the same file names again. From here until
        // Start sets them anew, doc and view must not be used.
        EXPECT_TRUE(app.CloseAllDocuments());
        SetFileAsker(nullptr);
        ASSERT_NO_FATAL_FAILURE(Start(spacing));
    }
    void TearDown() override {
        SetFileAsker(nullptr);
        EXPECT_TRUE(app.CloseAllDocuments());
    }
    // Hides the free function of the same name, hence the test:: in the call. A fatal check in
    // that function ends only that function: with a disabled command the failure is recorded and
    // the test goes on.
    void Trigger(unsigned id) {
        test::Trigger(app.MainFrame(), id);
        QApplication::processEvents();
    }
    // Searches by id, since a boundary's index in the row depends on which boundaries the trace
    // carries. Returns null when the trace lacks the id, as for id 4 on trace 0. The pointer leads
    // into the document's own row, so copy the values before running a command that changes the
    // layers.
    const LayerBoundary *B(int trace, int id) const {
        const LayerRow &r = doc->m_layers.m_pRows[size_t(trace)];
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id)
                return &r.b[k];
        return nullptr;
    }
    CDelvora32App app;
    CDelvora32DocL *doc = nullptr;
    CDelvora32ViewL *view = nullptr;
    QueuedFileAsker asker;
};

} // namespace

// The expected cells are built from the open document, not from constants, so the table is
// compared with the model itself. The file answer and the dialog handler are set up before the
// command is triggered, because the dialog comes up while it runs.
TEST_F(LayersExport, HtmlTableThroughItsActionGivesTheModelsDepthsAndThicknesses) {
    // A missing Python module fails the test instead of skipping it, and FAIL leaves the body at
    // once.
    if (!HavePythonModule("html.parser"))
        FAIL() << "no /usr/bin/python3 (packages.txt installs it)";
    const std::string path = TestPath("table.html");
    asker.answers = {TestPath("table")}; // no extension: ".html" follows
    OnNextDialog<CExportCSVDlg>([](CExportCSVDlg *d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "Экспорт слоев в файл .htm");
        // click() toggles a check box, so this counts on the box starting checked. The road test
        // looks at the state first.
        d->Check(1399)->click();    // road off
        d->Radio(1524)->click();    // millimetres
        d->StepSpin()->setValue(0); // one row per trace
        d->Radio(1296)->click();    // depth
        // Unit and height/depth are two choices: picking one keeps the other.
        EXPECT_TRUE(d->Radio(1524)->isChecked());
        EXPECT_TRUE(d->Radio(1296)->isChecked());
        EXPECT_FALSE(d->Radio(1523)->isChecked());
        EXPECT_FALSE(d->Radio(1295)->isChecked());
    });
    Trigger(lcmd::kExportHtml);
    ASSERT_EQ(asker.asked.size(), 1u);
    // The proposal appends ".html" to the full document name, while the answer "table" has no
    // extension and gets one.
    EXPECT_EQ(asker.asked[0].proposal, "road.ldt.html");
    std::string out;
    ASSERT_EQ(RunPythonCheck(kHtmlRows, "'" + path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    // One heading row plus 40 traces, so trace t stands in rows[t + 1].
    ASSERT_EQ(rows.size(), 41u) << out;
    // The first and last trace have no "Песок"; trace 15 does, so both row shapes are compared.
    for (int t : {0, 15, 39}) {
        std::string want = Cm(t * 100);
        for (int id : {0, 2, 3, 4})
            if (const LayerBoundary *b = B(t, id))
                want += "|" + doc->m_layers.m_pNames[size_t(id)].name + "|" + Cm(b->nDepth) + "|" +
                        Cm(b->nThickness);
        EXPECT_EQ(rows[size_t(t) + 1], want) << t;
    }
}

// The road form's per-trace rows: kilometre and metre cells under the two
// position headings, so that every layer cell stands under its own heading.
TEST_F(LayersExport, RoadHtmlTablePerTraceHasACellUnderEveryHeading) {
    if (!HavePythonModule("html.parser"))
        FAIL() << "no /usr/bin/python3 (packages.txt installs it)";
    const std::string path = TestPath("road-table.html");
    asker.answers = {path};
    OnNextDialog<CExportCSVDlg>([](CExportCSVDlg *d) {
        if (!d->Check(1399)->isChecked())
            d->Check(1399)->click(); // road
        d->Radio(1524)->click();     // millimetres
        d->StepSpin()->setValue(0);  // one row per trace
        d->Radio(1296)->click();     // depth
    });
    Trigger(lcmd::kExportHtml);
    std::string out;
    ASSERT_EQ(RunPythonCheck(kHtmlRows, "'" + path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    ASSERT_EQ(rows.size(), 41u) << out;
    EXPECT_EQ(rows[0], "км|м|материал|глубина|толщина|материал|глубина|толщина|материал|глубина|толщина");
    // Counts separators and adds one: the heading has 10 bars and thus 11 cells, two for the
    // position and three for each of three layers.
    const auto cells = [](const std::string &r) { return std::count(r.begin(), r.end(), '|') + 1; };
    EXPECT_EQ(cells(rows[0]), 11);
    for (int t : {0, 15, 39}) {
        // The road is shorter than a kilometre, so the first cell is 0. The second holds whole
        // metres by integer division: trace 15 gives 1500 / 1000 = 1, trace 39 gives 3900 / 1000 =
        // 3.
        std::string want = "0|" + std::to_string(t * 100 / 1000);
        int layers = 0;
        for (int id : {0, 2, 3, 4})
            if (const LayerBoundary *b = B(t, id)) {
                want += "|" + doc->m_layers.m_pNames[size_t(id)].name + "|" + Cm(b->nDepth) + "|" +
                        Cm(b->nThickness);
                ++layers;
            }
        EXPECT_EQ(rows[size_t(t) + 1], want) << t;
        if (layers == 3)
            EXPECT_EQ(cells(rows[size_t(t) + 1]), 11) << t;
    }
}

// At 1:1 in metres the drawing is the profile's true size: 3.9 m, not the 3
// whole metres the size field shows.
TEST_F(LayersExport, DxfAtOneToOneInMetresIsTrueToSize) {
    if (!HavePythonModule("ezdxf"))
        FAIL() << "python3-ezdxf is not installed under /usr/bin/python3 (packages.txt installs it)";
    const std::string path = TestPath("one-to-one.dxf");
    OnNextDialog<CDxfFileProp>(
        [&](CDxfFileProp *dlg) {
            // findText gives -1 for an unknown text, which would clear the selection; the check on
            // the next line catches that.
            dlg->Units()->setCurrentIndex(dlg->Units()->findText(QString::fromUtf8("метры")));
            ASSERT_EQ(dlg->Units()->currentText().toStdString(), "метры");
            dlg->Radio(1615)->click();        // by scale
            dlg->Edit(1395)->setValue(1);
            dlg->Edit(1396)->setValue(1);
            EXPECT_EQ(dlg->Edit(1613)->value(), 3) << "the size field shows whole metres";
            dlg->findChild<QLineEdit *>("1389")->setText(QString::fromStdString(path));
            dlg->ExportButton()->click();
        },
        false);
    Trigger(lcmd::kExportDxf);
    std::vector<std::string> polys;
    const auto k = DxfKeys(path, &polys);
    // The last trace lies at 3900 mm, so the edge ends at 3.900. A length taken from the size
    // field would give 3.000.
    EXPECT_EQ(k.at("edge"), "3.900");
}

TEST_F(LayersExport, XlsTableThroughItsActionHoldsTheSameCells) {
    if (!HavePythonModule("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    OnNextDialog<CExportCSVDlg>([](CExportCSVDlg *d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "Экспорт слоев в файл .xls");
        EXPECT_TRUE(d->Radio(1295)->isChecked()) << "height, as the settings say";
        EXPECT_TRUE(d->Radio(1523)->isChecked()) << "metres, as the settings say";
        d->Check(1399)->click();
        // Depth is picked before the unit here, the reverse of the HTML test, so the two choices
        // are shown to be independent from the other side as well.
        d->Radio(1296)->click();
        d->Radio(1524)->click();
        d->StepSpin()->setValue(0);
        EXPECT_TRUE(d->Radio(1296)->isChecked()) << "depth stays picked";
    });
    Trigger(lcmd::kExportXls);
    // The table is expected beside the document with ".xls" added to its full name, as
    // road.ldt.xls.
    const std::string path = doc->GetPathName() + ".xls";
    // Prints the row count, then sheet rows 1 and 16, which are traces 0 and 15 below the heading.
    // Cell type 2 is a number in xlrd. The trailing bars are stripped because a trace with fewer
    // layers leaves empty cells at the end of its row.
    const char *check = R"(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(s.nrows)
for r in (1, 16):
    print('|'.join(('%.1f' % c.value) if c.ctype == 2 else c.value for c in s.row(r)).rstrip('|'))
)";
    std::string out;
    ASSERT_EQ(RunPythonCheck(check, "'" + path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    ASSERT_EQ(rows.size(), 3u) << out;
    EXPECT_EQ(rows[0], "41");
    for (int i : {1, 2}) {
        const int t = i == 1 ? 0 : 15;
        char pos[32];
        // Expected numbers are a tenth of the model's millimetres: trace 15 at 1500 mm gives
        // "150.0". Depth and thickness below are scaled the same way.
        std::snprintf(pos, sizeof pos, "%.1f", t * 10.0);
        std::string want = pos;
        for (int id : {0, 2, 3, 4})
            if (const LayerBoundary *b = B(t, id)) {
                char cells[128];
                std::snprintf(cells, sizeof cells, "|%.1f|%.1f", b->nDepth * 0.1, b->nThickness * 0.1);
                want += "|" + doc->m_layers.m_pNames[size_t(id)].name + cells;
            }
        EXPECT_EQ(rows[size_t(i)], want);
    }
}

TEST_F(LayersExport, DxfDialogWritesTwoFilesAndItsOptionsChangeThem) {
    if (!HavePythonModule("ezdxf"))
        FAIL() << "python3-ezdxf is not installed under /usr/bin/python3 (packages.txt installs it)";
    WriteProfileInt("DxfExportPrpt", "bAddLayerInfo", 1);
    // The options add up from file to file: b is a with the UCS box toggled, c is b in
    // centimetres, d is c without the distance axis. Each file is compared with what one further
    // change should do, so the order of the runs matters.
    const std::string a = TestPath("a.dxf"), b = TestPath("b.dxf"), c = TestPath("c.dxf"),
                      d = TestPath("d.dxf");
    int length = 0, labelV = 0;
    OnNextDialog<CDxfFileProp>(
        [&](CDxfFileProp *dlg) {
            EXPECT_EQ(dlg->windowTitle().toStdString(), "Параметры AutoCad файла");
            EXPECT_EQ(dlg->Path().toStdString(), TestPath("road.dxf"));
            EXPECT_EQ(dlg->Units()->currentText().toStdString(), "метры");
            // Scale or size, pattern or solid: one of each pair is picked.
            EXPECT_NE(dlg->Radio(1615)->isChecked(), dlg->Radio(1616)->isChecked());
            EXPECT_NE(dlg->Radio(1603)->isChecked(), dlg->Radio(1604)->isChecked());
            // Checks after each export that the button has its caption back and is enabled, since
            // the same dialog has to export again.
            const auto run = [&](const std::string &path) {
                dlg->findChild<QLineEdit *>("1389")->setText(QString::fromStdString(path));
                dlg->ExportButton()->click();
                EXPECT_EQ(dlg->ExportButton()->text().toStdString(), "экспортировать");
                EXPECT_TRUE(dlg->ExportButton()->isEnabled());
            };
            run(a);
            dlg->Check(1391)->click(); // UCS
            run(b);
            dlg->Units()->setCurrentIndex(1); // centimetres
            // Read after the switch to centimetres and kept outside the handler, because the files
            // are checked when the dialog is done.
            length = dlg->Edit(1613)->value();
            labelV = dlg->Edit(1413)->value();
            run(c);
            dlg->Check(1399)->click(); // no distance axis
            run(d);
            // An existing file is replaced only when the user says so.
            const std::string kept = ReadBytes(a);
            // Earlier messages are dropped so that the count below covers this run alone, and the
            // answer is queued before the question comes up.
            Messages().Clear();
            Messages().answers = {MsgAnswer::No};
            run(a);
            ASSERT_EQ(Messages().messages.size(), 1u);
            EXPECT_EQ(Messages().messages[0].text, "Перезаписать файл?");
            EXPECT_EQ(ReadBytes(a), kept);
            // A label size below its range: the balloon says so, the value stays.
            CDxfFileEditEx *e = dlg->Edit(1416);
            const int before = e->value();
            e->setFocus();
            // With everything selected the typed digit replaces the old number instead of being
            // added to it.
            e->selectAll();
            QTest::keyClicks(e, "5");
            EXPECT_TRUE(e->TipShown());
            EXPECT_EQ(e->value(), before);
        },
        false);
    Trigger(lcmd::kExportDxf);
    std::vector<std::string> polys;
    auto ka = DxfKeys(a, &polys);
    EXPECT_EQ(ka.at("audit"), "0");
    // One polyline per used layer with as many vertices as traces carrying it.
    EXPECT_EQ(polys, (std::vector<std::string>{"Верхняя граница 40", "Нижняя граница 40", "Асфальт 40",
                                               "Щебень 40", "Песок 20"}));
    for (const char *t : {"Асфальт", "Щебень", "Песок", "м", "road.ldt"})
        EXPECT_NE(ka.at("texts").find(t), std::string::npos) << t;
    EXPECT_EQ(ka.at("ucs"), "2");
    polys.clear();
    auto kb = DxfKeys(b, &polys);
    EXPECT_EQ(kb.at("ucs"), "3");
    // The UCS option must leave the geometry as it was.
    EXPECT_EQ(kb.at("edge"), ka.at("edge"));
    polys.clear();
    auto kc = DxfKeys(c, &polys);
    // The drawing in centimetres: the bottom edge as long as the length field says.
    char edge[32];
    // Formatted with three decimals like the script's output, so the two can be compared as
    // strings: a length of 390 becomes "390.000".
    std::snprintf(edge, sizeof edge, "%.3f", double(length));
    EXPECT_EQ(kc.at("edge"), edge);
    EXPECT_EQ(length, 3900 / 10);
    char top[32];
    // The legend starts below zero by one and a half label heights plus 100 mm, divided by 10 for
    // centimetres. A label height of 100, for example, would give -(150 + 100) / 10 = -25.000.
    std::snprintf(top, sizeof top, "%.3f", -(1.5 * labelV + 100) / 10);
    EXPECT_EQ(kc.at("legendtop"), top);
    polys.clear();
    auto kd = DxfKeys(d, &polys);
    // Without the axis the label term drops out and the 100 mm remain: -10.000.
    std::snprintf(top, sizeof top, "%.3f", -100.0 / 10);
    EXPECT_EQ(kd.at("legendtop"), top) << "without the distance axis the legend moves up";
    EXPECT_EQ(GetProfileInt("DxfExportPrpt", "Units", 0), 10);
}

TEST_F(LayersExport, HeightImportMovesTheSurfaceAndUndoGivesTheOldDepthsBack) {
    // Plain numbers are copied here because the import and the undo change the rows.
    const int s0 = B(20, 0)->nDepth, a0 = B(20, 2)->nDepth;
    const std::string table = TestPath("heights.txt");
    // The second column is the position in metres, the third the height. The road falls from 10.0
    // m to 9.0 m over the 3.9 m between the first and last trace.
    WriteBytes(table, "# h\r\n0 0.0 10.0\r\n0 3.9 9.0\r\n");
    asker.answers = {table};
    Trigger(lcmd::kImportHeights);
    EXPECT_EQ(B(39, 0)->nDepth, 1000);
    // Trace 20 at 2.0 m is interpolated: 2.0 / 3.9 of the 1 m fall is 512.8 mm, cut to 512 and not
    // rounded up.
    EXPECT_EQ(B(20, 0)->nDepth, 512);
    // The layers move along with the surface, so their distance from it stays the same.
    EXPECT_EQ(B(20, 2)->nDepth - B(20, 0)->nDepth, a0 - s0);
    Trigger(cmd::kEditUndo);
    EXPECT_EQ(B(20, 0)->nDepth, s0);
    EXPECT_EQ(B(20, 2)->nDepth, a0);
}

TEST_F(LayersExport, MarksAndAmplitudeTextsAreAsWritten) {
    // The marks table window comes first; closed unchanged.
    OnNextDialog<CReportCtrlDlg>([](CReportCtrlDlg *) {}, false);
    Trigger(lcmd::kLabelSheet);
    ASSERT_TRUE(view->m_bDrawLabelSheet);
    const std::string marks = TestPath("marks.txt");
    asker.answers = {TestPath("marks")};
    Trigger(lcmd::kExportMarksText);
    // The marks file is in the ANSI code page and is converted before it is compared with UTF-8
    // text.
    const std::string text = AnsiToUtf8(ReadBytes(marks));
    std::vector<CDelvora32ViewL::MarkRow> rows;
    QStringList names;
    ASSERT_EQ(view->CollectMarkRows(rows, 64, &names), 2);
    EXPECT_EQ(names[1].toStdString(), "Труба");
    std::string want = "№:\tПозиция\tГлубина";
    // The line break stands before each row, so the text ends without one. Numbers count from 1,
    // and each row closes with a tab and two spaces after the name.
    for (int k = 0; k < 2; ++k)
        want += "\r\n" + std::to_string(k + 1) + "\t" + std::to_string(rows[size_t(k)].nPosition) + "\t" +
                std::to_string(rows[size_t(k)].nDepth) + "\t" + names[k].toStdString() + "\t  ";
    EXPECT_EQ(rows[1].nPosition, 2000);
    EXPECT_EQ(text, want);

    // The pointer over Асфальт (id 2, below boundary index 1) on trace 10.
    const int mid = (B(10, 2)->nDepth + B(10, 3)->nDepth) / 2;
    const double W = view->m_rcImage.right - view->m_rcImage.left;
    // The middle of the trace's column. With 40 traces visible from 0 and an image 800 wide, trace
    // 10 lies 10.5 * 800 / 40 = 210 from the left edge.
    const double x = view->m_rcImage.left + (10 - view->m_nVisibleFirst + 0.5) * W / view->m_nVisibleCount;
    QTest::mouseMove(view, view->ScreenMapping().ToDevice(x, view->DepthY(mid)).toPoint());
    QApplication::processEvents();
    ASSERT_EQ(view->m_nHotTrace, 10);
    ASSERT_EQ(view->m_nHotBoundary, 1);
    asker.answers = {TestPath("amp.txt")};
    Trigger(lcmd::kExportAmplitudes);
    // The proposed name carries the boundary's id 2, not its index 1 in the row.
    ASSERT_EQ(asker.asked.back().proposal, "road_2");
    const std::string bytes = ReadBytes(TestPath("amp.txt"));
    // The amplitude file is UTF-16 with the low byte first: bytes 1F 04 make 0x041F. The casts to
    // uint8_t keep a byte above 0x7F from being sign-extended into the high half.
    std::u16string wide(bytes.size() / 2, u' ');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    const auto lines = Lines(Utf16ToUtf8(wide));
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], TestPath("road") + " L2 (Position Depth Value)");
    char row[64];
    std::snprintf(row, sizeof row, "%6.3f %d %6.1f  ", 1.0, B(10, 2)->nDepth,
                  double(doc->m_layers.m_profile.GetSample(10, B(10, 2)->nSample)));
    EXPECT_EQ(lines[11], row);
}

TEST_F(LayersExport, AsphaltWorkbookHasASheetPerKilometre) {
    if (!HavePythonModule("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    // SetUp has already opened the 3.9 m road; this replaces it with one whose last trace lies at
    // 39 * 64 = 2496 m, which reaches into kilometres 0, 1 and 2.
    ASSERT_NO_FATAL_FAILURE(Restart(64000));
    WriteProfileString("Scanner Init", "RoadName", "M4");
    Trigger(lcmd::kExportAsphalt);
    // Reads the second sheet, kilometre 1. Indexes count from 0, so row 6 is the seventh row.
    const char *check = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
print('|'.join(b.sheet_names()))
s = b.sheet_by_index(1)
print(s.cell_value(0, 0)); print(s.cell_value(6, 0)); print(s.cell_value(6, 1)); print(s.cell_value(6, 2))
)";
    std::string out;
    ASSERT_EQ(RunPythonCheck(check, "'" + TestPath("road.xls") + "'", &out), 0) << out;
    const auto rows = Lines(out);
    ASSERT_EQ(rows.size(), 5u) << out;
    EXPECT_EQ(rows[0], "0km|1km|2km");
    EXPECT_EQ(rows[1], "Название проекта:M4");
    // Trace 16 at 1024 m opens kilometre 1; its asphalt of 110 cm lies above the 21 cm allowed.
    EXPECT_EQ(rows[2], "K1+24");
    EXPECT_EQ(rows[3], "N/A");
    // xlrd returns numeric cells as floats, which would print as 1024.0, so this match also shows
    // that the cell holds text.
    EXPECT_EQ(rows[4], "1024");
}
