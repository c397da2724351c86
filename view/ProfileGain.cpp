/*
 * Connects the profile view with its modeless gain dialog. Toggle() opens or closes it; Open()
 * fills it from the native or the old-format profile, and the dialog calls back through
 * ApplyKZat() to put its gain into that profile and redraw. One undo state is saved per opening,
 * before the first change. m_dlg identifies the current dialog, and calls from another one are
 * ignored.
 */
#include "ProfileGain.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "GainShare.h"
#include "ProcScript.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {
constexpr unsigned kStrUndoGain = 51907;
}

// m_dlg is cleared before the delete, so a GainDialogClosed() call made while the dialog is being
// destroyed finds no match and does nothing.
CProfileGainOwner::~CProfileGainOwner() {
    if (m_dlg) {
        CKrazDlg* d = m_dlg.data();
        m_dlg.clear();
        delete d;
    }
}

void CProfileGainOwner::Toggle() {
    if (m_dlg) {
        m_dlg->close();
        return;
    }
    Open();
}

// Does nothing for a profile without traces or samples, so the division by the trace count further
// down cannot be by zero.
void CProfileGainOwner::Open() {
    CDelvora32View& v = *m_view;
    v.RefreshCounts();
    if (v.m_nTraces < 1 || v.m_nSamples < 1)
        return;
    auto* doc = static_cast<CDelvora32Doc*>(v.GetDocument());
    auto* dlg = new CKrazDlg(this, &v);
    dlg->setWindowFlag(Qt::Tool);
    dlg->m_nOwnerKind = 1;
    const int n = std::min(v.m_nSamples, CKrazDlg::kMaxSamples);
    if (v.m_nProfileKind != 0) {
        FillGainDialog(*dlg, doc->m_profile, n);
    } else {
        FillGainDialog(*dlg, doc->m_oldProfile, n);
    }
    // The lower limits are applied after FillGainDialog(), so they hold whatever window sizes the
    // profile supplied.
    dlg->m_nVertWindow = std::max(dlg->m_nVertWindow, 2);
    dlg->m_nHorWindow = std::max(dlg->m_nHorWindow, 1);
    dlg->m_nSamples = n;
    dlg->m_nMaxHorWindow = v.m_nTraces;
    dlg->m_dKZat = GetProfileInt("SectView", "KZat", 1);
    dlg->m_bLocal = v.m_bTraceLevels;
    // The mean of all traces as the preview trace.
    dlg->m_pPreviewTrace.assign(size_t(n), 0.0f);
    // A trace is read at the profile's stride, which can pass its sample count.
    std::vector<float> trace(static_cast<size_t>(std::max({v.m_nSamples, doc->m_profile.m_nStride, 512})));
    for (int t = 0; t < v.m_nTraces; ++t) {
        if (v.m_nProfileKind != 0) {
            doc->m_profile.ReadTrace(trace.data(), t);
        } else {
            for (int i = 0; i < n; ++i)
                trace[size_t(i)] = doc->m_oldProfile.GetSample(t, i);
        }
        // Each trace adds its share of the mean: with 4 traces, a sample of 8 adds 2.
        for (int i = 0; i < n; ++i)
            dlg->m_pPreviewTrace[size_t(i)] += trace[size_t(i)] / float(v.m_nTraces);
    }
    // m_dlg is set before Create() and show(), because ApplyKZat() rejects a dialog that is not
    // the one in m_dlg.
    m_dlg = dlg;
    m_bUndoOnce = true;
    dlg->Create(QRect(v.mapToGlobal(QPoint(0, 0)), v.size()));
    dlg->show();
}

void CProfileGainOwner::ApplyKZat(CKrazDlg& dlg) {
    if (m_dlg.data() != &dlg)
        return;
    CDelvora32View& v = *m_view;
    auto* doc = static_cast<CDelvora32Doc*>(v.GetDocument());
    // Only the first apply after opening saves an undo state, so one undo takes back the whole
    // session with the dialog. A replayed script saves none here.
    if (m_bUndoOnce && !v.m_bReplaying) {
        doc->SaveUndo(kStrUndoGain);
        m_bUndoOnce = false;
    }
    WriteProfileInt("SectView", "KZat", int(dlg.m_dKZat));
    const int f = dlg.m_nGainFactor;
    const int n = dlg.m_nSamples;
    if (v.m_bRecording) {
        // The gain as applied: inversion, factor, the two windows, the curve.
        if (CProcScript* script = ApplicationScript()) {
            std::vector<double> step = {dlg.m_bInversion ? 1.0 : 0.0, double(f), double(dlg.m_nVertWindow),
                                        double(dlg.m_nHorWindow)};
            // Only the samples in use are recorded, limited to the curve's real size: 512 samples
            // with a curve at least that long make a step of 4 + 512 = 516 numbers.
            step.insert(step.end(), dlg.m_GainCurve.begin(), dlg.m_GainCurve.begin() + std::clamp(n, 0, int(dlg.m_GainCurve.size())));
            script->AddStep(32798, int(step.size()), step.data());
        }
    }
    if (v.m_nProfileKind != 0) {
        CF4Profile& p = doc->m_profile;
        ApplyGainDialog(p, dlg);
        // Automatic gain recomputes the curve for the trace that is drawn.
        p.m_nCachedTrace = -1;
        p.UpdateRange();
    } else {
        ApplyGainDialog(doc->m_oldProfile, dlg);
    }
    doc->SetModifiedFlag();
    v.m_bTraceLevels = dlg.m_bLocal;
    v.MakeImage();
    v.update();
}

const CDelvora32View::Table& CDelvora32View::GainCommands() {
    static const Table table = {
        {kCmdGainCurve, &CDelvora32View::OnGainCurve, &CDelvora32View::OnUpdateGainCurve},
    };
    return table;
}

// The edit counter is cleared on opening and on closing alike, but only for profile kind 1.
void CDelvora32View::OnGainCurve() {
    // Gain kind 0 is the gain dialog, 1 the gain-profile window.
    if (m_nKrazType == 0)
        m_pGain->Toggle();
    else if (m_nKrazType == 1)
        OnGainCurveWindow();
    if (m_nProfileKind == 1)
        Doc()->m_profile.m_nGainEditCount = 0;
}

void CDelvora32View::OnUpdateGainCurve(CCmdUI& ui) {
    ui.Enable(m_nTraces > 0);
    ui.SetCheck(m_pGain->IsOpen());
}

// A late call from an earlier dialog must not clear the pointer to a newer one.
void CProfileGainOwner::GainDialogClosed(CKrazDlg& dlg) {
    if (m_dlg.data() == &dlg)
        m_dlg.clear();
}

} // namespace dlv
