// The layers view's exports: the marks table and the amplitudes along a
// boundary as text, the layer table as HTML or XLS, the asphalt thickness
// workbook, the DXF drawing; and the height table import.
#include "AsphaltReport.h"
#include "Codepage.h"
#include "CommandShare.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "File.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "HeightTable.h"
#include "DxfFileProp.h"
#include "ExportCSVDlg.h"
#include "LayerExportIds.h"
#include "LayerTable.h"
#include "MessageSink.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

namespace dlv {

namespace {

// Looks at the file name alone, so dots in folder names do not count. Any dot is enough: "road.v2"
// counts as having an extension and gets none appended.
bool HasExtension(const std::string& path) {
    const std::string name = FileNamePart(path);
    return name.find('.') != std::string::npos;
}

// A zero err is shown as EIO, so the message gives a reason even when the failed call set no
// errno.
void ReportCreateError(const std::string& path, int err) {
    ShowMessage(path + " " + ErrnoText(err ? err : EIO), LoadString(xids::kErrorCaption), MsgIcon::Information);
}

} // namespace

const CommandTable<CDelvora32ViewL>& CDelvora32ViewL::ExportCommands() {
    using V = CDelvora32ViewL;
    // A function-local static: built on the first call and shared by all views afterwards, which
    // is why it can be returned by reference.
    static const CommandTable<V> table = {
        {lcmd::kExportMarksText, &V::OnExportMarksText, &V::OnUpdateExportMarksText},
        {lcmd::kExportAmplitudes, &V::OnExportAmplitudes},
        {lcmd::kExportHtml, &V::OnExportHtml},
        {lcmd::kExportXls, &V::OnExportXls},
        {lcmd::kExportAsphalt, &V::OnExportAsphalt},
        {lcmd::kImportHeights, &V::OnImportHeights},
        {lcmd::kExportDxf, &V::OnExportDxf},
    };
    return table;
}

// Cuts the last four characters without looking at them, so it relies on a dot and three letters:
// "road.abc" gives "road". A path shorter than that, such as the empty one, falls back to the
// document title.
std::string CDelvora32ViewL::ExportBaseName() const {
    const std::string& path = m_pDoc->GetPathName();
    return path.size() < 4 ? m_pDoc->GetTitle() : path.substr(0, path.size() - 4);
}

// Returns an empty string when no file is chosen, and callers must stop on that. The proposal
// loses its folder here because the dialog takes the folder from the document path.
std::string CDelvora32ViewL::AskTextFile(bool save, const std::string& proposal) const {
    FileAsk ask;
    ask.save = save;
    ask.title = m_pDoc->GetTitle();
    ask.filter = LoadString(xids::kTextFilter);
    ask.folder = FolderPart(m_pDoc->GetPathName());
    ask.proposal = FileNamePart(proposal);
    std::string path = AskFilePath(ask);
    if (!path.empty() && !HasExtension(path))
        path += ".txt";
    return path;
}

// ---- marks table ----

void CDelvora32ViewL::OnUpdateExportMarksText(CCmdUI& ui) { ui.Enable(m_nProfileKind == 1 && m_bDrawLabelSheet); }

void CDelvora32ViewL::OnExportMarksText() {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nRows <= 1)
        return;
    const std::string path = AskTextFile(true, ExportBaseName());
    if (path.empty())
        return;
    // Rows and texts run in parallel: index k in one belongs to index k in the other, and n bounds
    // both.
    std::vector<MarkRow> rows;
    QStringList texts;
    const int n = CollectMarkRows(rows, 64, &texts);
    std::string out;
    // With no marks the text stays empty, without even a header, and is still written.
    if (n > 0) {
        CF4Profile& p = L.m_profile;
        const bool geo = p.m_header.dwFlags & F4F_GEOREF;
        out = Utf8ToAnsi(LoadString(geo ? xids::kMarksHeaderGeo : xids::kMarksHeader));
        for (int k = 0; k < n; ++k) {
            const MarkRow& r = rows[size_t(k)];
            const std::string text = Utf8ToAnsi(texts.value(k).toStdString());
            double lat = 0, lon = 0;
            // Coordinates are looked up only for a georeferenced profile; a trace without them
            // gets the short row. Longitude is written before latitude. The line break leads each
            // row, so the text does not end in one.
            if (geo && p.GetTraceLatLon(r.nTrace, &lat, &lon))
                out += StrFormat("\r\n%d\t%d\t%d\t%.7f\t%.7f\t%s\t  ", k + 1, r.nPosition, r.nDepth, lon, lat,
                                 text.c_str());
            else
                out += StrFormat("\r\n%d\t%d\t%d\t%s\t  ", k + 1, r.nPosition, r.nDepth, text.c_str());
        }
    }
    // A file that cannot be made ends the command quietly.
    WriteFileAtomically(path, out);
}

// ---- amplitudes along a boundary ----

void CDelvora32ViewL::OnExportAmplitudes() {
    CLayersProf& L = m_pDoc->m_layers;
    // The hot trace and hot boundary are indexes into rows that edits can change, so both are
    // checked against the current counts before use.
    if (L.m_nRows <= 2 || m_nHotTrace < 0 || m_nHotTrace >= L.m_nRows)
        return;
    const LayerRow& hot = L.m_pRows[size_t(m_nHotTrace)];
    if (m_nHotBoundary < 0 || m_nHotBoundary >= hot.nCount)
        return;
    // The stored id is what rows are matched by below; n is only the number shown in the file name
    // and heading, where ids of zero or less appear as 1.
    const int id = hot.b[m_nHotBoundary].nId;
    const int n = id <= 0 ? 1 : id;
    const std::string base = ExportBaseName();
    const std::string path = AskTextFile(true, StrFormat("%s_%d", base.c_str(), n));
    if (path.empty())
        return;
    WaitCursor wait;
    std::string text = StrFormat("%s L%d (Position Depth Value)\r\n", base.c_str(), n);
    CF4Profile& p = L.m_profile;
    const int64_t start = p.m_header.llStartCoordinate;
    for (int i = 0; i < L.m_nRows; ++i) {
        const LayerRow& r = L.m_pRows[size_t(i)];
        // Rows past the end of the trace headers take position 0, that is the start coordinate
        // itself.
        const int64_t pos = i < int(p.m_pTraceHeaders.size()) ? p.m_pTraceHeaders[size_t(i)].nPosition : 0;
        // Boundaries are searched by id in each row, because the same boundary may sit at another
        // index there. A row without it adds no line.
        for (int k = 0; k < r.nCount && k < kMaxBoundaries; ++k)
            if (r.b[k].nId == id)
                text += StrFormat("%6.3f %d %6.1f  \r\n", double(start + pos) * 0.001, r.b[k].nDepth,
                                  L.m_nKind == 1 ? double(p.GetSample(i, r.b[k].nSample)) : 0.0);
    }
    const std::string bytes = Utf8ToUtf16LEBytes(text);
    // Cleared first so that a failure without its own errno is not reported with a stale one.
    errno = 0;
    if (!WriteFileAtomically(path, bytes))
        ReportCreateError(path, errno);
}

// ---- layer table ----

void CDelvora32ViewL::ExportLayerTable(bool xls) {
    CLayersProf& L = m_pDoc->m_layers;
    CExportCSVDlg dlg(this);
    // The trace step comes from whichever of the two profiles holds the data, chosen by m_nKind.
    dlg.m_nTraceStep = L.m_nKind == 1 ? L.m_profile.m_header.nStepX : L.m_gprProf.m_header.Ddx;
    dlg.m_bCoords = m_bExportCoords;
    dlg.m_nTitleKind = xls ? 1 : 0;
    dlg.m_dwColumns = GetProfileInt("SectView", "LayerExportParameters", 7);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The column choice is kept as soon as the options are accepted, even if the file dialog is
    // then cancelled. The coordinates choice is kept only after the table call at the end.
    WriteProfileInt("SectView", "LayerExportParameters", dlg.m_dwColumns);
    std::string path;
    // The XLS path is not asked for: ".xls" is added to the full document name, so "road.abc"
    // gives "road.abc.xls".
    if (xls)
        path = m_pDoc->GetPathName() + ".xls";
    else {
        FileAsk ask;
        ask.save = true;
        ask.defExt = "html";
        ask.proposal = FileNamePart(m_pDoc->GetPathName() + ".html");
        ask.folder = FolderPart(m_pDoc->GetPathName());
        ask.filter = LoadString(xids::kHtmlFilter);
        ask.title = LoadString(xids::kHtmlTitle);
        path = AskFilePath(ask);
        if (path.empty())
            return;
        if (!HasExtension(path))
            path += ".html";
    }
    WaitCursor wait;
    LayerTableOptions o;
    o.path = path;
    o.columns = dlg.m_dwColumns;
    o.reference = m_nDepthOrigin;
    o.interval = dlg.m_nStep;
    o.downward = dlg.m_nInvHeight == 1;
    o.concrete = dlg.m_bConcrete;
    o.kilometres = dlg.m_bRoad;
    o.marks = dlg.m_bCoords;
    L.WriteLayerTable(o);
    m_bExportCoords = dlg.m_bCoords;
}

// ---- asphalt thickness workbook ----

void CDelvora32ViewL::OnExportAsphalt() {
    // Works in one pass over the traces: each change of kilometre starts a sheet with its
    // statistics and heading, and points are then added at a fixed distance step. The workbook is
    // saved only after the loop.
    CLayersProf& L = m_pDoc->m_layers;
    const std::string& doc = m_pDoc->GetPathName();
    const size_t dot = doc.find_last_of('.');
    const std::string path = (dot == std::string::npos ? doc : doc.substr(0, dot)) + ".xls";
    const char* const sect = "Scanner Init";
    const int minWidth = GetProfileInt(sect, "ILA_MinWidth", 1);
    const int maxWidth = GetProfileInt(sect, "ILA_MaxWidth", 21);
    // The step in whole metres, at least 1 because it is a divisor below: 2500 gives 2, and 0
    // gives 1.
    const int I = std::max(GetProfileInt(sect, "ILA_Interval", 1000) / 1000, 1);
    const std::string road = GetProfileString(sect, "RoadName", "Red place");
    const int startKm = GetProfileInt(sect, "StartKm", 0);

    CF4Profile& p = L.m_profile;
    // Both the layer rows and the trace headers are indexed by t, so the shorter of the two sets
    // the limit.
    const int n = std::min(L.m_nRows, int(p.m_pTraceHeaders.size()));
    const int64_t start = p.m_header.llStartCoordinate;
    const auto at = [&](int t) { return start + p.m_pTraceHeaders[size_t(t)].nPosition; };
    // Thickness of the second layer in millimetres. A row needs three boundaries for that layer to
    // be closed; with fewer it gives 0, which the statistics skip.
    const auto thickness = [&](int t) {
        const LayerRow& r = L.m_pRows[size_t(t)];
        return r.nCount >= 3 ? r.b[1].nThickness : 0;
    };
    CReportWorkbook book(3);
    CReportWorkbook::Sheet* sheet = nullptr;
    // R is the number of point rows on the current sheet and point the next free slot. D, the next
    // distance to report in metres, is not reset between sheets.
    int k = -1, R = 1, point = 0;
    int64_t D = 0;
    const auto T = [](unsigned id) { return LoadString(id); };
    // Points fill rows 6 to R + 5, so the signature line at R + 7 leaves one row blank. It reads
    // the current sheet and R, so it must run before either changes, and once more after the loop
    // for the last sheet.
    const auto signature = [&] {
        if (!sheet)
            return;
        sheet->SetText(R + 7, 0, T(xids::kPeople));
        sheet->SetText(R + 7, 2, T(xids::kReviewer));
        sheet->SetText(R + 7, 4, T(xids::kResponsible));
        sheet->SetText(R + 7, 7, T(xids::kDate));
    };
    for (int t = 0; t < n; ++t) {
        const int km = int(at(t) / 1000000);
        const int64_t m = at(t) / 1000;
        // The test for t == 0 comes first and keeps at(t - 1) from reading before the first
        // header.
        if (t == 0 || km != int(at(t - 1) / 1000000)) {
            signature();
            ++k;
            const std::string name = std::to_string(km + startKm) + "km";
            // Sheets the workbook already has are renamed in turn; new ones are added only when
            // these run out.
            if (book.Count() < k + 1)
                book.Add(name);
            else
                book.Rename(k, name);
            sheet = book.Get(k);
            if (!sheet) {
                ShowMessage(T(xids::kSheetError), {}, MsgIcon::Error);
                return;
            }
            int last = t;
            double sum = 0;
            int count = 0;
            // Finds the last trace of this unbroken run in the same kilometre, so the statistics
            // can go in the heading before any point is written.
            while (last + 1 < n && int(at(last + 1) / 1000000) == km)
                ++last;
            for (int u = t; u <= last; ++u)
                if (L.m_pRows[size_t(u)].nCount >= 3 && thickness(u) > 0) {
                    sum += thickness(u);
                    ++count;
                }
            // Without a usable thickness, count becomes 1 and both mean and deviation come out as
            // 0.00 instead of dividing by zero.
            count = std::max(count, 1);
            // Millimetres become centimetres here: 40 and 60 give 100 / (2 * 10) = 5.00. The
            // deviation divides by the full count, so the same pair gives 1.00.
            const double mean = sum / (count * 10.0);
            double sq = 0;
            for (int u = t; u <= last; ++u)
                if (L.m_pRows[size_t(u)].nCount >= 3 && thickness(u) > 0)
                    sq += (thickness(u) * 0.1 - mean) * (thickness(u) * 0.1 - mean);
            const double sd = std::sqrt(sq / count);
            const int64_t span = (last + 1 < n ? at(last + 1) : at(last)) - at(t);
            // Points are laid out in three blocks side by side. A span of 1000000 mm with step 1
            // gives 1000 points and R = 1002 / 3 + 1 = 335. The added 1 also keeps R from being 0,
            // since it is a divisor below.
            R = int(((span / 1000 / I) + 2) / 3 + 1);
            point = 0;
            sheet->SetText(0, 0, T(xids::kProject) + road);
            sheet->SetText(1, 0, T(xids::kBlock));
            sheet->SetText(2, 0, T(xids::kAdviser));
            sheet->SetText(3, 0, T(xids::kLayerName));
            sheet->SetText(3, 2, T(xids::kAsphaltSurface));
            sheet->SetText(3, 4, T(xids::kMeanThickness));
            sheet->SetText(3, 6, StrFormat("%.2f", mean));
            sheet->SetText(3, 7, T(xids::kDeviation));
            sheet->SetText(3, 9, StrFormat("%.2f", sd));
            sheet->SetText(4, 0, T(xids::kRepresentative));
            sheet->SetText(4, 2, "0.00");
            sheet->SetText(4, 3, T(xids::kConstructive));
            sheet->SetText(4, 5, "0.00");
            sheet->SetText(4, 6, T(xids::kConclusion));
            for (int b = 0; b < 3; ++b) {
                sheet->SetText(5, 3 * b, T(xids::kShare));
                sheet->SetText(5, 3 * b + 1, T(xids::kThicknessCm));
                sheet->SetText(5, 3 * b + 2, T(xids::kDistanceM));
            }
        }
        // The first trace at or past D makes a point, and D snaps down to a multiple of the step:
        // with step 5, a trace at 1003 m is listed as 1000 and the next is due at 1005. Distances
        // jumped over by a wide trace gap get no row.
        if (m >= D) {
            D = I * (m / I);
            // Slots run down a block, then move three columns right: with R = 335, point 336 lands
            // in row 7, column 3.
            const int row = point % R + 6, col = 3 * (point / R);
            const double cm = thickness(t) * 0.1;
            // With D = 12340, km 12 and startKm 5 this prints K17+340, and the distance column
            // prints 17340.
            sheet->SetText(row, col, StrFormat("K%d+%lld", km + startKm, (long long)(D - 1000LL * km)));
            // Both limits are in centimetres and inclusive. With the default minimum of 1, a
            // missing layer, whose thickness is 0, shows as N/A.
            sheet->SetText(row, col + 1, cm > maxWidth || cm < minWidth ? "N/A" : StrFormat("%.2f", cm));
            sheet->SetText(row, col + 2, StrFormat("%lld", (long long)(D + 1000LL * startKm)));
            ++point;
            D += I;
        }
    }
    signature();
    std::string error;
    if (!book.Save(path, &error))
        ShowMessage(path + " " + error, LoadString(xids::kErrorCaption), MsgIcon::Information);
}

// ---- height table ----

void CDelvora32ViewL::OnImportHeights() {
    const std::string path = AskTextFile(false, ExportBaseName());
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ReportFileError(path, errno ? errno : ENOENT);
        return;
    }
    std::ostringstream data;
    data << in.rdbuf();
    WaitCursor wait;
    std::string refusal;
    // A negative result means the table was refused, with the reason in refusal. The undo step is
    // passed as a callback, so taking it is left to the importer.
    if (ImportHeightTable(m_pDoc->m_layers, data.str(), &refusal, path,
                          [this] { m_pDoc->SaveUndo(xids::kUndoHeights); }) < 0) {
        ShowMessage(refusal, {}, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    AfterEdit();
    update();
}

// ---- DXF ----

void CDelvora32ViewL::OnExportDxf() {
    CDxfFileProp dlg(this);
    dlg.exec();
}

} // namespace dlv
