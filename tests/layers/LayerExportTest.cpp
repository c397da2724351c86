// The layer set's exports read back by independent readers: the layer table
// as HTML (html.parser) and XLS (xlrd), the DXF drawing (ezdxf, audit
// clean), and the height table import on hand-made tables.
#include "DxfWriter.h"
#include "HeightTable.h"
#include "LayerTable.h"
#include "LayerExportCheck.h"
#include "LayerTestUtil.h"
#include "LayersProf.h"
#include "PythonCheck.h"
#include "Settings.h"
#include "TestEnv.h"
#include "XlsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace dlv;
using namespace dlv::test;

namespace {

// 20 traces 100 mm apart; layers 2 and 3 over the whole profile, layer 4 on
// traces 5 to 14 only. Names with a comma, markup and Cyrillic letters.
std::unique_ptr<CLayersProf> ThreeLayers(int traces = 20) {
    ProfileSpec s;
    s.traces = traces;
    auto p = MakeProfile(s);
    p->m_header.nStepX = 100;
    // Positions start at 1000 mm, not 0, so a test can tell a distance counted from the first
    // trace from a raw position: trace 7 lies at 1700 but is printed as 70.0 cm.
    for (int t = 0; t < traces; ++t)
        p->m_pTraceHeaders[size_t(t)].nPosition = 1000 + t * 100;
    auto l = std::make_unique<CLayersProf>(p.get());
    // An id of -1 asks InsertBoundary for a new layer and receives its number; later calls pass
    // that number back and so extend the same layer.
    int a = -1, b = -1, c = -1;
    for (int t = 0; t < traces; ++t) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(l->InsertBoundary(t, 500 + 5 * t, 0, &a, nullptr));
        EXPECT_TRUE(l->InsertBoundary(t, 1200, 0, &b, nullptr));
        if (t >= 5 && t < 15)
            EXPECT_TRUE(l->InsertBoundary(t, 2000, 0, &c, nullptr));
    }
    // The tests use these numbers literally. 0 is the top and 1 the bottom, so new layers count
    // from 2.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(c, 4);
    l->m_pNames[2].name = "Асфальт";
    l->m_pNames[3].name = "Щебень, <песок>, \"мелкий\"";
    l->m_pNames[4].name = "Глина";
    // Colours and the pattern byte: layer 3 hatched with pattern 5.
    for (LayerRow& r : l->m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == 3)
                r.b[k].crColor = 0x05000000u | 0x0000FFu; // red, pattern 5
    // Done after the last boundary is in, because the DXF test takes the drawing's depth from
    // m_nMaxDepth and m_nMinDepth.
    l->UpdateDepthRange();
    return l;
}

// Gives null where the layer is absent, such as layer 4 on trace 0. Callers that dereference the
// result at once ask only for layers present on that trace. The pointer leads into the row itself,
// so it shows later changes to the model.
const LayerBoundary* Boundary(const CLayersProf& l, int trace, int id) {
    const LayerRow& r = l.m_pRows[size_t(trace)];
    for (int k = 0; k < r.nCount; ++k)
        if (r.b[k].nId == id)
            return &r.b[k];
    return nullptr;
}




} // namespace

TEST(LayerTable, PerTraceHtmlGivesTheModelsDepthsAndThicknessesInIdOrder) {
    if (!HavePythonModule("html.parser"))
        FAIL() << "no /usr/bin/python3 (packages.txt installs it)";
    auto l = ThreeLayers();
    LayerTableOptions o;
    o.path = TestPath("t.html");
    ASSERT_TRUE(l->WriteLayerTable(o));
    std::string out;
    ASSERT_EQ(RunPythonCheck(kHtmlRows, "'" + o.path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    // One header row and one row for each of the 20 traces.
    ASSERT_EQ(rows.size(), 21u) << out;
    EXPECT_EQ(rows[0], "X(см)|материал|глубина|толщина|материал|глубина|толщина|материал|глубина|толщина");
    // Trace 7 lies within layer 4, traces 0 and 19 outside it, so rows with and without that layer
    // are both compared.
    for (int t : {0, 7, 19}) {
        std::string want = Cm(t * 100);
        // The bottom, id 1, is left out: it has no material of its own to print.
        for (int id : {0, 2, 3, 4}) {
            const LayerBoundary* b = Boundary(*l, t, id);
            if (!b)
                continue;
            want += "|" + l->m_pNames[size_t(id)].name + "|" + Cm(b->nDepth) + "|" + Cm(b->nThickness);
        }
        EXPECT_EQ(rows[size_t(t) + 1], want) << t;
    }
    // The names' markup stays text.
    EXPECT_NE(ReadBytes(o.path).find("Щебень, &lt;песок&gt;, &quot;мелкий&quot;"), std::string::npos);
}

TEST(LayerTable, IntervalRowsGoInDepthOrderAndSkipEmptyLayers) {
    if (!HavePythonModule("html.parser"))
        FAIL() << "no /usr/bin/python3 (packages.txt installs it)";
    auto l = ThreeLayers();
    LayerTableOptions o;
    o.path = TestPath("i.html");
    o.interval = 1000; // metres
    o.columns = 3;     // name and depth
    // Levels are printed as the reference minus the depth, in centimetres: with a reference of 100
    // mm a boundary at depth 0 gives 10.0, and deeper ones go negative.
    o.downward = false;
    o.reference = 100;
    const int start = l->m_profile.m_pTraceHeaders[0].nPosition;
    ASSERT_TRUE(l->WriteLayerTable(o));
    EXPECT_EQ(l->m_profile.m_pTraceHeaders[0].nPosition, start) << "the document's positions stay";
    std::string out;
    ASSERT_EQ(RunPythonCheck(kHtmlRows, "'" + o.path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    // L = 1900 mm: rows at 0 and 1000 mm.
    ASSERT_EQ(rows.size(), 3u) << out;
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(rows[0].rfind("X(м)|", 0), 0u) << rows[0];
    // The row at 1000 mm is trace 10, since traces are 100 mm apart. Layer 4 exists there, so all
    // four names are expected.
    const LayerBoundary* s = Boundary(*l, 10, 0);
    const LayerBoundary* a = Boundary(*l, 10, 2);
    const LayerBoundary* b = Boundary(*l, 10, 3);
    char want[256];
    // Each level is reached by adding up thicknesses from above: layer 2 starts where the top
    // layer ends, layer 3 where layer 2 ends, and layer 4 a further b->nThickness down. The order
    // of names is therefore the order in depth.
    std::snprintf(want, sizeof want, "%5.1f|%s|%5.1f|Асфальт|%5.1f|%s|%5.1f|Глина|%5.1f", 1.0,
                  l->m_pNames[0].name.c_str(), (100 - s->nDepth) * 0.1, (100 - s->nDepth - s->nThickness) * 0.1,
                  l->m_pNames[3].name.c_str(), (100 - a->nDepth - a->nThickness) * 0.1,
                  (100 - a->nDepth - a->nThickness - b->nThickness) * 0.1);
    EXPECT_EQ(rows[2], want);
}

TEST(LayerTable, XlsHoldsTheSameCellsAndGoesOnInFurtherSheets) {
    if (!HavePythonModule("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    // The script prints the sheet names, then up to three rows of the first sheet, then a line on
    // the last sheet. In the output rows[1] is the header, rows[2] trace 0 and rows[3] trace 1.
    const char* check = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
print('sheets', '|'.join(b.sheet_names()))
s = b.sheet_by_index(0)
for r in range(min(s.nrows, 3)):
    print('|'.join(str(c.value) for c in s.row(r)))
t = b.sheet_by_index(b.nsheets - 1)
print('last', t.nrows, t.cell_value(0, 0), t.cell_value(t.nrows - 1, 0))
)";
    // A sheet holds its header and kMaxRows - 1 traces, so ten traces are left over for a second
    // sheet.
    const int traces = CXlsWorkbook::kMaxRows - 1 + 10;
    auto l = ThreeLayers(traces);
    LayerTableOptions o;
    // The format follows the extension of the path, here in capitals.
    o.path = TestPath("t.XLS");
    ASSERT_TRUE(l->WriteLayerTable(o));
    std::string out;
    ASSERT_EQ(RunPythonCheck(check, "'" + o.path + "'", &out), 0) << out;
    const auto rows = Lines(out);
    ASSERT_GE(rows.size(), 5u) << out;
    EXPECT_EQ(rows[0], "sheets Слои на профиле 1|Слои на профиле 2");
    EXPECT_EQ(rows[1].rfind("см|", 0), 0u) << rows[1];
    const LayerBoundary* a = Boundary(*l, 1, 2);
    std::ostringstream want;
    // 10.0 and 0.0 are written as text because a stream prints whole doubles as 10 and 0, while
    // Python prints them with the decimal. The comparison below stops after layer 2.
    want << "10.0|" << l->m_pNames[0].name << "|0.0|" << Boundary(*l, 1, 0)->nThickness * 0.1 << "|Асфальт|"
         << a->nDepth * 0.1 << "|" << a->nThickness * 0.1 << "|";
    EXPECT_EQ(rows[3].substr(0, want.str().size()), want.str());
    // 65535 traces on the first sheet under its header, the rest on the second under its own.
    std::ostringstream last;
    // The second sheet has 11 rows, its header and ten traces. The last trace lies (traces - 1) *
    // 100 mm along, which is (traces - 1) * 10 cm.
    last << "last 11 см " << (traces - 1) * 10 << ".0";
    EXPECT_EQ(rows.back(), last.str());
}

TEST(LayerTable, DeclinedOverwriteKeepsTheFile) {
    auto l = ThreeLayers();
    LayerTableOptions o;
    o.path = TestPath("keep.html");
    // The question is asked only because the file already exists, and its content shows afterwards
    // whether it was touched.
    WriteBytes(o.path, "old");
    // The answer is queued before the call, so the question is answered without a user.
    Messages().answers = {MsgAnswer::Cancel};
    EXPECT_FALSE(l->WriteLayerTable(o));
    EXPECT_EQ(ReadBytes(o.path), "old");
    // ASSERT stops the test here if no message came, since the next line reads the first one.
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "File " + o.path + " already exist. Rewrite it?");
}

namespace {

// What ezdxf finds in a drawing: audit errors, layer names, polylines per
// layer with their vertex counts, and entity counts by type.
const char* kDxfCheck = R"(
import sys, ezdxf
from collections import Counter
doc = ezdxf.readfile(sys.argv[1])
a = doc.audit()
print('audit', len(a.errors), len(a.fixes))
for e in a.errors: print('error', e.message)
print('codepage', doc.header['$DWGCODEPAGE'], doc.encoding)
msp = doc.modelspace()
print('ucs', doc.viewports.get('*Active')[0].dxf.ucs_icon)
names = sorted(l.dxf.name for l in doc.layers if l.dxf.name != 'Defpoints')
print('layers', '|'.join(names))
for p in msp.query('LWPOLYLINE'):
    if p.dxf.layer != '0': print('poly', p.dxf.layer, len(p))
    if p.dxf.layer.startswith('Щебень'): print('colour', p.dxf.true_color)
c = Counter(e.dxftype() for e in msp)
print('count', ' '.join('%s=%d' % kv for kv in sorted(c.items())))
texts = [t.text for t in msp.query('MTEXT')]
print('texts', '|'.join(texts))
# Handles as the file holds them (ezdxf adds objects of its own on loading).
lines = [l.strip() for l in open(sys.argv[1], encoding='cp1251').read().split('\n')]
body = lines.index('CLASSES') - 1
hs = [int(lines[i + 1], 16) for i in range(body, len(lines) - 1, 2) if lines[i] in ('5', '105')]
print('maxhandle', max(hs))
print('handseed', int(lines[lines.index('$HANDSEED') + 2].strip(), 16))
)";

// The script's output sorted by the first word of each line. Words that may repeat, poly and
// error, go into lists; for the others a later line replaces an earlier one with the same key.
struct DxfResult {
    std::map<std::string, std::string> keys;
    std::vector<std::string> polys, errors;
};

DxfResult CheckDxf(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunPythonCheck(kDxfCheck, "'" + path + "'", &out), 0) << out;
    DxfResult r;
    for (const std::string& line : Lines(out)) {
        // Only the first space splits, because layer names contain spaces: "poly Нижняя граница
        // 20" gives the value "Нижняя граница 20". A line without a space becomes a key with an
        // empty value.
        const size_t sp = line.find(' ');
        const std::string k = line.substr(0, sp), v = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (k == "poly")
            r.polys.push_back(v);
        else if (k == "error")
            r.errors.push_back(v);
        else
            r.keys[k] = v;
    }
    return r;
}

} // namespace

TEST(DxfExport, EzdxfFindsOnePolylinePerLayerTheLegendAxesAndACleanAudit) {
    if (!HavePythonModule("ezdxf"))
        FAIL() << "python3-ezdxf is not installed under /usr/bin/python3 (packages.txt installs it)";
    auto l = ThreeLayers();
    const DxfExportData d = BuildDxfExportData(*l);
    DxfOptions o;
    o.W = 2000;
    o.H = 1000;
    // The distance from the first to the last of 20 traces, 19 * 100 mm.
    o.L = 1900;
    o.D = l->m_nMaxDepth - l->m_nMinDepth;
    o.fV = o.fH = 50;
    o.legend = o.fill = o.numbers = true;
    o.solid = false;
    o.unitName = "мм";
    o.title = "Профиль 1";
    const std::string path = TestPath("t.dxf");
    std::string error;
    ASSERT_TRUE(WriteDxf(path, d, o, &error)) << error;
    const DxfResult r = CheckDxf(path);
    // at() throws if the script broke off before printing the key, which gtest reports as a
    // failure of this test.
    EXPECT_EQ(r.keys.at("audit"), "0 0") << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.keys.at("codepage"), "ANSI_1251 cp1251");
    // Names as DXF takes them: the forbidden characters become '_'.
    EXPECT_EQ(r.keys.at("layers"), "0|Асфальт|Верхняя граница|Глина|Нижняя граница|Щебень_ _песок__ _мелкий_");
    // Top, bottom and three layers. The script leaves out polylines on layer 0, so those do not
    // count here.
    EXPECT_EQ(r.polys.size(), 5u);
    // The number after each name is the count of vertices, one per trace; layer 4 covers only
    // traces 5 to 14 and has 10.
    const std::vector<std::string> want = {"Верхняя граница 20", "Нижняя граница 20", "Асфальт 20",
                                           "Щебень_ _песок__ _мелкий_ 20", "Глина 10"};
    // The model keeps red in the lowest byte, 0x0000FF, and DXF in the highest of three, 0xFF0000,
    // which is 16711680. The pattern number in the model's top byte must not reach the colour.
    EXPECT_EQ(r.keys.at("colour"), "16711680");
    for (const std::string& w : want)
        EXPECT_NE(std::find(r.polys.begin(), r.polys.end(), w), r.polys.end()) << w;
    const std::string texts = r.keys.at("texts");
    for (const char* t : {"Асфальт", "Глина", "мм", "Профиль 1", "0.0"})
        EXPECT_NE(texts.find(t), std::string::npos) << t;
    // The handle seed lies above every handle in use.
    EXPECT_EQ(std::stoll(r.keys.at("handseed")), std::stoll(r.keys.at("maxhandle")) + 1);
    // One fill: layer 3 with its pattern.
    EXPECT_NE(r.keys.at("count").find("HATCH="), std::string::npos);
}

TEST(HeightTable, ReadTextLineTakesBothEncodingsAndKeepsTheCarriageReturn) {
    const std::string ansi = "1;2 3\r\nx";
    // The length is given because the text contains zero bytes. In \0002 the escape ends after
    // three octal digits, so it is a zero byte followed by the digit 2.
    const std::string wide("1\0;\0002\0\r\0\n\0", 10);
    for (const std::string& data : {ansi, wide}) {
        size_t at = 0;
        std::u16string line;
        // The count is in characters, not bytes, and includes the carriage return: "1;2 3\r" has
        // 6, the wide "1;2\r" has 4. Semicolons come out as spaces.
        EXPECT_EQ(ReadTextLine(data, at, line, 100), int(data == ansi ? 6 : 4));
        EXPECT_EQ(line, data == ansi ? u"1 2 3\r" : u"1 2\r");
        EXPECT_GT(ReadTextLine(data, at, line, 100), 0);
        EXPECT_EQ(line[0], u'\n'); // the line feed starts the next line
    }
    size_t at = 0;
    std::u16string line;
    // A line longer than the limit is cut, so the first call yields four of the six characters.
    EXPECT_EQ(ReadTextLine("abcdef", at, line, 4), 4);
    EXPECT_EQ(line, u"abcd");
}

TEST(HeightTable, LinesMoveTheSurfaceAndTheLayersFollow) {
    auto l = ThreeLayers();
    // Profile from 1000 mm (first trace) to 2900 mm; start distance 100000 mm (picket 1).
    l->m_profile.m_header.llStartCoordinate = 100000;
    // Taken before the import, to show below that the layer keeps its distance from the surface.
    const int thick = Boundary(*l, 10, 2)->nDepth - Boundary(*l, 10, 0)->nDepth;
    // Unsorted, a comment, a line before and beyond the profile, a damaged one.
    const std::string table = "# picket m height\r\n"
                              "0 99.0 5.0\r\n"
                              "1 0.0 10.0\r\n"
                              "1 1.0 9.5\r\n"
                              "x y z\r\n"
                              "1 1.9 9.0\r\n"
                              "1 50 1.0\r\n";
    // Picket 1 is 100 m, so 0.0, 1.0 and 1.9 m beyond it fall on traces 0, 10 and 19; the other
    // lines do not count. The 10.0 m height becomes the reference, and depths are measured down
    // from it: 9.5 m gives 500 mm and 9.0 m gives 1000 mm.
    EXPECT_EQ(ImportHeightTable(*l, table), 3);
    EXPECT_EQ(double(l->m_profile.m_header.dRefHeight), 10000.0); // a packed field: read it by value
    EXPECT_EQ(Boundary(*l, 0, 0)->nDepth, 0);
    EXPECT_EQ(Boundary(*l, 10, 0)->nDepth, 500);
    EXPECT_EQ(Boundary(*l, 19, 0)->nDepth, 1000);
    // Trace 5 is halfway between trace 0 at 0 mm and trace 10 at 500 mm.
    EXPECT_EQ(Boundary(*l, 5, 0)->nDepth, 250); // interpolated by position
    EXPECT_EQ(Boundary(*l, 10, 2)->nDepth - Boundary(*l, 10, 0)->nDepth, thick);
    EXPECT_EQ(l->m_profile.m_pTraceHeaders[0].nPosition, 1000) << "positions stay";
}

// The fuzz input's heights of ±5111 km, a distance beyond any profile and an
// infinite height: the table is refused by file, line and field, and the
// layers stay as they were (the surface was extrapolated past 32 bits).
TEST(HeightTable, AbsurdHeightsAreRefusedAndTheLayersStay) {
    const std::string kept =
        ReadBytes(std::string(DLV_SOURCE_DIR) + "/fuzz/regress/heighttable/height-5111-km.txt");
    struct Case {
        std::string table;
        int line;
        const char* field;
    };
    for (const Case& c : {Case{kept, 3, "высота"}, Case{"1 0.5 1\r\n1 1e10 2\r\n", 2, "расстояние"},
                          Case{"1 0.5 inf\r\n", 1, "высота"}}) {
        // Names the table in any failure below, since all cases run through the same checks.
        SCOPED_TRACE(c.table);
        auto l = ThreeLayers();
        l->m_profile.m_header.llStartCoordinate = 100000;
        // Depths of top, bottom and layer 2, three per trace in sequence, so trace t and id k are
        // found at t * 3 + k: trace 2, id 1 is entry 7.
        std::vector<int32_t> before;
        for (int t = 0; t < 20; ++t)
            for (int k = 0; k < 3; ++k)
                before.push_back(Boundary(*l, t, k)->nDepth);
        std::string why;
        // Refusal is -1, distinct from a count of lines taken. The path given here serves the
        // message, which must also name the line, counted from 1, and the field.
        EXPECT_EQ(ImportHeightTable(*l, c.table, &why, "/data/h.txt"), -1);
        EXPECT_NE(why.find("Файл /data/h.txt, строка " + std::to_string(c.line) + ": " + c.field), std::string::npos)
            << why;
        for (int t = 0; t < 20; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(Boundary(*l, t, k)->nDepth, before[size_t(t * 3 + k)]) << t << ", " << k;
    }
}

TEST(HeightTable, OneLineOnlyStillKeepsTheLayersUnderTheirSurface) {
    auto l = ThreeLayers();
    const int a = Boundary(*l, 3, 2)->nDepth;
    // The only line falls on the first trace: nothing to extrapolate from.
    EXPECT_EQ(ImportHeightTable(*l, "0 1.0 3.0\r\n"), 1);
    EXPECT_EQ(Boundary(*l, 3, 0)->nDepth, 0);
    EXPECT_EQ(Boundary(*l, 3, 2)->nDepth, a);
    // A line of 40000 characters is read in pieces and breaks nothing.
    auto m = ThreeLayers();
    // The result of 1 shows that no piece of the long line is taken for a height and that reading
    // finds the proper line after it.
    EXPECT_EQ(ImportHeightTable(*m, std::string(40000, '7') + "\r\n0 1.5 2.0\r\n"), 1);
}
