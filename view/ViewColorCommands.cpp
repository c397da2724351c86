// The profile view's colour windows (palette, colour levels), the
// deconvolution and trace-deletion windows, and the operations they apply to
// the live profile.
#include "ColorDlg.h"
#include "ColorLevelsDlg.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "Palette.h"
#include "DeconvDlg.h"
#include "DelTracesDlg.h"

#include <QApplication>

#include <algorithm>
#include <cstring>

namespace dlv {

// Opens and closes the view's modeless windows and applies their values to the document's profile.
// Each On... handler fills a new dialog from the profile, calls Create, keeps its pointer and arms
// m_bUndoPending; the Apply... methods and DeleteTraceRange then call TakePendingUndo before they
// change data. m_nProfileKind 0 selects the older CGPRProf, any other value CF4Profile, and the
// choice decides which window opens and where the values go.
const CDelvora32View::Table& CDelvora32View::ColorCommands() {
    const auto rule = &CDelvora32View::OnUpdateOtherCommand;
    static const Table table = {
        {kCmdPalette, &CDelvora32View::OnColorLevels, rule},
        {kCmdColorLevels, &CDelvora32View::OnColorLevels, rule},
        {kCmdDeconvOptions, &CDelvora32View::OnDeconvOptions, rule},
        {kCmdDeleteTraces, &CDelvora32View::OnDeleteTraces, rule},
    };
    return table;
}

CColorDlg* CDelvora32View::PaletteDialog() const { return m_pPaletteDlg.data(); }
CColorLevelsDlg* CDelvora32View::LevelsDialog() const { return m_pLevelsDlg.data(); }
CDeconvDlg* CDelvora32View::DeconvDialog() const { return m_pDeconvDlg.data(); }
CDelTracesDlg* CDelvora32View::DelTracesDialog() const { return m_pDelTracesDlg.data(); }

// Deleting a null pointer does nothing, so windows that are not open need no test.
void CDelvora32View::CloseColorWindows() {
    // Their destructors clear this view's flags, which still exist here.
    delete m_pPaletteDlg.data();
    delete m_pLevelsDlg.data();
    delete m_pDeconvDlg.data();
    delete m_pDelTracesDlg.data();
}

// Saves one undo state for a whole dialog session: the first apply after a window opens stores the
// document and drops the flag, and later applies find it down. If three palettes are tried in a
// row, one undo returns to the state before the first. Call it before touching the data, or the
// saved state already holds the change. All the windows share this single flag. A replay saves
// nothing here.
void CDelvora32View::TakePendingUndo(unsigned nameId) {
    if (m_bUndoPending && !m_bReplaying) {
        Doc()->SaveUndo(nameId);
        m_bUndoPending = false;
    }
}

// Serves both colour commands. Kind 0 gets the palette window; other kinds toggle the levels
// window, so a second call closes it.
void CDelvora32View::OnColorLevels() {
    m_bShowProfile = true;
    RefreshCounts();
    if (m_nProfileKind == 0) {
        TogglePaletteDialog();
        return;
    }
    if (m_pLevelsDlg) {
        m_pLevelsDlg->close();
        return;
    }
    CF4Profile& p = Doc()->m_profile;
    auto* dlg = new CColorLevelsDlg(this);
    dlg->m_nOwnerKind = 1;
    // The dialog's fields are filled before Create.
    dlg->TakeProfile(p);
    dlg->m_nMagnitPorog = m_nMagnitPorog;
    dlg->m_nMagnitLevel = m_nMagnitLevel;
    dlg->Create();
    m_pLevelsDlg = dlg;
    m_bLevelsDlg = true;
    m_bUndoPending = true;
}

// Copies the palettes, colour table, black and white values and range into the dialog's own
// holder, so edits there do not reach the profile until ApplyPalette copies them back.
void CDelvora32View::TogglePaletteDialog() {
    if (m_pPaletteDlg) {
        m_pPaletteDlg->close();
        m_bUndoPending = false;
        return;
    }
    auto* dlg = new CColorDlg(this);
    dlg->m_nOwnerKind = 1;
    PaletteHolder& h = dlg->m_holder;
    if (m_nProfileKind == 0) {
        const CGPRProf& o = Doc()->m_oldProfile;
        std::memcpy(h.palette, o.m_palette, sizeof o.m_palette);
        std::memcpy(h.palette16, o.m_palette16, sizeof o.m_palette16);
        h.colorTable = o.m_strColorTable;
        h.black = o.m_nBlack;
        h.white = o.m_nWhite;
        h.minimum = o.m_nMin;
        h.maximum = o.m_nMax;
    } else {
        const CF4Profile& p = Doc()->m_profile;
        std::memcpy(h.palette, p.m_palette, sizeof p.m_palette);
        std::memcpy(h.palette16, p.m_palette16, sizeof p.m_palette16);
        h.colorTable = p.m_strColorTable;
        h.black = p.m_header.nBlackPercent;
        h.white = p.m_header.nWhitePercent;
        // The display range is cut to whole numbers for the holder: 1500.8 becomes 1500.
        h.minimum = int(p.m_fDisplayMin);
        h.maximum = int(p.m_fDisplayMax);
    }
    dlg->Create();
    m_pPaletteDlg = dlg;
    m_bUndoPending = true;
    m_bPaletteDlg = true;
}

// Writes the holder back into the profile of the current kind, the reverse of the copy made in
// TogglePaletteDialog.
bool CDelvora32View::ApplyPalette(const PaletteHolder& holder) {
    TakePendingUndo(kUndoPalette);
    CDelvora32Doc& doc = *Doc();
    if (m_nProfileKind == 0) {
        CGPRProf& o = doc.m_oldProfile;
        o.m_strColorTable = holder.colorTable;
        o.m_nBlack = holder.black;
        o.m_nWhite = holder.white;
        std::memcpy(o.m_palette16, holder.palette16, sizeof o.m_palette16);
        std::memcpy(o.m_palette, holder.palette, sizeof o.m_palette);
        if (o.m_bPalette555)
            ConvertPalette16(o.m_palette16, true);
    } else {
        CF4Profile& p = doc.m_profile;
        p.m_strColorTable = holder.colorTable;
        p.m_header.nBlackPercent = holder.black;
        p.m_header.nWhitePercent = holder.white;
        std::memcpy(p.m_palette16, holder.palette16, sizeof p.m_palette16);
        std::memcpy(p.m_palette, holder.palette, sizeof p.m_palette);
        if (p.m_bPalette555)
            ConvertPalette16(p.m_palette16, true);
    }
    // An open levels window also hands over its two magnitude settings, so that the image built
    // below uses what it currently shows.
    if (CColorLevelsDlg* lv = m_pLevelsDlg.data()) {
        m_nMagnitLevel = lv->m_nMagnitLevel;
        m_nMagnitPorog = lv->m_nMagnitPorog;
        // The brightness is read from the open window whenever it applies.
        if (m_nProfileKind != 0)
            doc.m_profile.m_header.nShiftPercent = lv->m_nBrightness;
    }
    doc.SetModifiedFlag();
    // In a replay the profile is changed but the image is not rebuilt here.
    if (!m_bReplaying) {
        MakeImage();
        update();
    }
    // This tells whether the palette window is flagged as open, not whether the values were
    // stored.
    return m_bPaletteDlg;
}

bool CDelvora32View::ApplyLevels(int white, int black, int deadZone) {
    m_bShowProfile = true;
    TakePendingUndo(kUndoLevels);
    if (m_nProfileKind == 0)
        return true;
    auto& h = Doc()->m_profile.m_header;
    h.nWhitePercent = white;
    h.nBlackPercent = black;
    h.nDeadZone = deadZone;
    // The brightness is not among the arguments: it comes from the open window and is 0 without
    // one.
    h.nShiftPercent = m_pLevelsDlg ? m_pLevelsDlg->m_nBrightness : 0;
    // The values are recorded in the order of the parameters. A replayed step must not record
    // itself again.
    if (!m_bReplaying)
        RecordStep(263, {double(white), double(black), double(deadZone)});
    Doc()->SetModifiedFlag();
    if (!m_bReplaying) {
        MakeImage();
        update();
    }
    return true;
}

// Changes the brightness shift alone; the percentages and dead zone keep the values of the last
// ApplyLevels.
void CDelvora32View::RefreshBrightness() {
    if (m_nProfileKind != 0 && m_pLevelsDlg)
        Doc()->m_profile.m_header.nShiftPercent = m_pLevelsDlg->m_nBrightness;
    MakeImage();
    update();
}

// Runs over every trace of the profile, not just the visible ones, and overwrites the samples, so
// a second run works on the result of the first.
bool CDelvora32View::ApplyDeconvolution(int length, int lag, int mode) {
    RefreshCounts();
    if (m_nProfileKind == 0 || m_nTraces < 1)
        return false;
    // The early return stands above this line because every path after it has to restore the
    // cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TakePendingUndo(kUndoDeconv);
    m_nDeconvMode = mode;
    m_nDeconvLength = length;
    m_nDeconvLag = lag;
    CF4Profile& p = Doc()->m_profile;
    const int samples = p.m_header.nSamples;
    // Length is limited first because the upper bound of the lag depends on it: together they may
    // not exceed the trace. With 512 samples, length 100 and lag 500, the lag becomes 412.
    if (mode > 0) {
        m_nDeconvLength = std::clamp(m_nDeconvLength, 1, std::max(samples, 1));
        m_nDeconvLag = std::min(std::max(m_nDeconvLag, 1), samples - m_nDeconvLength);
    }
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        if (mode == 0)
            p.CepstralDeconvolveTrace(t);
        else
            p.PredictiveDeconvolveTrace(t, m_nDeconvLag, m_nDeconvLength);
    }
    // The amplitudes have changed, so the range is updated once after the last trace and before
    // the image is rebuilt.
    p.UpdateRange();
    Doc()->SetModifiedFlag();
    QApplication::restoreOverrideCursor();
    if (!m_bReplaying) {
        RefreshRanges();
        MakeImage();
        update();
    }
    return true;
}

bool CDelvora32View::DeleteTraceRange() {
    CDelTracesDlg* dlg = m_pDelTracesDlg.data();
    if (!dlg || m_nProfileKind == 0)
        return false;
    TakePendingUndo(kUndoDeleteTraces);
    // The ends may be entered in either order and both are deleted: 12 and 5 give a = 5 and a
    // count of 8.
    const int a = std::min(dlg->First(), dlg->Last()), b = std::max(dlg->First(), dlg->Last());
    CF4Profile& p = Doc()->m_profile;
    p.DeleteTraces(a, b - a + 1);
    Doc()->SetModifiedFlag();
    // The counts have to be renewed before the limits below use m_nTraces. If 300 traces remain, a
    // window of 500 shrinks to 300 and a first trace of 400 goes back to 0.
    Doc()->RefreshCounts();
    RefreshCounts();
    m_nVisibleTraces = std::min(m_nVisibleTraces, m_nTraces);
    if (m_nFirstTrace >= m_nTraces)
        m_nFirstTrace = 0;
    SetImageSizeAndScroll();
    Doc()->UpdateAllViews();
    return false;
}

void CDelvora32View::OnDeconvOptions() {
    // The qualified call runs QDialog's own done, bypassing any override in the dialog class.
    // Dropping the flag keeps an unused undo request from reaching a later operation.
    if (m_pDeconvDlg) {
        // The command closes it as it is: what was applied stays.
        m_pDeconvDlg->QDialog::done(QDialog::Accepted);
        m_bUndoPending = false;
        return;
    }
    RefreshCounts();
    if (m_nProfileKind == 0)
        return;
    auto* dlg = new CDeconvDlg(this);
    dlg->m_nOwnerKind = 1;
    dlg->m_pProfile = &Doc()->m_profile;
    dlg->Create();
    m_pDeconvDlg = dlg;
    m_bDeconvDlg = true;
    m_bUndoPending = true;
}

// Toggles the window. Opening it deletes nothing; the undo state is taken only in
// DeleteTraceRange.
void CDelvora32View::OnDeleteTraces() {
    if (m_pDelTracesDlg) {
        m_pDelTracesDlg->reject();
        return;
    }
    RefreshCounts();
    if (m_nProfileKind == 0)
        return;
    auto* dlg = new CDelTracesDlg(this);
    dlg->m_pProfile = &Doc()->m_profile;
    dlg->Create();
    m_pDelTracesDlg = dlg;
    m_bDelTracesDlg = true;
    m_bUndoPending = true;
}

} // namespace dlv
