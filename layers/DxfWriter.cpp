/*
 * Turns a layers profile into an ASCII DXF drawing. BuildDxfExportData gathers traces, layer
 * points and marks into plain tables; WriteDxf adds unique layer names and hands it all to a
 * Writer, whose Run emits the sections in file order. Values go out as pairs of a group code and a
 * value, through one buffer, into a file that is kept by Commit and dropped by Abort. New entities
 * take their handles from one counter. The view and the handle seed are first written as
 * fixed-width placeholders and filled in later, and the drawing methods share X and Y as their
 * mapping.
 */
#include "DxfWriter.h"

#include "AtomicFile.h"
#include "Codepage.h"
#include "FileUtil.h"
#include "LayersProf.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>

namespace dlv {

namespace {

#include "DxfHeader.inc"

// The handles written as fixed text in the tables and objects end at B0D, so a counter that starts
// at C00 doesn't meet them.
constexpr int kFirstHandle = 0xC00;
// Patch overwrites only as many characters as the value has, and the zeros left behind it just
// lengthen the fraction: 50.000000 becomes 50.00000000000000. A value may therefore have up to 17
// characters.
constexpr const char* kPlaceholder = "0.000000000000000"; // 17 characters
constexpr const char* kHeightPlaceholder = "00.00000000000000";
// Eight hex digits; the header's zeros and the final number must both have this width.
constexpr int kHandSeedWidth = 8;

// One hatch pattern line: angle, base point, offset, dashes.
struct PatLine {
    double angle, bx, by, ox, oy;
    // Positive lengths are drawn, negative ones are gaps and 0 is a dot. An empty list means an
    // unbroken line.
    std::vector<double> dashes;
};
struct Pattern {
    double angle, scale;
    std::vector<PatLine> lines;
};
// 0.125 divided by the square root of 2, so an offset of (-r, r) moves a 45 degree line by 0.125.
constexpr double r = 0.0883883476483184;
// The table is built on the first call and kept. Kinds 1 to 19 are its entries 0 to 18, and the
// order is what a layer's fill number refers to, so a new pattern can't go in the middle.
const Pattern& PatternOf(int kind) {
    static const std::vector<Pattern> k = {
        {135, 1, {{180, 0, 0, 0, -0.125, {}}}},
        {45, 1, {{90, 0, 0, -0.125, 0, {}}}},
        {90, 1, {{135, 0, 0, -r, -r, {}}}},
        {0, 1, {{45, 0, 0, -r, r, {}}}},
        {0, 1, {{0, 0, 0, 0, 0.125, {}}, {90, 0, 0, -0.125, 0, {}}}},
        {0, 1, {{0, 0, 0, 0.03125, 0.0625, {0.0, -0.0625}}}},
        {0, 1, {{0, 0, 0, 0, 0.25, {0.25, -0.25}},
                {45, 0.25, 0, 0, 0.2499999995804921, {0.0625, -0.228553391, 0.0625, -0.353553391}}}},
        {0, 1, {{0, 0, 0, 0.375, 0.375, {0.375, -0.375}}, {0, 0, 0.140625, 0.375, 0.375, {0.375, -0.375}},
                {0, 0, 0.28125, 0.375, 0.375, {0.375, -0.375}}, {90, 0.046875, 0.328125, -0.375, 0.375, {0.375, -0.375}},
                {90, 0.1875, 0.328125, -0.375, 0.375, {0.375, -0.375}},
                {90, 0.328125, 0.328125, -0.375, 0.375, {0.375, -0.375}}}},
        {0, 1, {{45, 0, 0, -r, r, {}}, {135, 0, 0, -r, -r, {}}}},
        {0, 1, {{0, 0, 0, 0.125, 0.125, {0.04, -0.08}}}},
        {0, 1, {{90, 0, 0, 0.125, 0.125, {0.04, -0.08}}}},
        {45, 1, {{45, 0, 0, 0, 0.1767766952966369, {0.125, -0.125}}}},
        {315, 1, {{315, 0, 0, 0.1767766952966369, 0, {0.125, -0.125}}}},
        {0, 0.5, {{0, 0, 0, 0, 0.1082531755, {0.0625, -0.125}},
                  {120, 0, 0, -0.0937500000233352, -0.05412658775, {0.0625, -0.125}},
                  {60, 0.0625, 0, -0.0937500000233352, 0.05412658775, {0.0625, -0.125}}}},
        {0, 1, {{60, 0, 0, -0.1874999996369928, 0.3247595262095823, {0.1875, -0.1875}},
                {120, 0, 0, -0.3749999996369929, 0.0000000002095823, {0.1875, -0.1875}},
                {0, -0.09375, 0.162379763, 0.1875, 0.324759526, {0.1875, -0.1875}}}},
        {0, 1, {{0, 0, 0, 0, 0.25, {}}, {90, 0, 0, -0.5, 0, {0.25, -0.25}}, {90, 0.25, 0, -0.5, 0, {-0.25, 0.25}}}},
        {90, 1, {{90, 0, 0, -0.125, 0.125, {0.125, -0.125}}, {180, 0, 0.125, -0.125, -0.125, {0.125, -0.125}}}},
        {0, 1, {{0, 0, 0, 0.125, 0.125, {0.125, -0.125}}, {90, 0.125, 0, -0.125, 0.125, {0.125, -0.125}}}},
        {0, 1, {{0, 0, 0, 0, 0.25, {}}, {90, 0, 0, -0.25, 0, {}}, {45, 0, 0, 0, 0.25, {}}, {-45, 0, 0, 0, 0.25, {}}}},
    };
    // A kind outside the table takes the nearest end: 0 gives the first pattern and 25 the last.
    // Kind 20 means solid and is handled before it gets here.
    return k[size_t(std::clamp(kind, 1, 19) - 1)];
}

// Fixed notation with six decimals and no exponent; the values that are patched over placeholders
// rely on this form.
std::string F(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    return b;
}
// Up to six significant digits without trailing zeros: 12.5 stays 12.5 where F gives 12.500000.
// MText uses it.
std::string G(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Characters a layer name may not hold.
bool Forbidden(unsigned char c) {
    // The character comes in as unsigned because letters of the code page above 127 would be
    // negative as a signed char and would all count as below 32.
    return c < 32 || std::string_view("<>/\\\":;?*|=`,").find(char(c)) != std::string_view::npos;
}

// Buffered output over an atomic file; write errors raise CFileException.
class Writer {
public:
    // Data and options are held by reference and must outlive the writer. The unit is raised to at
    // least 1, since nearly every coordinate is divided by it.
    Writer(const DxfExportData& d, const DxfOptions& o, std::vector<std::string> names)
        : m_d(d), m_o(o), m_names(std::move(names)), m_u(std::max(o.u, 1)) {}

    bool Run(const std::string& path, std::string* error);

private:
    // ---- text ----
    void Put(std::string_view s) {
        // Text gathers here and goes to the file once there is 1 MiB of it.
        m_buf.append(s);
        if (m_buf.size() >= (1u << 20))
            Flush();
    }
    // Adds the pending size to m_written before clearing the buffer, so Pos gives the same answer
    // before and after a flush.
    void Flush() {
        if (!m_buf.empty())
            m_file.Write(m_buf.data(), m_buf.size());
        m_written += int64_t(m_buf.size());
        m_buf.clear();
    }
    // The file offset of the next byte to be put, counting what still waits in the buffer.
    int64_t Pos() const { return m_written + int64_t(m_buf.size()); }
    // Codes are right-aligned to three places, so 0 is written with two blanks before it, while
    // 1001 simply takes four.
    void Code(int code) {
        char b[16];
        std::snprintf(b, sizeof b, "%3d\r\n", code);
        Put(b);
    }
    void S(int code, std::string_view v) {
        Code(code);
        Put(v);
        Put("\r\n");
    }
    void I(int code, long long v) { S(code, std::to_string(v)); }
    void R(int code, double v) { S(code, F(v)); }
    // Hands out the current number in upper-case hex and moves on. The counter then holds the next
    // free handle, which is what the seed in the header has to name.
    std::string Handle() {
        char b[16];
        std::snprintf(b, sizeof b, "%X", m_handle++);
        return b;
    }
    // Text in the code page of the header, cut to max bytes.
    std::string Ansi(const std::string& utf8, size_t max) {
        // The cut comes after the conversion, so max counts bytes of the code page and not UTF-8
        // bytes.
        std::string a = Utf8ToAnsi(utf8);
        if (a.size() > max)
            a.resize(max);
        return a;
    }
    // A value written over its placeholder without moving any other byte.
    void Patch(int64_t at, const std::string& value) {
        // The placeholder may still be in the buffer, so that goes out first. The last seek
        // returns to the end, where the next flush has to append. m_written stays as it is because
        // the file doesn't grow.
        Flush();
        m_file.Seek(at, CFile::begin);
        m_file.Write(value.data(), value.size());
        m_file.Seek(0, CFile::end);
    }

    // ---- geometry ----
    double X(int i) const {
        // By position, a trace lies in proportion to the last trace: with W = 1000 and a last
        // position of 200, position 50 gives 250 before the division by the unit. Positions beyond
        // the last one are held at W. If the last position is 0, traces are spread evenly instead,
        // and a single trace lies at 0.
        const int n = m_d.traces;
        if (m_o.byPosition && n > 1 && m_d.positions[size_t(n) - 1] != 0) {
            const int64_t p = int64_t(m_d.positions[size_t(i)]) * m_o.W / m_d.positions[size_t(n) - 1];
            return double(std::min(p, m_o.W)) / m_u;
        }
        return n > 1 ? double(m_o.W) * i / (double(m_u) * (n - 1)) : 0.0;
    }
    // Depth grows downwards while y grows upwards, so the scaled depth is taken off H: with H =
    // 100, D = 200, no top depth and d = 50 the result is 75 before the division by the unit. D is
    // raised to 1 so that it can divide.
    double Y(double d) const {
        const double D = double(std::max<int64_t>(m_o.D, 1));
        return (m_o.H - (std::abs(m_d.topDepth) + d) * m_o.H / D) / m_u;
    }

    // ---- elements ----
    void Line(double x1, double y1, double x2, double y2) {
        // Each entity gets a new handle and names 1F as its owner, the model space record that
        // TablesTail writes.
        S(0, "LINE");
        S(5, Handle());
        S(330, "1F");
        S(100, "AcDbEntity");
        S(8, "0");
        S(100, "AcDbLine");
        R(10, x1), R(20, y1), R(30, 0);
        R(11, x2), R(21, y2), R(31, 0);
    }
    // vertices must equal the number of Vertex calls that follow, as the reader counts the points
    // by it. The colour is an RGB value in group 420, or an index in group 62 when trueColor is
    // off.
    void BeginPolyline(const std::string& layer, long long color, int vertices, bool trueColor = true) {
        S(0, "LWPOLYLINE");
        S(5, Handle());
        S(330, "1F");
        S(100, "AcDbEntity");
        S(8, layer);
        if (trueColor)
            I(420, color);
        else
            I(62, color);
        S(100, "AcDbPolyline");
        I(90, vertices);
        I(70, 0);
        R(43, 0);
    }
    void Vertex(double x, double y) { R(10, x), R(20, y); }
    // The point given is the top left corner of the text, so callers pass the upper edge and not
    // the baseline.
    void MText(double x, double y, double h, double w, const std::string& utf8) {
        S(0, "MTEXT");
        S(5, Handle());
        S(330, "1F");
        S(100, "AcDbEntity");
        S(8, "0");
        S(100, "AcDbMText");
        S(10, G(x)), S(20, G(y)), S(30, "0.0");
        S(40, G(h)), S(41, G(w));
        I(71, 1), I(72, 5);
        // A single group 1 of an MTEXT holds 250 characters at most, hence the cut.
        S(1, Ansi(utf8, 250));
        I(73, 1);
        S(44, "1.0");
    }
    // Opens a hatch and its outline; the caller then puts exactly the stated number of vertices
    // and calls EndHatch. The kind is kept in m_hatchKind because the pattern lines belong behind
    // the vertices.
    void BeginHatch(const std::string& layer, long long color, int kind, int vertices, bool aci = false) {
        m_hatchKind = kind;
        S(0, "HATCH");
        S(5, Handle());
        S(330, "1F");
        S(100, "AcDbEntity");
        S(8, layer);
        if (aci)
            I(62, color);
        else
            I(420, color);
        S(100, "AcDbHatch");
        R(10, 0), R(20, 0), R(30, 0);
        R(210, 0), R(220, 0), R(230, 1);
        // Patterns all carry the name ANSI31; what tells them apart are the line definitions that
        // EndHatch writes.
        S(2, kind == 20 ? "SOLID" : "ANSI31");
        I(70, kind == 20 ? 1 : 0);
        I(71, 0);
        I(91, 1);
        // The outline is given as a polyline, so the groups after it say no bulges, closed, and
        // the vertex count. As it is closed, the first vertex isn't repeated.
        I(92, 2);
        I(72, 0);
        I(73, 1);
        I(93, vertices);
    }
    void AcadXData() {
        S(1001, "ACAD");
        R(1010, 0), R(1020, 0), R(1030, 0);
    }
    // Has to follow the last vertex of the hatch begun by BeginHatch. Group 78 states the number
    // of pattern lines and group 79 the dashes of each, and both are taken from the table, so they
    // agree with what follows.
    void EndHatch() {
        I(97, 0), I(75, 0), I(76, 1);
        if (m_hatchKind != 20) {
            const Pattern& p = PatternOf(m_hatchKind);
            R(52, p.angle), R(41, p.scale), I(77, 0), I(78, int(p.lines.size()));
            for (const PatLine& l : p.lines) {
                R(53, l.angle), R(43, l.bx), R(44, l.by), R(45, l.ox), R(46, l.oy);
                I(79, int(l.dashes.size()));
                for (double d : l.dashes)
                    R(49, d);
            }
            I(98, 1), R(10, 0), R(20, 0);
        } else {
            I(98, 1), R(10, 0), R(20, 0);
            I(450, 0), I(451, 0), R(460, 0), R(461, 0), I(452, 0), R(462, 0), I(453, 0), S(470, "");
        }
        AcadXData();
    }
    // Tail of the swatch and the mark dot: seed and gradient groups.
    void GradientTail(double tint, int secondColor) {
        I(97, 0), I(75, 0), I(76, 1), I(98, 1), R(10, 0), R(20, 0);
        // The 0 in group 450 marks the hatch as solid and not as a gradient. Group 453 announces
        // two colours, and the two 463 entries below are those.
        I(450, 0), I(451, 0), R(460, 0), R(461, 0), I(452, 1), R(462, tint), I(453, 2);
        R(463, 0), I(63, 5), I(421, 255), R(463, 1), I(63, secondColor), I(421, 219);
        S(470, "LINEAR");
        AcadXData();
    }

    // ---- sections ----
    void Header();
    void Classes();
    void TablesHead();
    void LayerRecords();
    void TablesTail();
    void LayerLines();
    void LayerFills();
    void LayerNumbers();
    void Marks();
    void Legend();
    void DistanceAxis();
    void DepthAxis();
    void TitleAndFrame();
    void Objects();
    void Step() {
        if (m_o.step)
            m_o.step();
    }
    // first stays negative for an id that no row contains.
    bool Used(int id) const { return m_d.layers[size_t(id)].first >= 0; }

    const DxfExportData& m_d;
    const DxfOptions& m_o;
    std::vector<std::string> m_names;
    const int m_u;
    CAtomicFile m_file;
    std::string m_buf;
    int64_t m_written = 0;
    int m_handle = kFirstHandle;
    // Set by BeginHatch and read by EndHatch, so hatches can't be nested.
    int m_hatchKind = 0;
    // File offsets of the placeholders, each noted as the placeholder is written and used when Run
    // patches it.
    int64_t m_at12 = 0, m_at22 = 0, m_at40 = 0, m_at41 = 0, m_at74 = 0, m_atSeed = 0;
};

void Writer::Header() {
    S(0, "SECTION");
    S(2, "HEADER");
    const std::string cp = "ANSI_" + std::to_string(AnsiCodePage());
    // The table alternates group code and value, so the loop takes two entries at a time and stops
    // before an incomplete pair.
    for (size_t i = 0; i + 1 < std::size(kDxfHeader); i += 2) {
        Put(kDxfHeader[i]);
        Put("\r\n");
        const std::string_view v = kDxfHeader[i + 1];
        if (v == "@CODEPAGE@")
            Put(cp);
        else if (v == "@HANDSEED@") {
            // The offset is taken before the zeros go out, so it points at the first of them.
            m_atSeed = Pos();
            Put(std::string(kHandSeedWidth, '0'));
        } else
            Put(v);
        Put("\r\n");
    }
    S(0, "ENDSEC");
}

void Writer::Classes() {
    S(0, "SECTION");
    S(2, "CLASSES");
    const struct {
        const char *dxf, *cpp;
        int p90, p91;
    } k[] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", 0, 1},
             {"DICTIONARYVAR", "AcDbDictionaryVar", 0, 4},
             {"TABLESTYLE", "AcDbTableStyle", 2047, 1}};
    for (const auto& c : k) {
        S(0, "CLASS");
        S(1, c.dxf);
        S(2, c.cpp);
        S(3, "ObjectDBX Classes");
        I(90, c.p90);
        I(91, c.p91);
        I(280, 0);
        I(281, 0);
    }
    S(0, "ENDSEC");
}

// Leaves the LAYER table open after layer 0. LayerRecords adds its records there and TablesTail
// closes it, so the three must run in this order.
void Writer::TablesHead() {
    S(0, "SECTION");
    S(2, "TABLES");
    // VPORT with the active viewport; its view is patched at the end.
    S(0, "TABLE"), S(2, "VPORT"), S(5, "8"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 5);
    S(0, "VPORT"), S(5, "AC"), S(330, "8"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbViewportTableRecord");
    S(2, "*Active"), I(70, 0);
    R(10, 0), R(20, 0), R(11, 1), R(21, 1);
    // The comma operator works from left to right: the offset is read after the group code and
    // right before the value, which is the spot Patch needs.
    Code(12), m_at12 = Pos(), Put(kPlaceholder), Put("\r\n");
    Code(22), m_at22 = Pos(), Put(kPlaceholder), Put("\r\n");
    R(13, 0), R(23, 0), R(14, 0.5), R(24, 0.5), R(15, 0.5), R(25, 0.5);
    R(16, 0), R(26, 0), R(36, 1), R(17, 0), R(27, 0), R(37, 0);
    Code(40), m_at40 = Pos(), Put(kHeightPlaceholder), Put("\r\n");
    Code(41), m_at41 = Pos(), Put(kPlaceholder), Put("\r\n");
    R(42, 50), R(43, 0), R(44, 0), R(50, 0), R(51, 0);
    I(71, 0), I(72, 1000), I(73, 1);
    // Six characters, the width to which Run pads its replacement.
    Code(74), m_at74 = Pos(), Put("     2"), Put("\r\n");
    I(75, 0), I(76, 0), I(77, 0), I(78, 0), I(281, 0), I(65, 1);
    R(110, 0), R(120, 0), R(130, 0), R(111, 1), R(121, 0), R(131, 0), R(112, 0), R(122, 1), R(132, 0);
    I(79, 0), R(146, 0);
    S(0, "ENDTAB");
    // LTYPE
    S(0, "TABLE"), S(2, "LTYPE"), S(5, "5"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 2);
    const struct {
        const char *h, *name, *text;
    } lt[] = {{"14", "ByBlock", ""}, {"15", "ByLayer", ""}, {"16", "Continuous", "Solid line"}};
    for (const auto& l : lt) {
        S(0, "LTYPE"), S(5, l.h), S(330, "5"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbLinetypeTableRecord");
        S(2, l.name), I(70, 0), S(3, l.text), I(72, 65), I(73, 0), R(40, 0);
    }
    S(0, "ENDTAB");
    // LAYER head and layer "0".
    S(0, "TABLE"), S(2, "LAYER"), S(5, "2"), S(102, "{ACAD_XDICTIONARY"), S(360, "B0B"), S(102, "}");
    S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 1);
    S(0, "LAYER"), S(5, "10"), S(330, "2"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbLayerTableRecord");
    S(2, "0"), I(70, 0), I(62, 7), S(6, "Continuous"), I(370, -3), S(390, "F");
}

void Writer::LayerRecords() {
    // One record for each id in use, under the same name the layer's polyline and hatch put into
    // their group 8.
    for (int id = 0; id < 256; ++id) {
        if (!Used(id))
            continue;
        S(0, "LAYER"), S(5, Handle()), S(330, "2"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbLayerTableRecord");
        S(2, m_names[size_t(id)]), I(70, 0), I(62, 7), S(6, "Continuous"), I(370, -3), S(390, "F");
        // Extended data may only name an application listed in the APPID table, where TablesTail
        // enters this one.
        S(1001, "AcAecLayerStandard"), S(1000, ""), S(1000, "");
    }
}

// Begins by closing the LAYER table and ends with the ENTITIES section open. The drawing methods
// fill that section, and Run closes it after the title and frame.
void Writer::TablesTail() {
    S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "STYLE"), S(5, "3"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 1);
    S(0, "STYLE"), S(5, "11"), S(330, "3"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbTextStyleTableRecord");
    S(2, "Standard"), I(70, 0), R(40, 0), R(41, 1), R(50, 0), I(71, 0), R(42, 0.2), S(3, "txt"), S(4, "");
    S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "VIEW"), S(5, "6"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 0), S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "UCS"), S(5, "7"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 0), S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "APPID"), S(5, "9"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 2);
    for (auto [h, name] : {std::pair{"12", "ACAD"}, std::pair{"8C", "ACAD_EXEMPT_FROM_CAD_STANDARDS"},
                           std::pair{"B0A", "AcAecLayerStandard"}}) {
        S(0, "APPID"), S(5, h), S(330, "9"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbRegAppTableRecord");
        S(2, name), I(70, 0);
    }
    S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "DIMSTYLE"), S(5, "A"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 1);
    S(100, "AcDbDimStyleTable"), I(71, 1), S(340, "27");
    S(0, "DIMSTYLE"), S(105, "27"), S(330, "A"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbDimStyleTableRecord");
    S(2, "Standard"), I(70, 0), S(340, "11");
    S(0, "ENDTAB");
    S(0, "TABLE"), S(2, "BLOCK_RECORD"), S(5, "1"), S(330, "0"), S(100, "AcDbSymbolTable"), I(70, 3);
    for (auto [h, name, layout] : {std::tuple{"1F", "*Model_Space", "22"}, std::tuple{"58", "*Paper_Space", "59"},
                                   std::tuple{"5D", "*Paper_Space0", "5E"}}) {
        // The record handles and layout handles are fixed text and tie up with other places: the
        // BLOCKS section names the former as owners, and Objects writes the latter as LAYOUT
        // objects.
        S(0, "BLOCK_RECORD"), S(5, h);
        if (std::string_view(h) == "1F")
            S(102, "{ACAD_XDICTIONARY"), S(360, "FE"), S(102, "}");
        S(330, "1"), S(100, "AcDbSymbolTableRecord"), S(100, "AcDbBlockTableRecord");
        S(2, name), S(340, layout);
    }
    S(0, "ENDTAB");
    S(0, "ENDSEC");
    S(0, "SECTION");
    S(2, "BLOCKS");
    for (auto [b, e, owner, name, paper] :
         {std::tuple{"20", "21", "1F", "*Model_Space", false}, std::tuple{"5A", "5B", "58", "*Paper_Space", true},
          std::tuple{"5F", "60", "5D", "*Paper_Space0", true}}) {
        S(0, "BLOCK"), S(5, b), S(330, owner), S(100, "AcDbEntity");
        if (paper)
            I(67, 1);
        S(8, "0"), S(100, "AcDbBlockBegin"), S(2, name), I(70, 0), R(10, 0), R(20, 0), R(30, 0), S(3, name), S(1, "");
        S(0, "ENDBLK"), S(5, e), S(330, owner), S(100, "AcDbEntity");
        if (paper)
            I(67, 1);
        S(8, "0"), S(100, "AcDbBlockEnd");
    }
    S(0, "ENDSEC");
    S(0, "SECTION");
    S(2, "ENTITIES");
}

// Traces that lack the layer put no vertex, so the polyline crosses the gap in a straight line.
// BuildDxfExportData counts just the traces that have a point, which makes e.count the right
// number of vertices.
void Writer::LayerLines() {
    for (int id = 0; id < 256; ++id) {
        Step();
        const DxfLayerEntry& e = m_d.layers[size_t(id)];
        if (e.first < 0)
            continue;
        BeginPolyline(m_names[size_t(id)], e.color, e.count);
        for (int i = e.first; i <= e.last; ++i)
            if (e.points[size_t(i)].index >= 0)
                Vertex(X(i), Y(e.points[size_t(i)].depth));
    }
    // The lower edge of the frame; TitleAndFrame draws the other three sides.
    Line(0, 0, double(m_o.W) / m_u, 0);
}

void Writer::LayerFills() {
    for (int id = 0; id < 256; ++id) {
        Step();
        const DxfLayerEntry& e = m_d.layers[size_t(id)];
        if (e.first < 0 || e.fill == 0)
            continue;
        // The outline goes along the layer and back along the boundary below it, so it has two
        // vertices per point: 3 points make 6. The solid option replaces the layer's own pattern
        // by kind 20.
        BeginHatch(m_names[size_t(id)], e.color, m_o.solid ? 20 : e.fill, 2 * e.count);
        for (int i = e.first; i <= e.last; ++i)
            if (e.points[size_t(i)].index >= 0)
                Vertex(X(i), Y(e.points[size_t(i)].depth));
        // Runs backwards so that the outline doesn't cross itself between the two ends. Where
        // nothing lies below, nextDepth equals depth and the area shrinks to a line.
        for (int i = e.last; i >= e.first; --i)
            if (e.points[size_t(i)].index >= 0)
                Vertex(X(i), Y(e.points[size_t(i)].nextDepth));
        EndHatch();
    }
}

void Writer::LayerNumbers() {
    const double h = double(m_o.H) / (20.0 * m_u);
    for (int id = 0; id < 256; ++id) {
        const DxfLayerEntry& e = m_d.layers[size_t(id)];
        if (e.first < 0)
            continue;
        // The number shown is the layer's id, placed at its leftmost point.
        const std::string t = std::to_string(id);
        MText(X(e.first), Y(e.points[size_t(e.first)].depth), h, double(MeasureDxfLabel(t, int(h)).first) / m_u, t);
    }
}

void Writer::Marks() {
    const double top = double(m_o.H) / m_u, h = double(m_o.H) / (33.0 * m_u);
    int ordinal = 0;
    for (const DxfMarkEntry& m : m_d.marks) {
        // Counts marks that have a text of their own as well, so a plain mark in third place shows
        // 3 even if the first two are named.
        ++ordinal;
        const double x = X(m.trace);
        Line(x, 0, x, top);
        const std::string t = m.id > 1 ? m.text : std::to_string(ordinal);
        MText(x, top + double(m_o.H) / (20.0 * m_u), h, double(MeasureDxfLabel(t, int(h)).first) / m_u, t);
        // A mark at sample 0 gets its line and label but no dot.
        if (m.sample == 0)
            continue;
        S(0, "HATCH"), S(5, Handle()), S(330, "1F"), S(100, "AcDbEntity"), S(8, "0"), I(62, 1);
        S(100, "AcDbHatch"), R(10, 0), R(20, 0), R(30, 0), R(210, 0), R(220, 0), R(230, 1);
        // The outline is one edge of type 2, an arc, and the groups after it give centre, radius,
        // and angles from 0 to 360, which makes a full circle.
        S(2, "SOLID"), I(70, 1), I(71, 0), I(91, 1), I(92, 1), I(93, 1), I(72, 2);
        R(10, x), R(20, Y(m.depth)), R(40, double(m_o.H) / (100.0 * m_u)), R(50, 0), R(51, 360), I(73, 1);
        GradientTail(0.4300000071525574, 172);
    }
}

void Writer::Legend() {
    const double c = 1.0 / m_u, h = double(m_o.H) / (30.0 * m_u);
    // The legend hangs below the drawing, so y is negative: fV = 40 and a unit of 10 give -(60 +
    // 100) / 10 = -16 for its upper edge. The first entry starts 150 / 10 = 15 lower.
    const double yT = -(1.5 * m_o.fV + 100) * c;
    double y = yT - 150 * c, right = 0;
    for (int id = 0; id < 256; ++id) {
        const DxfLayerEntry& e = m_d.layers[size_t(id)];
        if (e.first < 0) {
            ++m_handle; // the counter moves once per slot
            continue;
        }
        const std::string t = std::to_string(id);
        const double w = double(t.size()) * 0.663 * h;
        MText(150 * c, y, h, w, t);
        const double x = 150 * c + w + 150 * c;
        S(0, "HATCH"), S(5, Handle()), S(330, "1F"), S(100, "AcDbEntity"), S(8, "0"), I(420, e.color);
        S(100, "AcDbHatch"), R(10, 0), R(20, 0), R(30, 0), R(210, 0), R(220, 0), R(230, 1);
        S(2, "SOLID"), I(70, 1), I(71, 0), I(91, 1), I(92, 2), I(72, 0), I(73, 1), I(93, 4);
        Vertex(x, y), Vertex(x + 250 * c, y), Vertex(x + 250 * c, y - h), Vertex(x, y - h);
        GradientTail(1.0, 7);
        // An outline around the swatch. The polyline is written as open, so the first corner is
        // put again as the fifth vertex.
        BeginPolyline("0", 0, 5, false);
        Vertex(x, y), Vertex(x + 250 * c, y), Vertex(x + 250 * c, y - h), Vertex(x, y - h), Vertex(x, y);
        if (e.named) {
            const double nx = x + 250 * c + 200 * c;
            // Counts UTF-16 units, since a Cyrillic letter takes two bytes in UTF-8 and would make
            // the text seem twice as wide.
            const double nw = double(Utf8ToUtf16(e.name).size()) * 0.996 * h;
            MText(nx, y, h, nw, e.name);
            right = std::max(right, nx + nw);
            y -= h + 150 * c;
        }
    }
    // The frame comes last because its right edge and lower edge are known only after all entries
    // are placed.
    BeginPolyline("0", 0, 5, false);
    Vertex(0, yT), Vertex(right + 150 * c, yT), Vertex(right + 150 * c, y), Vertex(0, y), Vertex(0, yT);
}

void Writer::DistanceAxis() {
    const int64_t W = m_o.W, fV = m_o.fV, L = std::max<int64_t>(m_o.L, 1);
    const double y0 = (double(fV) / 10 + double(m_o.H)) / m_u;
    int64_t sV = m_o.sV > 0 ? m_o.sV : SuggestDistanceStep(m_d.startDistance, L, m_u, int(fV));
    // A step below one drawing millimetre would never move the ticks on.
    while (sV * W / L < 1)
        sV *= 10;
    const int64_t t = sV * W / L;
    int64_t v = m_d.startDistance, lastLabel = 0, lastWidth = 0;
    bool first = true;
    // The place p and the value v advance together, by t and by sV.
    for (int64_t p = 0; p < W; p += t, v += sV) {
        const double x = double(p) / m_u;
        // A label needs the width of the last one plus half a text height of free room: with fV =
        // 40 and a last label at 0 that is 100 wide, the next can stand from 120 on. Ticks in
        // between are short and have no number.
        if (first || lastLabel + fV / 2 + lastWidth <= p) {
            Line(x, y0, x, y0 + double(fV) * (2.0 / 3.0) / m_u);
            char b[64];
            std::snprintf(b, sizeof b, "%.1f", double(v) / m_u);
            const int w = MeasureDxfLabel(b, int(fV)).first;
            MText(x + double(fV) / (10.0 * m_u), y0 + double(fV) / m_u, double(fV) / m_u, double(w) / m_u, b);
            lastLabel = p;
            lastWidth = w;
            first = false;
        } else
            Line(x, y0, x, y0 + 0.2 * double(fV) / m_u);
    }
    // The unit name is set one and a half times as large as the numbers, to the right of the
    // drawing.
    const int f = int(1.5 * double(fV));
    MText(double(W) / m_u + 160.0 / m_u, double(fV + 40) / m_u, 1.5 * double(fV) / m_u,
          double(MeasureDxfLabel(m_o.unitName, f).first) / m_u, m_o.unitName);
}

void Writer::DepthAxis() {
    const int64_t H = m_o.H, fH = m_o.fH, D = std::max<int64_t>(m_o.D, 1);
    const double k = double(H) / double(D);
    // The place of depth 0. With H = 1000, D = 500 and a top depth of -100, k is 2 and the axis
    // starts at 1000 - 200 = 800, leaving 200 for what lies above.
    const int64_t yS = H - int64_t(std::trunc(std::abs(m_d.topDepth) * k));
    int64_t sH = m_o.sH > 0 ? m_o.sH : SuggestDepthStep(int(fH));
    // The same raise as on the distance axis: t has to reach at least 1, or p would stand still in
    // the loops below.
    while (int64_t(std::trunc(double(sH) * k)) < 1)
        sH *= 10;
    const int64_t t = int64_t(std::trunc(double(sH) * k));
    // Draws one tick at p. height is changed only when a label is written, so it keeps the size of
    // the last label for the spacing test of the callers.
    const auto tick = [&](int64_t p, int64_t depth, bool labelled, int& height) {
        const double y = double(p) / m_u;
        if (!labelled) {
            Line(0, y, -0.2 * double(fH) / m_u, y);
            return;
        }
        Line(0, y, -double(fH) * (2.0 / 3.0) / m_u, y);
        char b[64];
        std::snprintf(b, sizeof b, "%.1f", (double(depth) + m_d.depthOffset) / m_u);
        const auto [w, h] = MeasureDxfLabel(b, int(fH));
        MText(-double(w + 20) / m_u, y - double(fH) / (20.0 * m_u), double(fH) / m_u, double(w) / m_u, b);
        height = h;
        // Lines across the whole drawing go with the labelled ticks only.
        if (m_o.through)
            Line(0, y, double(m_o.W) / m_u, y);
    };
    int64_t lastLabel = yS, depth = 0;
    int height = 0;
    bool first = true;
    for (int64_t p = yS; p >= 0; p -= t, depth += sH) {
        // Going down, p has to lie below the last label by its height and half a text size: after
        // a label at 800 with both at 40, the next stands below 740. The first tick is labelled
        // without a test.
        const bool labelled = first || p < lastLabel - height - fH / 2;
        tick(p, depth, labelled, height);
        if (labelled)
            lastLabel = p;
        first = false;
    }
    // The second pass goes up from depth 0 with negative depths. It starts one step above because
    // the first pass has drawn the tick at yS. With no top depth yS equals H, and this pass has
    // nothing to draw.
    lastLabel = yS;
    depth = -sH;
    for (int64_t p = yS + t; p <= H; p += t, depth -= sH) {
        const bool labelled = p > lastLabel + height + fH / 2;
        tick(p, depth, labelled, height);
        if (labelled)
            lastLabel = p;
    }
    const int f = int(1.5 * double(fH));
    const int w = MeasureDxfLabel(m_o.unitName, f).first;
    MText(-0.2 * 1.5 * double(fH) / m_u - double(w) / m_u, double(H) / m_u + 3.0 * double(fH) / m_u,
          1.5 * double(fH) / m_u, double(w) / m_u, m_o.unitName);
}

// The upper text is the name held in slot 0 of the layer table, which isn't drawn as a label
// elsewhere, and the lower one is the title from the options.
void Writer::TitleAndFrame() {
    const double Hu = double(m_o.H) / m_u, Wu = double(m_o.W) / m_u;
    const double g = double(m_o.H) / (20.0 * m_u), m = double(m_o.H) / (25.0 * m_u);
    const std::string& top = m_d.layers[0].name;
    MText(0, Hu + 4 * g, g, double(Utf8ToUtf16(top).size()) * 0.996 * g, top);
    MText(0, Hu + 2 * g + m, m, double(Utf8ToUtf16(m_o.title).size()) * 0.996 * m, m_o.title);
    Line(0, 0, 0, Hu);
    Line(0, Hu, Wu, Hu);
    Line(Wu, 0, Wu, Hu);
}

void Writer::Objects() {
    S(0, "SECTION");
    S(2, "OBJECTS");
    // Writes one dictionary with its entries as pairs of name and handle. A handle named here must
    // belong to an object written somewhere below.
    const auto dict = [&](const char* h, const char* owner,
                          std::initializer_list<std::pair<const char*, const char*>> entries, bool hard = false) {
        S(0, "DICTIONARY"), S(5, h), S(330, owner), S(100, "AcDbDictionary");
        if (hard)
            I(280, 1);
        I(281, 1);
        for (auto [k, v] : entries)
            S(3, k), S(350, v);
    };
    // The root dictionary, owned by 0, has to be the first object of the section, as readers find
    // the others through it.
    dict("C", "0",
         {{"ACAD_COLOR", "73"},
          {"ACAD_GROUP", "D"},
          {"ACAD_LAYOUT", "1A"},
          {"ACAD_MATERIAL", "72"},
          {"ACAD_MLINESTYLE", "17"},
          {"ACAD_PLOTSETTINGS", "19"},
          {"ACAD_PLOTSTYLENAME", "E"},
          {"ACAD_TABLESTYLE", "86"},
          {"AcDbVariableDictionary", "66"}});
    dict("FE", "1F", {{"ACAD_SORTENTS", "FF"}}, true);
    dict("B0B", "2", {{"ACAD_LAYERFILTERS", "B0D"}, {"ACLYDICTIONARY", "B0C"}}, true);
    for (const char* h : {"73", "D", "72", "19"})
        dict(h, "C", {});
    for (const char* h : {"B0D", "B0C"})
        dict(h, "B0B", {});
    dict("1A", "C", {{"Layout1", "59"}, {"Layout2", "5E"}, {"Model", "22"}});
    dict("17", "C", {{"Standard", "18"}});
    dict("86", "C", {{"Standard", "87"}});
    S(0, "DICTIONARY"), S(5, "66"), S(330, "C"), S(100, "AcDbDictionary"), I(281, 1);
    for (auto [k, v] : {std::pair{"CTABLESTYLE", "94"}, std::pair{"DIMASSOC", "67"}, std::pair{"HIDETEXT", "6B"},
                        std::pair{"PROJECTNAME", "9A"}})
        S(3, k), S(350, v);
    S(0, "ACDBDICTIONARYWDFLT"), S(5, "E"), S(330, "C"), S(100, "AcDbDictionary"), I(281, 1);
    S(3, "Normal"), S(350, "F"), S(100, "AcDbDictionaryWithDefault"), S(340, "F");
    S(0, "ACDBPLACEHOLDER"), S(5, "F"), S(330, "E");
    for (auto [h, v] : {std::pair{"94", "STANDARD"}, std::pair{"67", "2"}, std::pair{"6B", "1"}, std::pair{"9A", ""}})
        S(0, "DICTIONARYVAR"), S(5, h), S(330, "66"), S(100, "DictionaryVariables"), I(280, 0), S(1, v);
    S(0, "MLINESTYLE"), S(5, "18"), S(330, "17"), S(100, "AcDbMlineStyle"), S(2, "Standard"), I(70, 0);
    S(3, ""), I(62, 256), R(51, 90), R(52, 90), I(71, 2);
    R(49, 0.5), I(62, 256), S(6, "BYLAYER"), R(49, -0.5), I(62, 256), S(6, "BYLAYER");
    S(0, "TABLESTYLE"), S(5, "87"), S(330, "86"), S(100, "AcDbTableStyle"), S(3, "Standard"), I(70, 0);
    I(71, 0), R(40, 0.06), R(41, 0.06), I(280, 0), I(281, 0);
    S(0, "SORTENTSTABLE"), S(5, "FF"), S(330, "FE"), S(100, "AcDbSortentsTable"), S(330, "1F");
    // The layout handles match those in the block records, and the last column is the tab order,
    // with the model at 0.
    for (auto [h, name, block, order] : {std::tuple{"59", "Layout1", "58", 1}, std::tuple{"5E", "Layout2", "5D", 2},
                                         std::tuple{"22", "Model", "1F", 0}}) {
        S(0, "LAYOUT"), S(5, h), S(330, "1A"), S(100, "AcDbPlotSettings"), S(1, ""), S(2, "none_device"), S(4, "");
        S(6, ""), R(40, 0), R(41, 0), R(42, 0), R(43, 0), R(44, 0), R(45, 0), R(46, 0), R(47, 0), R(48, 0), R(49, 0);
        // 1712 is 688 plus 1024, the flag bit that marks the model layout.
        R(140, 0), R(141, 0), R(142, 1), R(143, 1), I(70, order == 0 ? 1712 : 688), I(72, 0), I(73, 0), I(74, 5);
        S(7, ""), I(75, 16), R(147, 1), R(148, 0), R(149, 0);
        S(100, "AcDbLayout"), S(1, name), I(70, 1), I(71, order), R(10, 0), R(20, 0), R(11, 12), R(21, 9);
        R(12, 0), R(22, 0), R(32, 0), R(14, 0), R(24, 0), R(34, 0), R(15, 0), R(25, 0), R(35, 0), R(146, 0);
        R(13, 0), R(23, 0), R(33, 0), R(16, 1), R(26, 0), R(36, 0), R(17, 0), R(27, 1), R(37, 0), I(76, 0);
        S(330, block);
    }
    S(0, "ENDSEC");
}

// Writes the whole drawing and returns false with a text in error, if one is given, when opening,
// writing or committing fails. With fills off, step is called 9 times here and 256 times in
// LayerLines; LayerFills adds another 256.
bool Writer::Run(const std::string& path, std::string* error) {
    int err = 0;
    if (!m_file.Open(path, &err)) {
        if (error)
            *error = ErrnoText(err ? err : EIO);
        return false;
    }
    try {
        Header();
        Classes();
        TablesHead();
        LayerRecords();
        TablesTail();
        Step();
        LayerLines();
        if (m_o.fill)
            LayerFills();
        if (m_o.numbers)
            LayerNumbers();
        Step();
        if (m_o.marks)
            Marks();
        Step();
        if (m_o.legend)
            Legend();
        Step();
        const int u = m_u;
        // Five blanks before the single digit make the six characters of the placeholder.
        Patch(m_at74, std::to_string(m_o.ucs ? 3 : 2).insert(0, 5, ' '));
        // The centre of the view is the middle of the drawing, half of W across and half of H up.
        Patch(m_at12, F(double(m_o.W) / (2.0 * u)));
        Patch(m_at22, F(double(m_o.H) / (2.0 * u)));
        Patch(m_at40, F(double(m_o.W) / u));
        Patch(m_at41, F(1.0));
        Step();
        if (m_o.distanceAxis)
            DistanceAxis();
        Step();
        if (m_o.depthAxis)
            DepthAxis();
        Step();
        TitleAndFrame();
        Step();
        S(0, "ENDSEC");
        Objects();
        Put("  0\r\nEOF");
        Step();
        char seed[16];
        // The padding fills all eight places, so C25 becomes 00000C25. This has to follow the last
        // call of Handle, or the seed would name a handle already in use.
        std::snprintf(seed, sizeof seed, "%0*X", kHandSeedWidth, m_handle);
        Patch(m_atSeed, seed);
        Flush();
        if (!m_file.Commit()) {
            if (error)
                *error = ErrnoText(errno ? errno : EIO);
            return false;
        }
        return true;
    } catch (const CFileException& e) {
        // A failed write ends up here from any of the sections, and what was written so far is
        // given up.
        m_file.Abort();
        if (error)
            *error = ErrnoText(e.Error());
        return false;
    }
}

} // namespace

std::pair<int, int> MeasureDxfLabel(const std::string& utf8, int f) {
    double w = 0, h = 0;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x410 && c <= 0x44F) || c == 0x451;
        if (letter || (c >= '2' && c <= '9') || c == '-')
            w += f;
        else if (c == '0')
            w += 5.0 / 6.0 * f;
        else if (c == '1')
            w += 2.0 / 3.0 * f;
        else if (c == '.')
            w += f / 3.0;
        else if (c == ',') {
            // A comma reaches below the line, so it raises the height gathered so far by about a
            // sixth.
            h *= 1.167;
            w += f / 2.0;
        } else
            continue;
        h = std::max(h, double(f));
    }
    return {int(w), int(h)};
}

// Picks a step about as wide as the longest label, rounded up to one leading digit. An end value
// of 10000 with a unit of 10 prints as 1000.0, six characters; with size 40 that makes 240, and
// the step is 100 * (2 + 1) = 300.
int SuggestDistanceStep(int64_t startDistance, int64_t lastPosition, int unit, int labelSize) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f", double(startDistance + lastPosition) / std::max(unit, 1));
    const int64_t l = int64_t(std::string_view(b).size()) * labelSize;
    // A label size of 0 has no logarithm: the smallest step the dialog allows.
    if (l <= 0)
        return 100;
    const int64_t r = int64_t(std::pow(10.0, std::floor(std::log10(double(l)))));
    return int(std::clamp<int64_t>(r * (l / r + 1), 1, 100000));
}

// Twice the text size rounded up to one leading digit: 40 gives 2 * 10 * (4 + 1) = 100. Sizes of 0
// or less have no logarithm and get 100.
int SuggestDepthStep(int t) {
    if (t <= 0)
        return 100;
    const int64_t w = int64_t(std::pow(10.0, std::floor(std::log10(double(t)))));
    return int(std::clamp<int64_t>(2 * w * (t / w + 1), 1, 100000));
}

// Returns 256 names, empty for ids without points. Layer 0 is in the drawing anyway, so its name
// counts as taken from the start.
std::vector<std::string> DxfLayerNames(const DxfExportData& d) {
    std::vector<std::string> names(256);
    std::set<std::string> taken{"0"};
    for (int id = 0; id < 256 && id < int(d.layers.size()); ++id) {
        if (d.layers[size_t(id)].first < 0)
            continue;
        std::string ansi = Utf8ToAnsi(d.layers[size_t(id)].name);
        // Works on the converted text, where one byte is one character, so the replacement and the
        // cut below can't split a letter.
        for (char& c : ansi)
            if (Forbidden(static_cast<unsigned char>(c)))
                c = '_';
        if (ansi.size() > 200)
            ansi.resize(200);
        std::string n = ansi.empty() ? std::to_string(id) : ansi;
        // Names differ in case only count as one in CAD.
        const auto key = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            return s;
        };
        // Adds the id until the name is free: with Clay as layer 3 and clay as layer 5, the second
        // becomes clay_5.
        while (taken.count(key(n)))
            n += "_" + std::to_string(id);
        taken.insert(key(n));
        names[size_t(id)] = n;
    }
    return names;
}

// Collects what the writer needs in passes over the rows and trace headers, so that drawing never
// goes back to the profile. The step callback runs once for each of the 256 ids and may be empty.
DxfExportData BuildDxfExportData(const CLayersProf& L, const std::function<void()>& step) {
    DxfExportData d;
    const CF4Profile& p = L.m_profile;
    const bool f4 = L.m_nKind == 1;
    d.traces = L.m_nRows;
    d.layers.resize(256);
    d.positions.assign(size_t(d.traces), 0);
    for (int i = 0; i < d.traces; ++i)
        d.positions[size_t(i)] =
            f4 && i < int(p.m_pTraceHeaders.size()) ? p.m_pTraceHeaders[size_t(i)].nPosition : i * L.m_gprProf.m_header.Ddx;
    d.topDepth = L.m_nMinDepth;
    d.startDistance = f4 ? p.m_header.llStartCoordinate : 0;
    d.depthOffset = f4 ? p.m_header.dRefHeight : 0;
    // Points only for the ids in use: 256 slots of every trace would be large.
    for (int i = 0; i < d.traces; ++i) {
        const LayerRow& row = L.m_pRows[size_t(i)];
        for (int k = 0; k < row.nCount && k < kMaxBoundaries; ++k)
            if (row.b[k].nId >= 0 && row.b[k].nId <= 255 && d.layers[size_t(row.b[k].nId)].points.empty())
                d.layers[size_t(row.b[k].nId)].points.assign(size_t(d.traces), {});
    }
    // One pass over the rows; a row holds each id once.
    for (int i = 0; i < d.traces; ++i) {
        const LayerRow& row = L.m_pRows[size_t(i)];
        for (int k = 0; k < row.nCount && k < kMaxBoundaries; ++k) {
            const LayerBoundary& b = row.b[k];
            if (b.nId < 0 || b.nId > 255)
                continue;
            DxfLayerEntry& e = d.layers[size_t(b.nId)];
            DxfLayerPoint& pt = e.points[size_t(i)];
            // If an id does come twice in a row, its first boundary counts, and e.count isn't
            // raised again.
            if (pt.index >= 0)
                continue;
            pt.index = k;
            pt.depth = b.nDepth;
            // The boundary below closes the fill area. The last one of a row has none, so it takes
            // its own depth and -1 as the id.
            const bool below = k + 1 < row.nCount && k + 1 < kMaxBoundaries;
            pt.nextId = below ? row.b[k + 1].nId : -1;
            pt.nextDepth = below ? row.b[k + 1].nDepth : b.nDepth;
            if (e.first < 0)
                e.first = i;
            e.last = i;
            ++e.count;
            const uint32_t c = b.crColor;
            // Swaps the red and blue bytes, as the profile keeps red lowest and DXF wants it
            // highest. 0x030000FF gives colour 0xFF0000 and, from the top byte, fill 3. The last
            // trace of a layer decides both.
            e.color = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            e.fill = int(c >> 24);
        }
    }
    for (int id = 0; id < 256; ++id) {
        DxfLayerEntry& e = d.layers[size_t(id)];
        // Ids beyond the last named one keep an empty name, and DxfLayerNames then uses the
        // number.
        if (id <= L.m_nLastNameId) {
            e.named = L.m_pNames[size_t(id)].bUsed;
            e.name = L.m_pNames[size_t(id)].name;
        }
        if (step)
            step();
    }
    if (f4)
        for (int i = 0; i < int(p.m_pTraceHeaders.size()) && i < d.traces; ++i) {
            const F4TraceHeader& th = p.m_pTraceHeaders[size_t(i)];
            if (th.nMarkId == 0)
                continue;
            DxfMarkEntry m;
            m.id = th.nMarkId;
            m.sample = th.nMarkValue;
            m.depth = L.SampleToDepth(i, th.nMarkValue);
            m.trace = i;
            // Id 1 is a mark without a record and id 2 is the first entry of m_pMarks. The test
            // for more than 1 comes first, so the subtraction can't go below zero.
            if (th.nMarkId > 1 && th.nMarkId - 2 < p.m_pMarks.size()) {
                m.value = p.m_pMarks[th.nMarkId - 2].dwValue;
                m.text = FromAnsiField(p.m_pMarks[th.nMarkId - 2].szText, sizeof p.m_pMarks[0].szText);
            }
            d.marks.push_back(m);
        }
    return d;
}

// data.layers must have 256 entries, as BuildDxfExportData makes them, because the writer goes
// through all ids without looking at the size.
bool WriteDxf(const std::string& path, const DxfExportData& data, const DxfOptions& options, std::string* error) {
    Writer w(data, options, DxfLayerNames(data));
    return w.Run(path, error);
}

} // namespace dlv
