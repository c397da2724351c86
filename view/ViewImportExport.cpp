// The profile window's imports and exports: trace samples from a CSV file,
// the table exports (XLS, CSV), the GPS track (GPX), the split by channel,
// and the picture strip switch.
#include "Delvora32View.h"

#include "Codepage.h"
#include "CommandShare.h"
#include "Delvora32Doc.h"
#include "File.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "ImportGPSDlg.h"
#include "Settings.h"
#include "MessageSink.h"
#include "ProfileTextImports.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dlv {

namespace {

// ".ext" appended to a chosen name without an extension.
std::string WithExtension(std::string path, const char* ext) {
    // A name that already has an extension keeps it, even a different one: "a" becomes "a.csv" in
    // a CSV export, while "a.txt" stays "a.txt".
    if (CDelvora32Doc::Extension(path).empty())
        path += ext;
    return path;
}

// The proposal of the text dialogs: the path without its extension (the
// title when the path is shorter than 5 characters).
std::string PathProposal(const CDelvora32Doc& doc) {
    const std::string& p = doc.GetPathName();
    return p.size() < 5 ? doc.GetTitle() : p;
}

// The text tables' dialog: titled by the document, proposing its path less
// four characters; the chosen path with ".txt" when it has no extension.
std::string AskTextTable(const CDelvora32Doc& doc) {
    const std::string& p = doc.GetPathName();
    // The length test also protects the subtraction: size() is unsigned, so for a 3-character path
    // size() - 4 would wrap to a huge count. A path of exactly five characters leaves one.
    std::string name = p.size() < 5 ? doc.GetTitle() : p.substr(0, p.size() - 4);
    FileAsk ask;
    ask.title = doc.GetTitle();
    ask.filter = LoadString(51902);
    ask.defExt = "txt";
    ask.folder = ChosenFolder(name);
    ask.proposal = name;
    const std::string chosen = AskFilePath(ask);
    // A cancelled dialog must stay an empty string. With the ending added it would become ".txt",
    // and the callers' test for empty would take it for a file.
    return chosen.empty() ? chosen : WithExtension(chosen, ".txt");
}

// Lines of a text table: bytes taken one by one, zero bytes skipped (so
// UTF-16 text of ASCII reads as 8-bit), a line ends after a carriage
// return, ';' reads as a blank, lines with '#' first or second are skipped.
std::vector<std::string> ReadTableLines(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ReportFileError(path, ENOENT);
        return {};
    }
    const QByteArray data = f.readAll();
    // The view points into data, which lives until the return; the lines come back as strings of
    // their own.
    return SplitTableLines(std::string_view(data.constData(), size_t(data.size())));
}

// The remark or refusal of a text import; true when the file was taken.
bool ShowImportResult(const TextImportResult& r) {
    // The two messages are independent: a result may show both, the warning first. Only a refusal
    // makes the answer false, so an import with a warning still counts as taken and the caller
    // rebuilds the image.
    if (!r.warning.empty())
        ShowMessage(r.warning, {}, MsgIcon::Warning, MsgButtons::Ok);
    if (r.Refused())
        ShowMessage(r.refusal, {}, MsgIcon::Error, MsgButtons::Ok);
    return !r.Refused();
}

} // namespace

const CommandTable<CDelvora32View>& CDelvora32View::ImportExportCommands() {
    // Built once, on the first call. A row holds the command number, its handler and its update
    // rule; 32861 and 231 have no rule here, and the last two rows have a rule but no handler. The
    // rule only sets how the command looks, so several handlers test the live profile again
    // themselves.
    static const CommandTable<CDelvora32View> table = {
        {32936, &CDelvora32View::OnImportCsv, &CDelvora32View::OnUpdateProfileLive},
        {32861, &CDelvora32View::OnSplitChannels},
        {33148, &CDelvora32View::OnExportXls, &CDelvora32View::OnUpdateProfileLive},
        {231, &CDelvora32View::OnExportCsv}, // its rule is the view's own
        {33224, &CDelvora32View::OnExportGpx, &CDelvora32View::OnUpdateExportGpx},
        {33034, &CDelvora32View::OnShowPictures, &CDelvora32View::OnUpdateShowPictures},
        {286, &CDelvora32View::OnImportHeights, &CDelvora32View::OnUpdateMoreThanOneTrace},
        {40052, &CDelvora32View::OnImportMarkPositions, &CDelvora32View::OnUpdateMoreThanOneTrace},
        {32887, &CDelvora32View::OnImportGps, &CDelvora32View::OnUpdateOtherCommand},
        {33026, &CDelvora32View::OnAmplitudeTable, &CDelvora32View::OnUpdateProfileLive},
        {33028, &CDelvora32View::OnPermittivityTable, &CDelvora32View::OnUpdateProfileLive},
        {57680, nullptr, &CDelvora32View::OnUpdateNextPrevProfile},
        {57681, nullptr, &CDelvora32View::OnUpdateNextPrevProfile},
    };
    return table;
}

void CDelvora32View::OnImportGps() {
    CDelvora32Doc* doc = Doc();
    CF4Profile& p = doc->m_profile;
    // The correction is kept as text between runs, 0.005 when none is stored. It is written back
    // below only after the dialog was accepted, so a cancelled dialog leaves the stored value
    // alone.
    const double correction = std::atof(GetProfileString("ProfSection", "GPScorrection", "0.005").c_str());
    CImportGPSDlg dlg(&p, doc->GetPathName(), doc->GetTitle(), correction, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    {
        WaitCursor wait;
        // The step is taken before either import, as both change the profile in place.
        doc->SaveUndo(52053);
        std::string kind = dlg.m_fileExt;
        for (char& c : kind)
            c = char(std::tolower(uint8_t(c)));
        // A "gpc" file goes by time and brings an angle curve and three curves more. Any other
        // kind goes through the track import, which takes the correction instead.
        if (kind == "gpc")
            p.ImportGpsByTime(dlg.m_offsets, dlg.m_lonCurve, dlg.m_latCurve, dlg.m_altCurve, dlg.m_gpcCurve1,
                              dlg.m_angleCurve, dlg.m_gpcCurve2, dlg.m_gpcCurve3, dlg.m_bUseHeight, dlg.m_bDisplacement);
        else
            p.ImportGpsTrack(dlg.m_offsets, dlg.m_lonCurve, dlg.m_latCurve, dlg.m_altCurve, dlg.m_correction,
                             dlg.m_bUseHeight, dlg.m_bDisplacement);
        WriteProfileString("ProfSection", "GPScorrection", StrFormat("%f", dlg.m_correction));
        p.UpdateRange();
        MakeImage();
        // The split comes after the import, so that the channels are written from the profile with
        // its new positions. The document's flag is raised just for the call and must be lowered
        // again afterwards.
        if (dlg.m_bSplit && (p.m_header.dwFlags & F4F_MULTICHANNEL)) {
            doc->m_bSplitChannels = true;
            p.SaveChannels(m_bTruePositions, doc->GetPathName(), &dlg);
            doc->m_bSplitChannels = false;
        }
    }
    // The track is released last because SaveChannels above is still given the dialog.
    dlg.FreeTrack();
    update();
}

namespace {

// The background-free profile whose mean maximum amplitudes the tables hold.
void PrepareAmplitudes(CDelvora32Doc* doc, float subtractionFactor) {
    CF4Profile& p = doc->m_profile;
    // The undo step must come first: the lines below alter the profile, and OnPermittivityTable
    // relies on this step to put it back once its table is written.
    doc->SaveUndo(52052);
    p.CalcFirstArrival();
    p.m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
    p.RemoveBackground(0, subtractionFactor, false);
}

} // namespace

void CDelvora32View::OnAmplitudeTable() {
    CDelvora32Doc* doc = Doc();
    if (!doc->m_nLiveProfile)
        return;
    WaitCursor wait;
    PrepareAmplitudes(doc, m_fAverSubScale);
    CF4Profile& p = doc->m_profile;
    // No reference values are passed here, so the call gets a null pointer with count 0. The
    // profile stays background-free afterwards and is shown so; the user can undo it.
    p.ExportAmplitudeProfile(doc->GetPathName(), nullptr, 0);
    p.UpdateRange();
    p.CalcDepthScale();
    MakeImage();
    update();
}

// Writes the amplitude table with reference values from a chosen text file. The file is read
// completely before the profile is touched, so a cancelled dialog, an unreadable file or a count
// of 0 leaves the profile as it was.
void CDelvora32View::OnPermittivityTable() {
    CDelvora32Doc* doc = Doc();
    if (!doc->m_nLiveProfile)
        return;
    FileAsk ask;
    ask.title = LoadString(71345);
    ask.filter = LoadString(51902);
    ask.defExt = "txt";
    ask.folder = ChosenFolder(doc->GetPathName());
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ReportFileError(path, ENOENT);
        return;
    }
    // The count, then one value per line; lines end in a carriage return.
    const QByteArray data = f.readAll();
    std::vector<std::string> lines;
    std::string line;
    // Line feeds are dropped, so a CR LF pair ends one line and not two.
    for (char c : data) {
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\n') {
            line.push_back(c);
        }
    }
    // A last line without its carriage return still counts.
    if (!line.empty())
        lines.push_back(line);
    // The clamp keeps a bad count from asking for a negative or huge array: "-3" gives 0, "99999"
    // gives 16384, and an empty file gives 0.
    const int n = lines.empty() ? 0 : std::clamp(std::atoi(lines[0].c_str()), 0, 16384);
    std::vector<float> reference(size_t(n), 0.0f);
    // The loop stops at the shorter of the count and the lines present. A count of 3 followed by
    // "4" and "5.5" gives 4, 5.5 and 0; lines past the count are ignored.
    for (int i = 0; i < n && i + 1 < int(lines.size()); ++i)
        reference[size_t(i)] = float(std::atof(lines[size_t(i) + 1].c_str()));
    if (n <= 0)
        return;
    WaitCursor wait;
    PrepareAmplitudes(doc, m_fAverSubScale);
    doc->m_profile.ExportAmplitudeProfile(doc->GetPathName(), reference.data(), n);
    // Takes back the step made in PrepareAmplitudes, so the background removal serves the table
    // alone. It has to follow the export, which reads the changed profile.
    doc->OnEditUndo();
    MakeImage();
    update();
}

void CDelvora32View::OnUpdateNextPrevProfile(CCmdUI& ui) {
    // Both are enabled when there is another window to go to; otherwise left as they are.
    if (m_nextPrevWindows && m_nextPrevWindows() > 1)
        ui.Enable(true);
    else
        m_bLastRuleSkipped = true;
}

void CDelvora32View::OnUpdateProfileLive(CCmdUI& ui) { ui.Enable(Doc()->m_nLiveProfile != 0); }

// The same two conditions as in OnExportGpx; a change to one belongs in the other too.
void CDelvora32View::OnUpdateExportGpx(CCmdUI& ui) {
    ui.Enable(Doc()->m_nLiveProfile != 0 && (Doc()->m_profile.m_header.dwFlags & F4F_GEOREF));
}

void CDelvora32View::OnUpdateShowPictures(CCmdUI& ui) { ui.SetCheck(s_bShowPictures); }

void CDelvora32View::OnShowPictures() {
    s_bShowPictures = !s_bShowPictures;
    update();
}

void CDelvora32View::OnSplitChannels() {
    WaitCursor wait;
    // The flag is up only while the channels are written. For a profile without the multichannel
    // flag it is raised and lowered with no other effect.
    Doc()->m_bSplitChannels = true;
    CF4Profile& p = Doc()->m_profile;
    if (p.m_header.dwFlags & F4F_MULTICHANNEL)
        p.SaveChannels(m_bTruePositions, Doc()->GetPathName());
    Doc()->m_bSplitChannels = false;
}

void CDelvora32View::OnExportXls() {
    if (!Doc()->m_nLiveProfile)
        return;
    WaitCursor wait;
    // No dialog here: the table goes beside the document, with the whole name kept, so "line.dat"
    // is written as "line.dat.xls".
    Doc()->m_profile.ExportXls(Doc()->GetPathName() + ".xls");
}

void CDelvora32View::OnExportCsv() {
    if (!Doc()->m_nLiveProfile)
        return;
    FileAsk ask;
    ask.save = true;
    ask.title = "Save data to CSV-file";
    ask.filter = "CSV-files (*.csv)|*.csv|All Files (*.*)|*.*||";
    ask.defExt = "csv";
    ask.folder = ChosenFolder(Doc()->GetPathName());
    ask.proposal = Doc()->GetPathName() + ".csv";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    WaitCursor wait;
    // The dialog may return a name typed without an extension, so ".csv" is added here if needed;
    // m_bCsvGain is passed on to the export.
    Doc()->m_profile.ExportCsv(m_bCsvGain, WithExtension(path, ".csv"));
}

void CDelvora32View::OnExportGpx() {
    CF4Profile& p = Doc()->m_profile;
    // Tested before the dialog, so that nobody is asked for a file name when there is no live
    // profile with a geographic reference.
    if (!Doc()->m_nLiveProfile || !(p.m_header.dwFlags & F4F_GEOREF))
        return;
    FileAsk ask;
    ask.save = true;
    ask.title = "Save GPS-track to GPX-file";
    ask.filter = "GPX-files (*.gpx)|*.gpx|All Files (*.*)|*.*||";
    ask.defExt = "gpx";
    ask.folder = ChosenFolder(Doc()->GetPathName());
    ask.proposal = Doc()->GetPathName() + ".gpx";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    WaitCursor wait;
    p.ExportGpx(WithExtension(path, ".gpx"), Doc()->GetTitle());
}

void CDelvora32View::OnImportCsv() {
    if (!Doc()->m_nLiveProfile)
        return;
    WaitCursor wait;
    FileAsk ask;
    ask.title = Doc()->GetTitle();
    ask.filter = LoadString(52049);
    ask.defExt = "csv";
    ask.folder = ChosenFolder(Doc()->GetPathName());
    // The proposal falls back to the title when the document's path is too short to be one, and
    // ".csv" goes after whatever PathProposal returns.
    ask.proposal = PathProposal(*Doc()) + ".csv";
    const std::string chosen = AskFilePath(ask);
    if (chosen.empty())
        return;
    const std::string path = WithExtension(chosen, ".csv");
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ShowMessage(FileErrorText(path, errno ? errno : ENOENT) + "\n Error opening CSV datafile!", {},
                    MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    const QByteArray data = f.readAll();
    CDelvora32Doc* doc = Doc();
    // The undo step is handed over as a function, which leaves it to the import to take it when it
    // needs it. The view of the bytes requires data to live until the call returns.
    const TextImportResult r = ImportCsvTraces(doc->m_profile, std::string_view(data.constData(), size_t(data.size())),
                                               path, [doc] { doc->SaveUndo(52056); });
    // A refused import has already told the user why, so the image is not built again.
    if (!ShowImportResult(r))
        return;
    MakeImage();
    update();
}

} // namespace dlv

namespace dlv {

void CDelvora32View::OnUpdateMoreThanOneTrace(CCmdUI& ui) { ui.Enable(Doc()->m_nTraceCount > 1); }

void CDelvora32View::OnImportHeights() {
    CDelvora32Doc* doc = Doc();
    const std::string path = AskTextTable(*doc);
    if (path.empty())
        return;
    // Works as the CSV import does, with the undo step passed as a function, but gets ready lines
    // instead of raw bytes. The path goes along beside the lines.
    const TextImportResult r =
        ImportProfileHeights(doc->m_profile, ReadTableLines(path), path, [doc] { doc->SaveUndo(52054); });
    if (!ShowImportResult(r))
        return;
    MakeImage();
    update();
}

void CDelvora32View::OnImportMarkPositions() {
    CDelvora32Doc* doc = Doc();
    const std::string path = AskTextTable(*doc);
    if (path.empty())
        return;
    // The same course as the height import, with 0 as the number of its undo step.
    const TextImportResult r =
        ImportMarkPositions(doc->m_profile, ReadTableLines(path), path, [doc] { doc->SaveUndo(0); });
    if (!ShowImportResult(r))
        return;
    MakeImage();
    update();
}

} // namespace dlv
