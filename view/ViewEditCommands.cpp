// The profile view's editing commands and the tool windows that edit around
// a point or a fragment: the sight panel, the spectrum window, wavelets,
// appending a profile, repeated deconvolution, thinning out and alignment.
#include "Delvora32View.h"

#include "BandFilter.h"
#include "CommandShare.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "GPRProf.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "QtStringTable.h"
#include "SpektrDlg.h"
#include "StringTable.h"
#include "VisirkaDlg.h"
#include "WaveletsDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>

namespace dlv {

// The profile view as the sight panel's owner.
class CProfileSightOwner : public ISightOwner {
public:
    explicit CProfileSightOwner(CDelvora32View* v) : m_v(v) {}
    QWidget* SightParent() override { return m_v; }
    void SetSightCross(int trace, int sample) override {
        m_v->m_nSightTrace = trace;
        m_v->m_nSightSample = sample;
        // An open picture window follows the panel's trace.
        if (m_v->PictureDialog())
            m_v->ShowPicture(trace);
        m_v->update();
    }
    int SightStyle() const override { return m_v->m_nRop; }
    void SetSightStyle(int style) override { m_v->m_nRop = style; }
    bool SightTruePositions() const override { return m_v->m_bTruePositions; }
    bool SightRebarSearch() const override { return m_v->m_bRebarMode; }
    // Only the view's own panel gives back its share of the open-panel count. A panel from
    // RunSightModal is never stored as that panel, so its closing leaves the count alone.
    void SightPanelClosed(CVisirkaDlg* panel) override {
        if (panel == m_v->SightPanel())
            m_v->ForgetSightPanel();
        m_v->m_bSight = false;
        if (QWidget* w = m_v->window())
            w->activateWindow();
        m_v->update();
    }
    void SightTracesEdited(unsigned command, int n) override { m_v->FollowTraceCount(command, n); }
    void SightRepaint() override {
        m_v->MakeImage();
        m_v->update();
    }
    // Scrolls so that the trace lands in the middle of the client area. With 1000 traces over a
    // width of 4000 and a client width of 800, trace 300 lies at 1200 and the left edge goes to
    // 800. Trace 50 would give -200, which is raised to 0.
    void SightCentreTrace(int trace) override {
        const int traces = std::max(m_v->m_nTraces, 1);
        const double width = m_v->m_sizeTotal.cx;
        // Taking the difference of two mapped points cancels the mapping's origin and leaves a
        // pure length.
        const double client = m_v->ScreenMapping().ToLogical(m_v->ClientRect().width(), 0).x() -
                              m_v->ScreenMapping().ToLogical(0, 0).x();
        const int x = std::max(0, int(trace * width / traces - client / 2));
        // ScrollByOffset is given a relative move, so the present scroll position is taken off the
        // target.
        m_v->ScrollByOffset(x - m_v->m_ptScroll.x(), 0);
        m_v->update();
    }

private:
    CDelvora32View* m_v;
};

const CDelvora32View::Table& CDelvora32View::EditToolCommands() {
    using V = CDelvora32View;
    const auto other = &V::OnUpdateOtherCommand;
    static const Table table = {
        {viewcmd::kSight, &V::OnSight, &V::OnUpdateSight},
        {32808, &V::OnBandPassFilter, other},
        {32809, &V::OnInverseFilter, other},
        {273, &V::OnHorizontalFilter, other},
        {266, &V::OnAppendProfile, other},
        {264, &V::OnDeconvolution, other},
        {32997, &V::OnThinOut, &V::OnUpdateProfileOnly},
        {32879, &V::OnAlign, &V::OnUpdateProfileOnly},
        {32984, &V::OnWavelets, other},
    };
    return table;
}

// One owner object is made on first use and handed to every later panel of this view. It keeps a
// plain pointer back to the view.
ISightOwner& CDelvora32View::SightOwner() {
    if (!m_pSightOwner)
        m_pSightOwner = std::make_shared<CProfileSightOwner>(this);
    return *m_pSightOwner;
}

CVisirkaDlg* CDelvora32View::SightPanel() const { return m_pSight.data(); }
CWaveletsDlg* CDelvora32View::WaveletsDialog() const { return m_pWavelets.data(); }
CSpektrDlg* CDelvora32View::LastSpectrum() const { return m_pLastSpectrum.data(); }

void CDelvora32View::OnUpdateProfileOnly(CCmdUI& ui) { ui.Enable(Doc()->m_nLiveProfile == 1); }

// Used for both the lasting and the modal panel, which therefore start at the last sight position.
// The native profile is passed only when it is the current kind; null tells the panel to do
// without it.
CVisirkaDlg* CDelvora32View::MakeSightPanel() {
    RefreshCounts();
    return CVisirkaDlg::For(&SightOwner(), Doc(), m_nProfileKind == 1 ? &Doc()->m_profile : nullptr,
                            &Doc()->m_oldProfile, QString::fromStdString(Doc()->GetTitle()), m_nSightTrace,
                            m_nSightSample);
}

// Works as a switch: with a panel already open the command accepts that panel instead of opening a
// second one.
void CDelvora32View::OnSight() {
    if (m_pSight) {
        m_pSight->accept();
        return;
    }
    if (!OpenSightPanel(MakeSightPanel(), m_pSight, m_bSight))
        return;
    // While a panel is open, "Верх и низ" picks its two samples with a modal one.
    m_bSightCounted = true;
    // The hook is set when the count leaves 0 and cleared when it returns to 0, so with two panels
    // counted, closing one keeps it in place.
    if (s_nOpenSightPanels++ == 0)
        s_pickSightSample = [](CDelvora32View& v, const QString& title, int* sample) {
            return v.RunSightModal(title, sample) == QDialog::Accepted;
        };
    update();
}

// The flag makes a second call harmless: the share taken in OnSight is given back at most once,
// and the count never drops below 0.
void CDelvora32View::ForgetSightPanel() {
    if (!m_bSightCounted)
        return;
    m_bSightCounted = false;
    if (s_nOpenSightPanels > 0 && --s_nOpenSightPanels == 0)
        s_pickSightSample = nullptr;
}

int CDelvora32View::RunSightModal(const QString& title, int* sample) {
    CVisirkaDlg* panel = MakeSightPanel();
    if (!title.isEmpty())
        panel->m_strTitle = title;
    // The panel's owner reports m_nRop as the sight style, so style 6 holds only while picking.
    // Putting the old value back also drops a style set through the owner meanwhile.
    const int rop = m_nRop;
    m_nRop = 6;
    const int r = PickWithSightPanel(panel, m_bSight, nullptr, sample);
    m_nRop = rop;
    update();
    return r;
}

// Moves the window of visible traces after an edit has left n traces; the command number tells
// which end or position was edited. The image size and scroll range are rebuilt last, from the
// settled values.
void CDelvora32View::FollowTraceCount(unsigned command, int n) {
    m_nTraces = n;
    switch (command) {
    case 188:
        // The window goes to the start: with 500 traces and 200 visible it becomes 0 to 200.
        m_nFirstTrace = 0;
        m_nLastTrace = std::min(n, m_nVisibleTraces);
        break;
    case 189:
        // The window goes to the end: with 500 traces and 200 visible it becomes 300 to 500. With
        // fewer traces than the window holds, the first trace stays at 0.
        m_nLastTrace = n;
        m_nFirstTrace = std::max(n - m_nVisibleTraces, 0);
        break;
    case 190:
        if (m_nFirstTrace == 0) {
            if (m_nLastTrace < n) {
                ++m_nLastTrace;
            } else {
                --m_nVisibleTraces;
                m_nLastTrace = n;
            }
        } else {
            // The window slides back by one. If 300 to 500 was shown and n is now 499, the first
            // trace becomes 299 and the clamp below brings the end to 499, so 200 stay visible.
            --m_nFirstTrace;
        }
        break;
    case 191:
        m_nLastTrace = n;
        // The first trace stays put and the window takes everything after it: first trace 120 and
        // n = 400 give 280 visible.
        m_nVisibleTraces = n - m_nFirstTrace;
        break;
    default: break;
    }
    // The upper bound is held at 1 or more because std::clamp needs its low bound not to exceed
    // the high one, which n = 0 would break.
    m_nVisibleTraces = std::clamp(m_nVisibleTraces, 1, std::max(n, 1));
    m_nLastTrace = std::clamp(m_nLastTrace, 1, std::max(n, 1));
    SetImageSizeAndScroll();
}

bool CDelvora32View::FinishIntervalSelection(bool shift) {
    // An armed interval background takes the rectangle instead of the spectrum, once.
    if (m_bBackgroundRemoval) {
        m_bBackgroundRemoval = false;
        return SubtractIntervalMean(m_ptSelStart, m_ptSelEnd, shift);
    }
    TS a = m_ptSelStart, b = m_ptSelEnd;
    // With Shift the selected traces are taken over their full height: for 512 samples the
    // rectangle runs from sample 0 to 511.
    if (shift) {
        a.sample = 0;
        b.sample = std::max(m_nSamples - 1, 0);
    }
    return ShowRectSpectrum(false, a, b, false);
}

// Computes the fragment's spectrum from whichever profile is current and opens a window on it.
// False means that nothing was opened, either because the computation failed or because the window
// was not made.
bool CDelvora32View::ShowRectSpectrum(bool inverse, TS start, TS end, bool horizontal) {
    RefreshCounts();
    band::Spectrum sp;
    bool ok = false;
    {
        // The inner block ends the wait cursor before the spectrum window opens.
        WaitCursor wait;
        ok = m_nProfileKind == 1 ? band::FragmentSpectrum(Doc()->m_profile, start.trace, start.sample, end.trace,
                                                          end.sample, horizontal, &sp)
                                 : band::FragmentSpectrum(Doc()->m_oldProfile, start.trace, start.sample, end.trace,
                                                          end.sample, horizontal, &sp);
    }
    if (!ok)
        return false;
    CSpektrDlg* dlg = CSpektrDlg::Open(this, sp, inverse, Doc(),
                                       QString::asprintf("%s; %d", Doc()->GetTitle().c_str(), m_nSpectrumNo));
    if (!dlg)
        return false;
    // The number in the title advances only after a window has opened, so failed attempts leave no
    // gaps.
    ++m_nSpectrumNo;
    m_pLastSpectrum = dlg;
    return true;
}

void CDelvora32View::OnBandPassFilter() {
    RefreshCounts();
    if (m_nProfileKind == 1 ? Doc()->m_profile.GetDataMode() != 0 : Doc()->m_oldProfile.m_bSpectrum != 0)
        return;
    m_ptSelStart = {0, 0};
    // The selection ends at the last indices, not at the counts: 1000 traces of 512 samples end at
    // 999, 511.
    m_ptSelEnd = {m_nTraces - 1, m_nSamples - 1};
    ShowRectSpectrum(false, m_ptSelStart, m_ptSelEnd, false);
}

void CDelvora32View::OnHorizontalFilter() {
    RefreshCounts();
    if (m_nProfileKind == 1 && Doc()->m_profile.GetDataMode() != 0)
        return;
    m_ptSelStart = {0, 0};
    m_ptSelEnd = {m_nTraces - 1, m_nSamples - 1};
    ShowRectSpectrum(false, m_ptSelStart, m_ptSelEnd, true);
}

void CDelvora32View::OnInverseFilter() {
    RefreshCounts();
    if (m_nProfileKind == 1 ? Doc()->m_profile.GetDataMode() != 0 : Doc()->m_oldProfile.m_bSpectrum != 0)
        return;
    if (RunSightModal({}) != QDialog::Accepted)
        return;
    // The fragment is one trace, a twentieth of the samples to each side of the picked point. With
    // 512 samples half is 25: a pick at 500 gives 475 to 511, and a pick at 10 gives 0 to 35.
    const int half = m_nSamples / 20;
    m_ptSelStart = {m_nSightTrace, std::max(0, m_nSightSample - half)};
    m_ptSelEnd = {m_nSightTrace, std::min(m_nSightSample + half, m_nSamples - 1)};
    ShowRectSpectrum(true, m_ptSelStart, m_ptSelEnd, false);
}

// The other file is loaded into a separate profile before the undo step is taken, so a cancelled
// dialog, a failed load or a refused undo leaves the document as it was.
void CDelvora32View::OnAppendProfile() {
    CDelvora32Doc* doc = Doc();
    if (doc->m_nLiveProfile != 1)
        return;
    const std::string& path = doc->GetPathName();
    FileAsk ask;
    ask.filter = LoadString(51724);
    ask.folder = ChosenFolder(path);
    ask.proposal = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    ask.title = doc->GetTitle();
    std::string chosen = AskFilePath(ask);
    if (chosen.empty())
        return;
    const size_t slash = chosen.find_last_of("/\\");
    // The dot is looked for after the last slash only, so "/data.v2/line" gets the extension
    // although its folder holds a dot.
    if (chosen.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        chosen += ".gpr2";
    CF4Profile other(false);
    {
        MessageFileScope scope(chosen);
        if (!other.LoadFile(chosen))
            return;
    }
    if (!doc->SaveUndo(51922))
        return;
    CF4Profile& p = doc->m_profile;
    // Read before Append, because the growth n - before widens the view: going from 1000 to 1500
    // traces adds 500 to the visible count and to the last trace.
    const int before = p.m_header.nTraces;
    const int n = p.Append(other);
    doc->RefreshCounts();
    m_nVisibleTraces += n - before;
    m_nTraces = n;
    m_nLastTrace = std::min(m_nLastTrace + (n - before), n);
    m_nSamples = p.m_header.nSamples;
    p.UpdateRange();
    SetImageSizeAndScroll();
    update();
}

void CDelvora32View::OnDeconvolution() {
    // The last settings of the deconvolution options.
    RefreshCounts();
    CDelvora32Doc* doc = Doc();
    if (m_nProfileKind != 1)
        return;
    // A replayed step takes no undo of its own; otherwise a refused undo ends the command before
    // any trace is touched.
    if (!m_bReplaying && !TakeOwedUndo(*doc, m_bUndoPending, 51912))
        return;
    WaitCursor wait;
    CF4Profile& p = doc->m_profile;
    const int S = p.m_header.nSamples;
    if (m_nDeconvMode > 0) {
        // The length is settled first because the lag's upper bound depends on it: 512 samples and
        // a length of 100 allow lags from 1 to 412. A length of 512 leaves only lag 1.
        m_nDeconvLength = std::clamp(m_nDeconvLength, 1, std::max(S, 1));
        m_nDeconvLag = std::min(std::max(m_nDeconvLag, 1), std::max(S - m_nDeconvLength, 1));
    }
    ProgressScope progress({}, 0, p.m_header.nTraces);
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        if (t % 11 == 0)
            progress.Step(t);
        if (m_nDeconvMode == 0)
            p.CepstralDeconvolveTrace(t);
        else
            p.PredictiveDeconvolveTrace(t, m_nDeconvLag, m_nDeconvLength);
    }
    p.UpdateRange();
    MakeImage();
    update();
}

void CDelvora32View::OnThinOut() {
    CDelvora32Doc* doc = Doc();
    if (doc->m_nLiveProfile != 1)
        return;
    CF4Profile& p = doc->m_profile;
    // Halving rounds down: 7 traces become 3, made from the old traces 0, 2 and 4.
    const int n = p.m_header.nTraces / 2;
    if (n < 1)
        return;
    if (WaitCursor wait; doc->SaveUndo(0)) {
        const int S = p.m_header.nSamples;
        std::vector<float> tr(size_t(std::max(S, p.m_nStride)));
        auto& hs = p.m_pTraceHeaders;
        // Trace 0 stays where it is. Going upward, the source 2a always lies ahead of the target
        // a, so no trace or header is overwritten before it has been read.
        for (int a = 1; a < n; ++a) {
            p.ReadTrace(tr.data(), 2 * a);
            p.WriteTrace(tr.data(), a);
            F4TraceHeader h = hs[size_t(2 * a)];
            // A mark of the dropped odd trace is not lost.
            const F4TraceHeader& odd = hs[size_t(2 * a - 1)];
            // The higher mark number wins: a kept trace with 3 beside a dropped one with 5 takes 5
            // and its value, while 5 beside 3 stays.
            if (odd.nMarkId != 0 && h.nMarkId < odd.nMarkId) {
                h.nMarkId = odd.nMarkId;
                h.nMarkValue = odd.nMarkValue;
            }
            hs[size_t(a)] = h;
        }
        // Cutting to n traces has to wait for the loop, which reads up to old trace 2n - 2.
        p.AllocTraces(n, S, false);
        // A doubled step keeps distances: trace 100 at step 10 and trace 50 at step 20 both lie at
        // 1000.
        p.m_header.nStepX *= 2;
        doc->RefreshCounts();
        m_nTraces = n;
        m_nFirstTrace = 0;
        m_nVisibleTraces = n;
        m_nLastTrace = n;
        p.UpdateRange();
        SetImageSizeAndScroll();
    }
    update();
}

void CDelvora32View::OnAlign() {
    CDelvora32Doc* doc = Doc();
    if (doc->m_nLiveProfile != 1)
        return;
    if (RunSightModal({}) != QDialog::Accepted)
        return;
    // The pick is kept in the view because AlignToReference takes its point from these two fields,
    // not from the panel.
    m_nRefTrace = m_nSightTrace;
    m_nRefSample = m_nSightSample;
    AlignToReference();
}

// Removes the background, aligns the traces, crops the top and removes the background again, all
// behind one undo step. If that step is refused, the profile is not changed.
void CDelvora32View::AlignToReference() {
    CDelvora32Doc* doc = Doc();
    CF4Profile& p = doc->m_profile;
    // Ctrl is read at the start, so letting go of it during the work does not lose the timing
    // message.
    const bool timed = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    QElapsedTimer clock;
    clock.start();
    if (WaitCursor wait; doc->SaveUndo(52052)) {
        p.m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
        p.m_header.nFirstArrival = m_nRefSample;
        p.RemoveBackground(0, m_fAverSubScale, true);
        p.AlignTracesToReference(m_nRefTrace, m_nRefSample);
        if (p.m_header.nFirstArrival > 45) {
            // Lifted to the first arrival (within this command's undo step).
            const int s = p.m_header.nFirstArrival - 25;
            if (s > 0)
                p.CropAbove(s);
        }
        p.RemoveBackground(doc->m_nSubtractWindow, m_fAverSubScale, true);
        p.UpdateRange();
        p.CalcDepthScale();
        doc->RefreshCounts();
        // Read again from the header, since the crop can shorten the traces, and before MakeImage
        // so that the image is built with the new count.
        m_nSamples = p.m_header.nSamples;
        MakeImage();
        update();
    }
    if (timed)
        QMessageBox::information(this, LoadQString(71341),
                                 QString::number(clock.nsecsElapsed() * 1e-9, 'g', 6));
}

// Works as a switch: an open window is closed, otherwise a new one is made and remembered.
// WaveletsClosed clears both the pointer and the flag.
void CDelvora32View::OnWavelets() {
    if (m_pWavelets) {
        m_pWavelets->close();
        return;
    }
    auto* dlg = new CWaveletsDlg(this);
    m_pWavelets = dlg;
    m_bWaveletsDlg = true;
    dlg->show();
}

void CDelvora32View::WaveletsClosed() {
    m_pWavelets = nullptr;
    m_bWaveletsDlg = false;
}

} // namespace dlv
