// The profile view's commands that run a dialog: visible section, image size,
// length correction, trace-step table, page setup, printing and its preview.
#include "Delvora32View.h"

#include "CommandShare.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "Settings.h"

#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace dlv {

namespace {
const char* const kSect = "SectView";
constexpr unsigned kFilePageSetup = 57605, kFilePrint = 57607, kFilePrintPreview = 57609;
constexpr unsigned kUndoLengthCorrection = 54239;
} // namespace

// Runs modal dialogs on values copied from the view or the settings and writes them back only when
// the user accepts. Most handlers call RefreshCounts first so that the profile kind and counts are
// current. Accepted values go to the view, to the stored settings or to the profile, and a change
// to the profile is preceded by an undo state. Printing and preview both end in Print with a
// PrintLayout loaded beforehand.
const CDelvora32View::Table& CDelvora32View::DialogCommands() {
    using namespace viewcmd;
    static const Table table = {
        {kVisibleSection, &CDelvora32View::OnVisibleSection},
        {kImageSize, &CDelvora32View::OnImageSize},
        {kLengthCorrection, &CDelvora32View::OnLengthCorrection, &CDelvora32View::OnUpdateLengthCorrection},
        {kStepTable, &CDelvora32View::OnStepTable, &CDelvora32View::OnUpdateNativeOnly},
        {kFilePageSetup, &CDelvora32View::OnPageSetup},
        {kFilePrint, &CDelvora32View::OnFilePrint},
        {kFilePrintPreview, &CDelvora32View::OnFilePrintPreview},
        {33180, &CDelvora32View::OnRadarEmulator},
    };
    return table;
}

void CDelvora32View::OnVisibleSection() {
    RefreshCounts();
    // The dialog works on local copies, so cancelling leaves the visible section as it was.
    int first = m_nFirstTrace, size = m_nVisibleTraces, last = m_nLastTrace;
    if (AskVisibleSection(this, Doc()->GetPathName(), m_nTraces, m_nSamples, first, size, last))
        ApplyVisibleSection(first, size, last);
}

void CDelvora32View::OnImageSize() {
    RefreshCounts();
    CBitmapSizeDlg dlg(this);
    dlg.m_nHeight = m_nImageHeight;
    dlg.m_nWidth = m_nImageWidth;
    // The scales start from the stored settings, with 100 when nothing is stored, and not from the
    // view's members.
    dlg.m_nVertScale = GetProfileInt(kSect, "VertScale", 100);
    dlg.m_nHorScale = GetProfileInt(kSect, "HorScale", 100);
    dlg.m_nThirdScale = GetProfileInt(kSect, "ScaleZ", 100);
    dlg.m_nScreenPixelsX = m_nScreenPixelsX;
    dlg.m_nScreenPixelsY = m_nScreenPixelsY;
    dlg.m_nScreenSizeX = m_nScreenSizeX;
    dlg.m_nScreenSizeY = m_nScreenSizeY;
    dlg.m_bScaleMode = m_bScaleMode;
    // Extents in mm: the depth of the last sample and the length.
    if (m_nProfileKind != 0) {
        CF4Profile& p = Doc()->m_profile;
        // The depth is cut to a whole number before the multiplication: 12.7 gives 120, not 127.
        // The clamp keeps the index valid even with no samples.
        dlg.m_nVertExtent = int64_t(int(p.m_depth[std::clamp(m_nSamples - 1, 0, kMaxSamples - 1)])) * 10;
        // With true trace heights the picture must also hold the difference between the highest
        // and lowest trace.
        if (m_bTrueTraceZ)
            dlg.m_nVertExtent += p.m_nHeightMax - p.m_nHeightMin;
        // Evenly spaced traces span one step fewer than their number: 101 traces at step 50 give
        // 5000.
        dlg.m_nHorExtent = m_bTruePositions ? int64_t(GetProfileExtent().cx) * 10
                                            : int64_t(m_nTraces - 1) * p.m_header.nStepX;
    } else {
        CGPRProf& o = Doc()->m_oldProfile;
        // The older format has its own depth table, so the index is limited to 0..511 here.
        dlg.m_nVertExtent = int64_t(o.m_depth[std::clamp(m_nSamples, 0, 511)]) * 10;
        dlg.m_nHorExtent = int64_t(m_nTraces - 1) * o.m_header.Ddx;
    }
    dlg.m_nHorStep = m_nHorStep;
    dlg.m_nVertStep = m_nVertStep;
    dlg.m_nGraphAmplitude = m_nAmpGr;
    dlg.m_nGraphInterval = m_nScaleGr;
    dlg.m_bFill = m_bFill;
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_nVertScale = dlg.m_nVertScale;
    m_nHorScale = dlg.m_nHorScale;
    m_bScaleMode = dlg.m_bScaleMode;
    m_nHorStep = dlg.m_nHorStep;
    m_nVertStep = dlg.m_nVertStep;
    m_nAmpGr = dlg.m_nGraphAmplitude;
    m_nScaleGr = dlg.m_nGraphInterval;
    m_bFill = dlg.m_bFill;
    const int size[2] = {dlg.m_nWidth, dlg.m_nHeight};
    // The step is recorded and the sizes are stored only if the view took the new size. The
    // members set above and the two grid steps saved below do not depend on that.
    if (SetImageSize(size)) {
        RecordStep(32877, {double(m_nImageHeight), double(m_nImageWidth), m_bScaleMode ? 1.0 : 0.0,
                           double(m_nVertScale), double(m_nHorScale)});
        WriteProfileInt(kSect, "VertScale", m_nVertScale);
        WriteProfileInt(kSect, "HorScale", m_nHorScale);
        WriteProfileInt(kSect, "Scale", m_bScaleMode);
        WriteProfileInt(kSect, "HeightProf", m_nImageHeight);
        WriteProfileInt(kSect, "WidthProf", m_nImageWidth);
    }
    WriteProfileInt(kSect, "VertStep", m_nVertStep);
    WriteProfileInt(kSect, "HorStep", m_nHorStep);
}

void CDelvora32View::OnUpdateNativeOnly(CCmdUI& ui) {
    RefreshCounts();
    ui.Enable(m_nProfileKind == 1);
}

// Needs two traces, since a single one has no interval to stretch.
void CDelvora32View::OnUpdateLengthCorrection(CCmdUI& ui) {
    RefreshCounts();
    ui.Enable(m_nProfileKind == 1 && m_nTraces >= 2);
}

void CDelvora32View::OnLengthCorrection() {
    RefreshCounts();
    // The update rule's condition is repeated, so the method holds even when it is called without
    // that check.
    if (m_nProfileKind != 1 || m_nTraces < 2)
        return;
    CF4Profile& p = Doc()->m_profile;
    CLengthCorrectionDlg dlg(this);
    dlg.m_pProfile = &p;
    dlg.m_bMovePositions = m_bTruePositions;
    // The whole profile's length, whatever part of it the window shows: the
    // new step is the new length over all the traces.
    dlg.m_nLengthNow = m_bTruePositions ? p.NormalizePositions(true) : (m_nTraces - 1) * p.m_header.nStepX;
    // A step of zero or less is treated like a cancel, before any undo state is saved.
    if (dlg.exec() != QDialog::Accepted || dlg.m_nStepNew <= 0)
        return;
    // The state must be saved before the step and positions change, or undo could not bring them
    // back.
    Doc()->SaveUndo(kUndoLengthCorrection);
    p.m_header.nStepX = dlg.m_nStepNew;
    // Stored positions are stretched only when the dialog asks for it; otherwise just the uniform
    // step changes.
    if (dlg.m_bMovePositions && dlg.m_nLengthNew > 0)
        p.CorrectHorizontalScale(dlg.m_nLengthNew);
    Doc()->SetModifiedFlag();
    SetImageSize();
    Doc()->UpdateAllViews();
}

void CDelvora32View::OnStepTable() {
    RefreshCounts();
    CStepSizes dlg(this);
    // For any other profile kind the dialog gets a null pointer in place of a profile.
    dlg.m_pProfile = m_nProfileKind == 1 ? &Doc()->m_profile : nullptr;
    dlg.exec();
}

void CDelvora32View::OnPageSetup() {
    CPageSetupDlg dlg(this);
    dlg.m_settings = PrintLayout::Load();
    if (dlg.exec() == QDialog::Accepted)
        dlg.m_settings.Save();
}

void CDelvora32View::OnFilePrint() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(Doc()->GetTitle()));
    const PrintLayout layout = PrintLayout::Load();
    QPrintDialog dlg(&printer, this);
    // The layout is loaded before the dialog because the page count, and so the largest page that
    // can be chosen, depends on it.
    dlg.setMinMax(1, PageCount(printer, layout));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Qt reports page 0 when no range was chosen; that becomes 1 to 0xFFFF, which stands for all
    // pages.
    m_nPrintFrom = printer.fromPage() > 0 ? printer.fromPage() : 1;
    m_nPrintTo = printer.toPage() > 0 ? printer.toPage() : 0xFFFF;
    Print(printer, layout);
    // The full range is put back, since the members outlive this job and a range of 3 to 5 would
    // still be set when the preview calls Print.
    m_nPrintFrom = 1;
    m_nPrintTo = 0xFFFF;
}

void CDelvora32View::OnFilePrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(Doc()->GetTitle()));
    const PrintLayout layout = PrintLayout::Load();
    QPrintPreviewDialog dlg(&printer, this);
    // Qt emits this signal whenever the preview has to be drawn again, for instance after a change
    // of paper orientation. The layout is captured by value, so every redraw uses the settings
    // loaded above.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this, layout](QPrinter* pr) { Print(*pr, layout); });
    dlg.exec();
}

} // namespace dlv
