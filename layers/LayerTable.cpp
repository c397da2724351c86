/*
 * Turns a layer set into a table of layer names, depths and thicknesses and saves it as an HTML
 * page or an XLS workbook. WriteLayerTable picks the format from the path, emits a heading, then
 * walks the profile at a fixed interval or trace by trace, and saves at the end. Cells pass
 * through TableOut, which hides the format: HTML gathers in one string, while workbook cells go to
 * the current sheet, row and column. Rows therefore have to be bracketed by BeginRow and EndRow.
 */
#include "LayerTable.h"

#include "AtomicFile.h"
#include "Codepage.h"
#include "FileTime.h"
#include "FileUtil.h"
#include "LayerStrings.h"
#include "LayersProf.h"
#include "MessageSink.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "XlsWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace dlv {

namespace {

bool EndsWithXls(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string e = path.substr(path.size() - 4);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e == ".xls";
}

// A failing stat counts as absent, whatever its reason, so the overwrite question is then not
// asked.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Layer names and mark texts are the user's: never markup.
std::string Escaped(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    return r;
}

// The cells of the table, to an HTML page or to the sheets of a workbook.
// Rows are begun and ended; cells follow left to right.
class TableOut {
public:
    // A workbook gets its first sheet here, because cells need a valid m_sheet; an HTML table
    // leaves m_book empty.
    TableOut(bool xls, std::string title)
        : m_xls(xls), m_title(std::move(title)), m_tr(LoadString(ids_table::kTr)),
          m_trEnd(LoadString(ids_table::kTrEnd)), m_td(LoadString(ids_table::kTd)),
          m_tdEnd(LoadString(ids_table::kTdEnd)), m_number(LoadString(ids_table::kNumber)),
          m_integer(LoadString(ids_table::kInteger)) {
        if (m_xls)
            NewSheet();
    }
    bool Xls() const { return m_xls; }
    void Raw(const std::string& s) { m_html += s; }
    void BeginRow() {
        m_col = 0;
        if (!m_xls)
            m_html += m_tr;
    }
    // The workbook row advances here and not in BeginRow, so Row() is the number of finished rows
    // and also the index of the next one.
    void EndRow() {
        if (m_xls) {
            ++m_row;
            return;
        }
        m_html += m_trEnd;
        m_html += "\r\n";
    }
    void Text(const std::string& s) {
        if (m_xls)
            m_book.SetText(m_sheet, m_row, m_col++, s);
        else
            m_html += m_td + Escaped(s) + m_tdEnd;
    }
    void Number(double v) {
        if (m_xls)
            m_book.SetNumber(m_sheet, m_row, m_col++, v);
        else
            Text(StrFormat(m_number.c_str(), v));
    }
    // The HTML format takes an int, hence the cast; the callers pass kilometres, metres and trace
    // numbers that are ints already.
    void Integer(int64_t v) {
        if (m_xls)
            m_book.SetInteger(m_sheet, m_row, m_col++, v);
        else
            Text(StrFormat(m_integer.c_str(), int(v)));
    }
    // Rows written on the current sheet, the header included.
    int Row() const { return m_row; }
    // The title is a format filled with the sheet's number, counted from 1. m_col needs no reset,
    // since BeginRow does that.
    void NewSheet() {
        m_sheet = m_book.AddSheet(StrFormat(m_title.c_str(), m_book.SheetCount() + 1));
        m_row = 0;
    }
    const std::string& Html() const { return m_html; }
    const CXlsWorkbook& Book() const { return m_book; }

private:
    bool m_xls;
    std::string m_title;
    // The string table's pieces, looked up once.
    std::string m_tr, m_trEnd, m_td, m_tdEnd, m_number, m_integer;
    std::string m_html;
    CXlsWorkbook m_book;
    int m_sheet = 0, m_row = 0, m_col = 0;
};

// Bounded by the slot count as well as nCount, so a damaged count can't read past the row. The
// pointer refers into the row itself; null means the id is absent.
const LayerBoundary* Find(const LayerRow& r, int id) {
    for (int k = 0; k < r.nCount && k < kMaxBoundaries; ++k)
        if (r.b[k].nId == id)
            return &r.b[k];
    return nullptr;
}

// Trace at or just before pos among positions sorted upwards, searching on
// from hint.
int TraceAt(const std::vector<int64_t>& pos, int64_t p, int& hint) {
    // Positions asked for in rising order make the whole sweep linear; a hint already past p
    // restarts at 0. With positions 0, 50, 100 and p = 70 the result is 1. Among equal positions
    // the last one wins. An empty list yields 0, so the caller must check for traces first.
    const int n = int(pos.size());
    int k = std::clamp(hint, 0, std::max(n - 1, 0));
    if (k < n && pos[size_t(k)] > p)
        k = 0;
    while (k + 1 < n && pos[size_t(k) + 1] <= p)
        ++k;
    hint = k;
    return k;
}

} // namespace

// Returns true only once the table is saved; a cancelled overwrite question and a failed save both
// give false, the latter after a message.
bool CLayersProf::WriteLayerTable(const LayerTableOptions& o) {
    if (Exists(o.path) &&
        ShowMessage(StrFormat(LoadString(ids_table::kRewrite).c_str(), o.path.c_str()),
                    LoadString(ids_table::kWarningCaption), MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Cancel)
        return false;

    const bool xls = EndsWithXls(o.path);
    // The setting 936 affects the workbook alone: it drops the depth columns, joins kilometres and
    // metres in one cell and shortens the sheets of the kilometre form.
    const bool chinese = GetProfileInt("SectView", "CurLang", 1049) == 936;
    const bool name = o.columns & 1, thick = o.columns & 4;
    const bool depthCol = (o.columns & 2) && !(xls && chinese);
    const int lastId = std::min(m_nLastNameId, 255);
    static const std::string kNone;
    // Returns a reference, so the empty fallback has to outlive the call; that is why kNone is
    // static.
    const auto nameOf = [&](int id) -> const std::string& {
        return id >= 0 && id <= m_nLastNameId ? m_pNames[size_t(id)].name : kNone;
    };
    const std::string concrete = LoadString(ids_table::kConcrete);
    // Millimetres to centimetres: depth 1250 with reference 1000 gives 25 downward and -25 upward.
    const auto depthCell = [&](int d) { return (o.downward ? d - o.reference : o.reference - d) * 0.1; };

    CF4Profile& p = m_profile;
    // The smaller of the two counts, so that one index is valid for both the rows and the trace
    // headers.
    const int traces = std::min(m_nRows, int(p.m_pTraceHeaders.size()));
    const int step = p.m_header.nStepX;
    const int64_t start = p.m_header.llStartCoordinate;

    TableOut t(xls, LoadString(ids_table::kSheetName));
    if (!xls) {
        t.Raw(LoadString(ids_table::kHtmlHead));
        t.Raw(LoadString(o.concrete ? ids_table::kTableNarrow : ids_table::kTableWide));
    }

    // Header row.
    const auto xlsGroups = [&] {
        // Writes four groups whatever the number of layers. The order name, depth, thickness must
        // match the order in which the row code below emits its cells.
        for (int g = 0; g < 4; ++g) {
            if (name)
                t.Text(LoadString(ids_table::kMaterial));
            if (depthCol)
                t.Text(LoadString(ids_table::kDepth));
            if (thick)
                t.Text(LoadString(ids_table::kThickness));
        }
    };
    // The cases are tried in order of precedence: marks win over the concrete form, and the
    // concrete form has its own heading only without kilometres. In a workbook each case fills
    // exactly one row.
    const auto header = [&] {
        if (o.marks) {
            t.BeginRow();
            for (unsigned id : {ids_table::kMarks, ids_table::kNo, ids_table::kTime, ids_table::kLatitude,
                                ids_table::kLongitude})
                t.Text(LoadString(id));
            t.Text(LoadString(xls ? ids_table::kThickness : ids_table::kThickness1));
            t.Text(LoadString(xls ? ids_table::kThickness : ids_table::kThickness2));
            t.EndRow();
        } else if (o.concrete && !o.kilometres) {
            if (xls) {
                t.BeginRow();
                t.Text(LoadString(ids_table::kPositionCm));
                t.Text(LoadString(ids_table::kMaterial));
                t.Text(LoadString(ids_table::kThickness));
                t.EndRow();
            } else {
                t.Raw(LoadString(ids_table::kConcreteHeader));
                t.Raw("\r\n");
            }
        } else if (!xls) {
            t.Raw(FormatLayerHeaderRow(o.columns, o.interval, o.kilometres));
            t.Raw("\r\n");
        } else {
            t.BeginRow();
            if (o.kilometres && chinese)
                t.Text(LoadString(ids_table::kMileageStake));
            else if (o.kilometres) {
                t.Text(LoadString(ids_table::kKm));
                t.Text(LoadString(ids_table::kM));
            } else
                t.Text(LoadString(o.interval < 1000 ? ids_table::kCm : ids_table::kM));
            xlsGroups();
            t.EndRow();
        }
    };
    header();

    // A workbook goes on in a new sheet, with its own header, when one is full.
    const int perSheet = xls && chinese && o.kilometres ? 200 : CXlsWorkbook::kMaxRows;
    // The check comes before the row begins, as NewSheet resets the row index. header() calls
    // t.BeginRow directly and so can't come back here.
    const auto beginRow = [&] {
        if (xls && t.Row() >= perSheet) {
            t.NewSheet();
            header();
        }
        t.BeginRow();
    };
    const auto kmCells = [&](int64_t dist) {
        // A distance of 12345678 mm becomes 12 km and 345 m; the remaining 678 mm are cut off, not
        // rounded.
        const int km = int(dist / 1000000), m = int((dist % 1000000) / 1000);
        if (xls && chinese)
            t.Text(StrFormat("K%d+%d", km, m));
        else {
            t.Integer(km);
            t.Integer(m);
        }
    };

    if (o.interval > 0) {
        // Positions of a copy: the document's own profile stays as it is.
        std::vector<int64_t> pos(size_t(std::max(traces, 0)));
        int64_t lo = 0, L = 0;
        for (int i = 0; i < traces; ++i)
            pos[size_t(i)] = p.m_pTraceHeaders[size_t(i)].nPosition;
        if (traces > 0) {
            // Shifts the positions so that the least is 0, which lets x below start at 0 and
            // TraceAt compare directly.
            lo = *std::min_element(pos.begin(), pos.end());
            for (int64_t& v : pos)
                v -= lo;
            L = *std::max_element(pos.begin(), pos.end());
        }
        // Without any spread in the positions the traces are taken as evenly spaced: five traces
        // at a step of 20 mm get 0 to 80. A single trace still has length 0 and yields no rows.
        if (L == 0) {
            L = int64_t(std::max(traces - 1, 0)) * step;
            for (int i = 0; i < traces; ++i)
                pos[size_t(i)] = int64_t(i) * step;
        }
        std::vector<int> order;
        int hint = 0;
        // The end is exclusive: a length of 1000 with an interval of 250 gives rows at 0, 250, 500
        // and 750.
        for (int64_t x = 0; x < L && traces > 0; x += o.interval) {
            beginRow();
            if (o.kilometres)
                kmCells(start + x);
            else
                t.Number(o.interval > 999 ? x * 0.001 : x * 0.1);
            const LayerRow& row = m_pRows[size_t(TraceAt(pos, x, hint))];
            // Layers in depth order from the surface down.
            const auto depthOf = [&](int id) {
                const LayerBoundary* b = Find(row, id);
                return b ? std::pair{b->nDepth, b->nThickness} : std::pair{0, 0};
            };
            order.assign(1, 0);
            int prev = depthOf(0).first;
            // Selection by depth: each pass takes the shallowest id lying strictly deeper than the
            // previous one. Depths 500, 300 and 800 for ids 2, 3 and 4 give the order 0, 3, 2, 4.
            // Since prev only grows, the loop ends. Id 1 is left out by starting at 2.
            for (;;) {
                int best = -1, bestDepth = 0;
                for (int id = 2; id <= lastId; ++id) {
                    const int d = depthOf(id).first;
                    if (d > prev && (best < 0 || d < bestDepth)) {
                        best = id;
                        bestDepth = d;
                    }
                }
                if (best < 0)
                    break;
                order.push_back(best);
                prev = bestDepth;
            }
            bool first = true;
            int depth = 0, lastThickness = 0;
            for (size_t k = 0; k < order.size(); ++k) {
                const auto [d, th] = depthOf(order[k]);
                // An absent id reads as thickness 0 and drops out here too. The first layer shown
                // starts at its own depth, later ones at the running sum, so a layer of 300 from
                // depth 0 puts the next at 300.
                if (th == 0)
                    continue;
                depth = first ? d : depth + lastThickness;
                lastThickness = th;
                first = false;
                if (o.concrete) {
                    t.Text(concrete);
                    t.Number(th * 0.1);
                    break;
                }
                if (name)
                    t.Text(nameOf(order[k]));
                if (depthCol)
                    t.Number(depthCell(depth));
                // In HTML the deepest layer of the order gets no thickness cell; the workbook
                // writes one.
                if (thick && (xls || k + 1 < order.size()))
                    t.Number(th * 0.1);
            }
            t.EndRow();
        }
    } else {
        int running = 0;
        for (int i = 0; i < traces; ++i) {
            const F4TraceHeader& th = p.m_pTraceHeaders[size_t(i)];
            const LayerRow& row = m_pRows[size_t(i)];
            beginRow();
            if (o.marks) {
                // Mark id 1 is numbered in order of appearance, while ids from 2 on index the mark
                // list, so id 5 reads entry 3. Other traces get an empty cell, which keeps the
                // following columns in place.
                if (th.nMarkId == 1)
                    t.Text(std::to_string(++running));
                else if (th.nMarkId >= 2 && th.nMarkId - 2 < p.m_pMarks.size())
                    t.Text(FromAnsiField(p.m_pMarks[th.nMarkId - 2].szText, sizeof p.m_pMarks[0].szText));
                else
                    t.Text({});
                t.Integer(i);
                const CivilTime c = ToCivil(Join(th.ftTime), true);
                t.Text(StrFormat("%02d:%02d:%02d.%03d", c.hour, c.minute, c.second, c.ms));
                // The reference coordinates are divided by 60 to get degrees, and nX and nY are
                // offsets in millimetres. A degree of longitude shrinks with the cosine of the
                // latitude: at 60 degrees it is half a degree of latitude.
                const double lat0 = p.m_header.dRefLatitude / 60.0, lon0 = p.m_header.dRefLongitude / 60.0;
                constexpr double kMmPerDegree = 111196846.50673594;
                t.Text(StrFormat("%f", th.nY / kMmPerDegree + lat0));
                t.Text(StrFormat("%f", th.nX / (std::cos(lat0 * M_PI / 180.0) * kMmPerDegree) + lon0));
                // Starts at 1 because the value written is the thickness of the layer above
                // boundary k, stored in slot k - 1.
                for (int k = 1; k < row.nCount && k < kMaxBoundaries; ++k) {
                    const LayerBoundary& b = row.b[k];
                    const int above = row.b[k - 1].nThickness;
                    if (b.nId >= 2 && b.nId <= lastId && (b.nDepth != o.reference || above != 0))
                        t.Number(above * 0.1);
                }
                t.EndRow();
                continue;
            }
            // The kilometre form has its two position cells in both kinds of file, as its heading does.
            if (o.kilometres)
                kmCells(start + th.nPosition);
            else
                t.Number(double(i) * step * 0.1);
            if (o.concrete) {
                const LayerBoundary* b = Find(row, 2);
                if (b && (b->nDepth != o.reference || b->nThickness != 0)) {
                    t.Text(concrete);
                    t.Number(b->nThickness * 0.1);
                }
                t.EndRow();
                continue;
            }
            // Layers follow in order of id, not depth. A boundary at the reference depth with no
            // thickness counts as unused, and a skipped id leaves no blank cells, so the next
            // layer moves left.
            for (int id = 0; id <= lastId; ++id) {
                if (id == 1)
                    continue;
                const LayerBoundary* b = Find(row, id);
                if (!b || (b->nDepth == o.reference && b->nThickness == 0))
                    continue;
                if (name)
                    t.Text(nameOf(id));
                if (depthCol)
                    t.Number(depthCell(b->nDepth));
                if (thick)
                    t.Number(b->nThickness * 0.1);
            }
            t.EndRow();
        }
    }

    std::string error;
    if (xls) {
        if (t.Book().Save(o.path, &error))
            return true;
    } else {
        std::string html = t.Html();
        html += LoadString(ids_table::kTableEnd) + "\r\n" + LoadString(ids_table::kBodyEnd) + "\r\n";
        // Cleared so that an older error can't be reported; EIO stands in if the failed write sets
        // none.
        errno = 0;
        if (WriteFileAtomically(o.path, html))
            return true;
        error = ErrnoText(errno ? errno : EIO);
    }
    ShowMessage(o.path + " " + error, LoadString(ids_table::kErrorCaption), MsgIcon::Information);
    return false;
}

std::string CLayersProf::FormatLayerHeaderRow(int columns, int interval, bool kilometres) {
    // Kilometres take precedence over the interval. An interval of 0 selects the centimetre
    // heading, which fits the table with one row per trace.
    std::string s = LoadString(kilometres        ? ids_table::kHeadKm
                               : interval < 1000 ? ids_table::kHeadCm
                                                 : ids_table::kHeadM);
    for (int g = 0; g < 3; ++g) {
        if (columns & 1)
            s += LoadString(ids_table::kHeadMaterial);
        if (columns & 2)
            s += LoadString(ids_table::kHeadDepth);
        if (columns & 4)
            s += LoadString(ids_table::kHeadThickness);
    }
    return s + LoadString(ids_table::kTrEnd);
}

} // namespace dlv
