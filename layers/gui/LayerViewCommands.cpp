// The layers view's tool windows and commands over its profile: visible
// section, the trace sight, spectra, the header, colour levels, gain,
// processing, the 3D viewer, the picture, positioning by time, and the
// operations that rewrite the layer set (straighten, thin, split, copy,
// road auto-layering).
#include "Delvora32ViewL.h"

#include "Ampcurve.h"
#include "AppSettings.h"
#include "BandFilter.h"
#include "CommandShare.h"
#include "DisplayBar.h"
#include "Delvora32DocL.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "GainShare.h"
#include "HeaderDlg.h"
#include "LayersStringIds.h"
#include "MessageSink.h"
#include "ParallelTeam.h"
#include "Paths.h"
#include "PictureFile.h"
#include "ProcessingDialogs.h"
#include "ProgressSink.h"
#include "SeException.h"
#include "Settings.h"
#include "SpektrDlg.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "ViewDialogs.h"
#include "VoxelscopeLink.h"
#include "QtStringTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace dlv {

namespace {


// ToolCommands ties these ids to their handlers. kMean, kMedian, kTrend and kEnvelope serve as
// text ids too: the handlers load them for the progress caption, so a changed number affects both
// uses.
constexpr unsigned kVisibleSection = 32841, kSight = 32804, kBandPass = 32808, kInverse = 32809, kHeader = 32797,
                   kColorLevels = 32802, kGain = 32798, kParams = 32810, kMean = 32806, kMedian = 32811,
                   kTrend = 32812, kEnvelope = 32807, kVoxelscope = 33163, kMap = 33167, kPrintSetup = 57606,
                   kSavePicture = 32839, kStraighten = 211, kThin = 32997, kSplit = 33079, kCopyLayers = 33209,
                   kRoadAutolayer = 32974, kNormalBrightness = 32897, kStandardContrast = 32895, kAlignment = 32896;
// The undo ids go to SaveUndo or TakeOwedUndo. The last two are message texts of OnStraighten: the
// question before saving, and the line to which the saved path is appended.
constexpr unsigned kUndoLevels = 51921, kUndoPalette = 51908, kUndoGain = 51907, kUndoParams = 52051,
                   kUndoStraighten = 51946, kStraightenQ = 66900, kStraightenedSaved = 33125;

// The layers view as the sight panel's owner.
class CLayersSightOwner : public ISightOwner {
public:
    // The view is held by a plain pointer, so this object must not be used after its view is gone.
    explicit CLayersSightOwner(CDelvora32ViewL* v) : m_v(v) {}
    QWidget* SightParent() override { return m_v; }
    // Only the position is stored here. The cross itself is drawn by DrawSightCross in the repaint
    // that update() queues.
    void SetSightCross(int trace, int sample) override {
        m_v->m_nSightTrace = trace;
        m_v->m_nSightSample = sample;
        m_v->update();
    }
    int SightStyle() const override { return m_v->m_nSightStyle; }
    void SetSightStyle(int style) override { m_v->m_nSightStyle = style; }
    bool SightTruePositions() const override { return m_v->m_bTruePosition; }
    bool SightRebarSearch() const override { return false; }
    // Clears the flag that DrawSightCross tests, so the queued repaint leaves the cross out.
    void SightPanelClosed(CVisirkaDlg*) override {
        m_v->m_bSight = false;
        m_v->update();
    }
    void SightTracesEdited(unsigned, int) override { m_v->OnUpdate(); }
    // The profile picture is kept as a ready image, so update() alone would paint the old one. It
    // has to be rendered first.
    void SightRepaint() override {
        m_v->RenderProfileImage();
        m_v->update();
    }
    void SightCentreTrace(int trace) override { m_v->PositionAtTrace(trace); }

private:
    CDelvora32ViewL* m_v;
};

} // namespace

// The table is built on the first call and shared by all layers views; the view to act on is
// handed in with each Run or Update. A third member in an entry sets the state of the command's
// menu item.
const CommandTable<CDelvora32ViewL>& CDelvora32ViewL::ToolCommands() {
    using V = CDelvora32ViewL;
    static const CommandTable<V> table = {
        {kVisibleSection, &V::OnVisibleSection},
        {kSight, &V::OnSight, &V::OnUpdateSight},
        {kBandPass, &V::OnBandPass},
        {kInverse, &V::OnInverseFilter},
        {kHeader, &V::OnHeader},
        {kColorLevels, &V::OnColorLevels, &V::OnUpdateColorLevels},
        {kGain, &V::OnGain},
        {kParams, &V::OnProcessingParams},
        {kMean, &V::OnMeanSubtraction},
        {kMedian, &V::OnMedian},
        {kTrend, &V::OnTrend},
        {kEnvelope, &V::OnEnvelope},
        {kVoxelscope, &V::OnVoxelscope, &V::OnUpdateVoxelscope},
        {kMap, &V::OnMap, &V::OnUpdateMap},
        {kPrintSetup, &V::OnPrintSetup},
        {kSavePicture, &V::OnSavePicture},
        {kStraighten, &V::OnStraighten, &V::OnUpdateStraighten},
        {kThin, &V::OnThin},
        {kSplit, &V::OnSplit},
        {kCopyLayers, &V::OnCopyLayers},
        {kRoadAutolayer, &V::OnRoadAutolayer, &V::OnUpdateRoadAutolayer},
        {kNormalBrightness, &V::OnNormalBrightness},
        {kStandardContrast, &V::OnStandardContrast},
        {kAlignment, &V::OnAlignment, &V::OnUpdateAlignment},
    };
    return table;
}

// The result says whether a table knew the id, not whether the handler changed anything: a handler
// that returns early still counts as done. The search stops at the first table that has the id, in
// the order export, general, tool.
bool CDelvora32ViewL::OnCmdMsg(unsigned id) {
    bool done = false;
    // Every handler reports a processor fault and leaves the view usable.
    const auto run = [&](const CommandTable<CDelvora32ViewL>& t) {
        if (!t.Has(id))
            return false;
        GuardCommand([&] { t.Run(*this, id); });
        return done = true;
    };
    return run(ExportCommands()) || run(Commands()) || run(ToolCommands()) || done;
}

bool CDelvora32ViewL::OnUpdateCmdUI(CCmdUI& ui) {
    // Keep the table order of OnCmdMsg here. Otherwise an id found in two tables could be run by
    // one and have its state set by the other.
    return ExportCommands().Update(*this, ui) || Commands().Update(*this, ui) || ToolCommands().Update(*this, ui);
}

bool CDelvora32ViewL::HasCommand(unsigned id) const {
    return ExportCommands().Has(id) || Commands().Has(id) || ToolCommands().Has(id);
}

void CDelvora32ViewL::PositionAtTrace(int trace) {
    // At least 1, so an empty profile does not divide by zero below.
    const int traces = std::max(m_nTraces, 1);
    // ScrollBy takes a difference, so the present scroll is subtracted from the target, and the
    // vertical part returns to the top. With a total width of 5000 and 1000 traces, trace 250 lies
    // at 1250; from a scroll of 200 the step is 1050. The product is formed in 64 bits because
    // width times trace can exceed an int.
    ScrollBy(int(int64_t(m_nTotalW) * trace / traces) - m_ptScroll.x(), -m_ptScroll.y());
}

// ---- visible section, sight, spectra, header ----

void CDelvora32ViewL::OnVisibleSection() {
    // The counts come first: the dialog receives them and the clamp below relies on them.
    m_pDoc->RefreshCounts();
    m_nTraces = m_pDoc->m_nTraces;
    m_nSamples = m_pDoc->m_nSamples;
    int first = m_nVisibleFirst, size = m_nVisibleCount, last = m_nVisibleEnd;
    if (!AskVisibleSection(this, m_pDoc->GetTitle(), m_nTraces, m_nSamples, first, size, last))
        return;
    // The first trace is held within 0 to traces - 1, so 120 becomes 99 in a profile of 100
    // traces, and an empty profile gives 0. The count never drops below 1, while the end is taken
    // as the dialog returned it.
    m_nVisibleFirst = std::clamp(first, 0, std::max(m_nTraces - 1, 0));
    m_nVisibleCount = std::max(size, 1);
    m_nVisibleEnd = last;
    SetImageSize();
    update();
}

ISightOwner& CDelvora32ViewL::SightOwner() {
    // Created at the first request and kept, so the panels this view opens one after another work
    // with the same owner object.
    if (!m_pSightOwner)
        m_pSightOwner = std::make_shared<CLayersSightOwner>(this);
    return *m_pSightOwner;
}

CVisirkaDlg* CDelvora32ViewL::MakeSightPanel() {
    CLayersProf& L = m_pDoc->m_layers;
    // The panel reads the live profile; its editing commands need a profile
    // document and stay off here (they would leave the layer rows behind).
    return CVisirkaDlg::For(&SightOwner(), nullptr, L.m_nKind == 1 ? &L.m_profile : nullptr, &L.m_gprProf,
                            QString::fromStdString(m_pDoc->GetTitle()), m_nSightTrace, m_nSightSample);
}

void CDelvora32ViewL::OnSight() {
    // The command is a toggle. This branch leaves m_bSight alone; it is cleared in the owner's
    // SightPanelClosed.
    if (m_pSight) {
        m_pSight->reject();
        return;
    }
    if (OpenSightPanel(MakeSightPanel(), m_pSight, m_bSight))
        update();
}

bool CDelvora32ViewL::DrawSightCross(QPainter& p, const ViewMapping& m) {
    if (!m_bSight || !m_pSight)
        return false;
    const double W = m_rcImage.right - m_rcImage.left;
    const int t = m_nSightTrace;
    // Spreads the visible traces evenly over the image. With left 50, width 600, first trace 100
    // and 200 visible traces, trace 150 falls at 50 + 50 * 600 / 200 = 200. The lower limit of 1
    // guards the division.
    double x = m_rcImage.left + (t - m_nVisibleFirst) * W / std::max(1, m_nVisibleCount);
    // With true positions the even spacing no longer holds, so the place comes from LayerX and the
    // cross stays on its trace.
    if (m_bTruePosition && m_nProfileKind == 1)
        x = LayerX(t);
    // The conversion takes the trace as well as the sample, so the horizontal line has to be
    // worked out for the sight's own trace.
    const double y = DepthY(m_pDoc->m_layers.SampleToDepth(t, m_nSightSample));
    // The painter is shared with the drawing steps that follow, for instance in RenderPicture, so
    // the pen set here must not outlast this method.
    p.save();
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(m.ToDevice(x, m_rcImage.top), m.ToDevice(x, m_rcImage.bottom));
    p.drawLine(m.ToDevice(m_rcImage.left, y), m.ToDevice(m_rcImage.right, y));
    p.restore();
    return true;
}

// The corners are inclusive trace and sample numbers. The result is false if no spectrum could be
// formed or no window opened. The number in the title advances only after a window has opened, so
// failed attempts leave no gaps.
bool CDelvora32ViewL::ShowSpectrum(int mode, int t0, int s0, int t1, int s1) {
    CLayersProf& L = m_pDoc->m_layers;
    band::Spectrum sp;
    bool ok = false;
    {
        // The inner scope ends the wait cursor before the spectrum window opens.
        WaitCursor wait;
        ok = L.m_nKind == 1 ? band::FragmentSpectrum(L.m_profile, t0, s0, t1, s1, false, &sp)
                            : band::FragmentSpectrum(L.m_gprProf, t0, s0, t1, s1, false, &sp);
    }
    if (!ok)
        return false;
    // No profile document: the window shows the spectrum, its filters have nothing to act on.
    const QString title = QString::asprintf("%s; %d", m_pDoc->GetTitle().c_str(), m_nSpectrumNo);
    if (!CSpektrDlg::Open(this, sp, mode == 1, nullptr, title))
        return false;
    ++m_nSpectrumNo;
    return true;
}

void CDelvora32ViewL::OnBandPass() {
    m_pDoc->RefreshCounts();
    // Covers the whole profile: the corners are inclusive, hence the - 1, and the counts were
    // refreshed just before.
    ShowSpectrum(0, 0, 0, m_pDoc->m_nTraces - 1, m_pDoc->m_nSamples - 1);
}

void CDelvora32ViewL::OnInverseFilter() {
    CLayersProf& L = m_pDoc->m_layers;
    // A spectrum can be formed only from time data, and each profile kind records that in its own
    // way: data mode 0 for the float profile, a zero m_bSpectrum for the other.
    const bool timeData = L.m_nKind == 1 ? L.m_profile.GetDataMode() == 0 : L.m_gprProf.m_bSpectrum == 0;
    if (!timeData)
        return;
    int trace = 0, sample = 0;
    const int r = PickWithSightPanel(MakeSightPanel(), m_bSight, &trace, &sample);
    // The modeless panel may have gone meanwhile.
    m_bSight = m_bSight && m_pSight;
    update();
    if (r != QDialog::Accepted)
        return;
    // An eighth of the depth span above and below the chosen point.
    const int d = L.SampleToDepth(trace, sample), half = m_nDepthSpan / 8;
    ShowSpectrum(1, trace, L.DepthToSample(trace, d - half), trace, L.DepthToSample(trace, d + half));
}

void CDelvora32ViewL::OnHeader() {
    CLayersProf& L = m_pDoc->m_layers;
    const bool native = L.m_nKind == 1;
    // The layout id, the fill and the take-back must all follow the same profile kind, so the kind
    // is read once into native.
    CHeaderDlg dlg(native ? 203 : 139, this);
    if (native)
        FillHeaderDialog(dlg, L.m_profile, m_pDoc->GetTitle());
    else
        FillHeaderDialog(dlg, L.m_gprProf, m_pDoc->GetTitle());
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The snapshot is taken after OK and before the first write: a cancelled dialog leaves no undo
    // step, and a failed snapshot leaves the header as it was.
    if (!m_pDoc->SaveUndo(ids::kUndoHeader))
        return;
    if (native)
        TakeHeaderDialog(dlg, L.m_profile);
    else
        TakeHeaderDialog(dlg, L.m_gprProf);
    // In true scale the image is sized again, since the edited header may have changed what that
    // size is worked out from.
    if (m_bTrueScale)
        SetImageSize();
    m_pDoc->SetModifiedFlag(true);
    m_pDoc->UpdateAllViews();
}

// ---- colour levels and gain ----

void CDelvora32ViewL::OnUpdateColorLevels(CCmdUI& ui) {
    ui.Enable(m_pDoc->m_layers.m_nKind == 1);
    ui.SetCheck(m_pLevelsDlg || m_bPaletteApplied);
}

void CDelvora32ViewL::OnColorLevels() {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nKind != 1)
        return;
    // A second call closes the open dialog and drops the undo step still owed for it.
    if (m_pLevelsDlg) {
        m_pLevelsDlg->close();
        m_bUndoPending = false;
        return;
    }
    CF4Profile& p = L.m_profile;
    auto* dlg = new CColorLevelsDlg(this, this);
    dlg->setObjectName("CColorLevelsDlg");
    dlg->m_nOwnerKind = 2;
    dlg->TakeProfile(p);
    dlg->Create();
    m_pLevelsDlg = dlg;
    // Nothing has changed yet, so the undo step is only marked as owed. ApplyPalette settles it
    // through TakeOwedUndo, ApplyLevels saves a step of its own and clears the mark, and closing
    // the dialog drops it.
    m_bUndoPending = true;
}

bool CDelvora32ViewL::ApplyLevels(int white, int black, int deadZone) {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nKind != 1)
        return false;
    if (!m_pDoc->SaveUndo(kUndoLevels))
        return false;
    m_bUndoPending = false;
    // ApplyPalette refuses to act until this flag is set, so the levels have to be applied before
    // a palette. LevelsClosed clears it again.
    m_bPaletteApplied = true;
    L.m_profile.m_header.nWhitePercent = white;
    L.m_profile.m_header.nBlackPercent = black;
    L.m_profile.m_header.nDeadZone = deadZone;
    return true;
}

bool CDelvora32ViewL::ApplyPalette(const PaletteHolder& h, int brightness) {
    if (!m_bPaletteApplied || m_pDoc->m_layers.m_nKind != 1)
        return false;
    if (!TakeOwedUndo(*m_pDoc, m_bUndoPending, kUndoPalette))
        return false;
    CF4Profile& p = m_pDoc->m_layers.m_profile;
    p.m_strColorTable = h.colorTable;
    p.m_header.nBlackPercent = h.black;
    p.m_header.nWhitePercent = h.white;
    // Both copies use the size of the profile's arrays, so the holder's arrays must be at least
    // that large.
    std::memcpy(p.m_palette16, h.palette16, sizeof p.m_palette16);
    std::memcpy(p.m_palette, h.palette, sizeof p.m_palette);
    // The brightness counts only while the levels dialog is open; without it the shift goes back
    // to 0.
    p.m_header.nShiftPercent = m_pLevelsDlg ? brightness : 0;
    // The range is recalculated before the image is rendered, so the picture is made from the new
    // levels and palette.
    p.UpdateRange();
    RenderProfileImage();
    update();
    return true;
}

void CDelvora32ViewL::LevelsClosed() {
    m_bPaletteApplied = false;
    m_bUndoPending = false;
    update();
}

void CDelvora32ViewL::OnGain() {
    // The gain mode picks the tool: 1 is the curve window, 0 the dialog built below, and other
    // values do nothing.
    if (m_nGainMode == 1) {
        OnGainProfileWindow();
        return;
    }
    if (m_nGainMode != 0)
        return;
    if (m_pGainDlg) {
        m_pGainDlg->close();
        return;
    }
    CLayersProf& L = m_pDoc->m_layers;
    const int traces = L.GetTraceCount(), samples = L.GetSampleCount();
    if (traces < 1 || samples < 1)
        return;
    auto* dlg = new CKrazDlg(this, this);
    dlg->setWindowFlag(Qt::Tool);
    dlg->m_nOwnerKind = 2;
    // The dialog takes at most kMaxSamples, so for longer traces both the gain curve and the
    // preview cover just the first n samples.
    const int n = std::min(samples, CKrazDlg::kMaxSamples);
    if (L.m_nKind == 1) {
        FillGainDialog(*dlg, L.m_profile, n);
    } else {
        FillGainDialog(*dlg, L.m_gprProf, n);
    }
    dlg->m_nVertWindow = std::max(dlg->m_nVertWindow, 2);
    dlg->m_nHorWindow = std::max(dlg->m_nHorWindow, 1);
    dlg->m_nSamples = n;
    dlg->m_nMaxHorWindow = traces;
    dlg->m_dKZat = GetProfileInt("SectView", "KZat", 1);
    // The mean trace of the float profile; the older one's stays zero.
    dlg->m_pPreviewTrace.assign(size_t(n), 0.0f);
    if (L.m_nKind == 1) {
        // ReadTrace gets a bare pointer and no length, so the buffer is sized by the largest of
        // the sample count, the stride and 512, even though only n values are used.
        std::vector<float> trace(size_t(std::max({samples, L.m_profile.m_nStride, 512})));
        for (int t = 0; t < traces; ++t) {
            L.m_profile.ReadTrace(trace.data(), t);
            // Each trace adds its share, so the sum is already the mean: values 2, 4, 6 and 8 from
            // four traces give 0.5 + 1 + 1.5 + 2 = 5.
            for (int i = 0; i < n; ++i)
                dlg->m_pPreviewTrace[size_t(i)] += trace[size_t(i)] / float(traces);
        }
    }
    m_pGainDlg = dlg;
    // As with the colour levels, the undo step is only owed here. ApplyKZat settles it and
    // GainDialogClosed drops it.
    m_bUndoPending = true;
    // The dialog is a window of its own, so the view's rectangle is passed in screen coordinates.
    dlg->Create(QRect(mapToGlobal(QPoint(0, 0)), size()));
    dlg->show();
}

void CDelvora32ViewL::ApplyKZat(CKrazDlg& dlg) {
    CLayersProf& L = m_pDoc->m_layers;
    WaitCursor wait;
    // If the owed snapshot cannot be taken, neither the stored setting nor the profile changes.
    if (!TakeOwedUndo(*m_pDoc, m_bUndoPending, kUndoGain))
        return;
    // The setting holds whole numbers: 2.7 is stored as 2, and the next dialog starts from that.
    WriteProfileInt("SectView", "KZat", int(dlg.m_dKZat));
    if (L.m_nKind == 1) {
        ApplyGainDialog(L.m_profile, dlg);
        L.m_profile.UpdateRange();
    } else {
        ApplyGainDialog(L.m_gprProf, dlg);
        L.m_gprProf.UpdateAmplitudeRange();
    }
    RenderProfileImage();
    update();
}

namespace {

// The float profile the gain-profile window drives, for all layers views.
std::mutex s_csGainTarget;
// At most one profile is bound to the window at a time. The pointer is read and written under
// s_csGainTarget, and ForgetGainTarget has to unbind a profile before it is destroyed, as the
// callback writes through this pointer.
CF4Profile* s_pGainTarget = nullptr;

// The window calls this with no argument, so the profile comes from s_pGainTarget and the views
// are found through the MDI areas of the top-level windows. Of each area only the active subwindow
// is redrawn, and only if it holds a layers view.
void OnGainCurveChanged() {
    {
        // The lock covers the change to the profile and is released before any view is touched,
        // because a std::mutex must not be locked twice by the same thread.
        std::lock_guard<std::mutex> lock(s_csGainTarget);
        if (!s_pGainTarget)
            return;
        TakeGainProfileCurve(*s_pGainTarget);
        s_pGainTarget->UpdateRange();
        s_pGainTarget->m_nGainEditCount = 0;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* area = w->findChild<QMdiArea*>())
            if (QMdiSubWindow* sub = area->activeSubWindow())
                if (auto* v = qobject_cast<CDelvora32ViewL*>(sub->widget())) {
                    v->RenderProfileImage();
                    v->update();
                }
}

// The ac functions take UTF-16 paths, while the paths here are UTF-8 strings. In the calls below
// the result is a temporary, so its c_str() is valid only until that call ends.
std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

} // namespace

void CDelvora32ViewL::ForgetGainTarget() {
    std::lock_guard<std::mutex> lock(s_csGainTarget);
    // Only the view whose profile is bound may close the window. For other views this method does
    // nothing.
    if (s_pGainTarget == &m_pDoc->m_layers.m_profile) {
        // The place can be read only while the window exists, so it is stored before
        // acCloseWindow.
        if (getWindowState())
            StoreGainWindowPlace();
        acCloseWindow();
        // A path of one character or none counts as unset: OnProcessingParams stores a single
        // space for that. The name is then derived from the profile's path.
        const std::string file =
            m_strGainCurvePath.size() > 1 ? m_strGainCurvePath : GainCurveFileName(m_pDoc->m_layers.m_strProfilePath);
        acSaveProfile(U16(file).c_str());
        s_pGainTarget = nullptr;
    }
}

void CDelvora32ViewL::OnGainProfileWindow() {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nKind != 1)
        return;
    CF4Profile& prof = L.m_profile;
    const std::string def = GainCurveFileName(L.m_strProfilePath);
    const std::string inUse = m_strGainCurvePath.size() > 1 ? m_strGainCurvePath : def;
    // With the window open, this call is the closing half of the toggle. The place is stored and
    // the curve saved before the window goes, and the target is cleared under the lock, so a later
    // callback finds nothing to change.
    if (getWindowState()) {
        StoreGainWindowPlace();
        {
            std::lock_guard<std::mutex> lock(s_csGainTarget);
            acSaveProfile(U16(inUse).c_str());
            acCloseWindow();
            s_pGainTarget = nullptr;
        }
        prof.UpdateRange();
        prof.m_nGainEditCount = 0;
        RenderProfileImage();
        update();
        return;
    }
    const int x = GetProfileInt("Ampcurve", "WinX", 0), y = GetProfileInt("Ampcurve", "WinY", 0);
    const int w = GetProfileInt("Ampcurve", "WinW", 500), h = GetProfileInt("Ampcurve", "WinH", 500);
    const int lang = ReadStartupSettings().nCurLang;
    acSetLanguage(lang == 936 ? 2 : lang == 1033 ? 1 : 0);
    // A nonzero result means there is no window to work with, so the bound profile and the curve
    // path stay as they were.
    if (acShowWindow(x, y, w, h, prof.m_header.nTimeRange, prof.m_header.fEpsilon, nullptr, true) != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(s_csGainTarget);
        // Another view's profile gives up the window; its curve is kept in its file.
        if (s_pGainTarget && s_pGainTarget != &prof)
            acSaveProfile(U16(inUse).c_str());
        s_pGainTarget = &prof;
        m_strGainCurvePath = def;
    }
    // The target is bound before the callback is set, because OnGainCurveChanged returns at once
    // without one. The lock has been released by now, since the callback takes it itself and
    // loading the curve may set it off.
    acSetProfileChangedCallback(&OnGainCurveChanged);
    const std::vector<float> mean = MeanTrace(prof);
    acSetTrace(mean.data(), int(mean.size()));
    acLoadProfile(U16(def).c_str());
}

// Forgets the dialog, so that the next OnGain opens a new one, and drops an undo step that was
// never settled.
void CDelvora32ViewL::GainDialogClosed(CKrazDlg&) {
    m_pGainDlg = nullptr;
    m_bUndoPending = false;
}

// ---- the main frame's brightness, contrast and gain bar ----

namespace {

void ShowOnBar(QSpinBox* spin, QSlider* slider, int v) {
    // Both controls are silent while they are set, so neither passes the value on to the other or
    // to the bar. QSignalBlocker accepts a null pointer; setValue needs the tests below.
    const QSignalBlocker a(spin), b(slider);
    if (spin)
        spin->setValue(v);
    if (slider)
        slider->setValue(v);
}

} // namespace

void CDelvora32ViewL::OnNormalBrightness() {
    // Without a bar for this view the command changes nothing, the profile included.
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // ShowOnBar blocks the controls' signals, so the bar's own field has to be set here as well.
    bar->m_nContrast = 0;
    ShowOnBar(bar->m_spinContrast, bar->m_sliderContrast, 0);
    if (m_pDoc->m_layers.m_nKind == 1)
        m_pDoc->m_layers.m_profile.m_header.nShiftPercent = 0;
    RenderProfileImage();
    update();
}

void CDelvora32ViewL::OnStandardContrast() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    ShowOnBar(bar->m_spinBrightness, bar->m_sliderBrightness, 700);
    bar->m_nBrightness = bar->m_nBrightnessCopy = 300;
    // The percentages are written to the header of the float profile only. For the other kind the
    // bar alone changes before the redraw.
    if (m_pDoc->m_layers.m_nKind == 1) {
        m_pDoc->m_layers.m_profile.m_header.nWhitePercent = 300;
        m_pDoc->m_layers.m_profile.m_header.nBlackPercent = 300;
    }
    RenderProfileImage();
    update();
}

void CDelvora32ViewL::OnUpdateAlignment(CCmdUI& ui) {
    const CLayersProf& L = m_pDoc->m_layers;
    ui.SetCheck(L.m_nKind == 1 && (L.m_profile.m_header.dwFlags & F4F_AUTOGAIN));
}

void CDelvora32ViewL::OnAlignment() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->m_nGain = 1;
    ShowOnBar(bar->m_spinGain, bar->m_sliderGain, 1);
    // The bar's switch is flipped first and then copied into the profile's flag, so the bar
    // decides the direction. The check mark in OnUpdateAlignment reads the profile's flag instead.
    bar->m_bAlign = !bar->m_bAlign;
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nKind == 1) {
        CF4Profile& p = L.m_profile;
        if (bar->m_bAlign) {
            p.m_header.dwFlags |= F4F_AUTOGAIN;
        } else {
            p.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
            // Switching off does more than clear the flag: the gain is also set with the factor
            // 1.0. UpdateRange follows in both cases, so the range reflects the new state.
            p.SetGain(0, 1.0f);
        }
        p.UpdateRange();
    }
    RenderProfileImage();
    update();
}

// ---- processing ----

void CDelvora32ViewL::AfterProcessing() {
    CLayersProf& L = m_pDoc->m_layers;
    // Shared ending of the processing commands. The samples were changed in place, so the range is
    // worked out first, then the image, and the repaint comes last.
    if (L.m_nKind == 1)
        L.m_profile.UpdateRange();
    else
        L.m_gprProf.UpdateAmplitudeRange();
    RenderProfileImage();
    update();
}

namespace {

// One trace per call on the parallel team; thread 0 moves the bar.
template <class F>
void TraceLoop(CLayersProf& L, int traces, ProgressScope& bar, F&& perTrace) {
    // File-mode traces share one cache: one after another there.
    const bool parallel = L.m_nKind == 0 || !L.m_profile.m_bInFile;
    TeamFor(
        traces,
        [&](int t) {
            perTrace(t);
            // Limiting this to thread 0 keeps the other threads away from the bar, and the test on
            // 11 keeps the updates few.
            if (omp_get_thread_num() == 0 && t % 11 == 0)
                bar.Step(t);
        },
        parallel ? 0 : 1);
}

} // namespace

void CDelvora32ViewL::OnMeanSubtraction() {
    CLayersProf& L = m_pDoc->m_layers;
    WaitCursor wait;
    // The caption is the command's menu text up to the tab, which cuts off a shortcut written
    // after it.
    ProgressScope bar(LoadQString(kMean).section('\t', 0, 0).trimmed().toStdString(), 0, 3);
    if (!m_pDoc->SaveUndo(ids::kUndoAutoPick))
        return;
    bar.Step(1);
    bool ok = true;
    if (L.m_nKind == 1)
        ok = L.m_profile.RemoveBackground(m_pDoc->m_nSubWin, 1.0f, false);
    else
        L.m_gprProf.SubtractMean(m_pDoc->m_nSubWin);
    // Only RemoveBackground reports failure. In that case the range and the image are not redone.
    if (!ok)
        return;
    bar.Step(2);
    AfterProcessing();
    bar.Step(3);
}

void CDelvora32ViewL::OnMedian() {
    // The window is copied into the lambda by value, so all threads work with the same number for
    // the whole run.
    const int w = m_pDoc->m_nWinMed;
    RunPerTrace(kMedian, 51914, [this, w](CLayersProf& L, int t) {
        if (L.m_nKind == 1)
            L.m_profile.MedianFilterTrace(w, t);
        else
            L.m_gprProf.MedianFilter(w, t);
    });
}

void CDelvora32ViewL::OnTrend() {
    const int degree = m_pDoc->m_nTrend;
    RunPerTrace(kTrend, 51915, [degree](CLayersProf& L, int t) {
        if (L.m_nKind == 1)
            L.m_profile.RemoveTrend(t, degree);
        else
            L.m_gprProf.RemoveTrend(t, degree);
    });
}

// Saves one undo step for the whole run, then calls f once for each trace. The calls may come from
// several threads at once and in no fixed order, so f must change nothing but trace t.
void CDelvora32ViewL::RunPerTrace(unsigned command, unsigned undo, const std::function<void(CLayersProf&, int)>& f) {
    CLayersProf& L = m_pDoc->m_layers;
    WaitCursor wait;
    const int traces = L.GetTraceCount();
    // The bar moves only with thread 0, which handles about its share of the traces, so the range
    // is that share: 800 traces on 8 threads give 100.
    ProgressScope bar(LoadQString(command).section('\t', 0, 0).trimmed().toStdString(), 0,
                      traces / std::max(omp_get_max_threads(), 1));
    if (!m_pDoc->SaveUndo(undo))
        return;
    TraceLoop(L, traces, bar, [&](int t) { f(L, t); });
    AfterProcessing();
}

void CDelvora32ViewL::OnEnvelope() {
    CLayersProf& L = m_pDoc->m_layers;
    WaitCursor wait;
    const int traces = L.GetTraceCount();
    ProgressScope bar(LoadQString(kEnvelope).section('\t', 0, 0).trimmed().toStdString(), 0, traces);
    if (!m_pDoc->SaveUndo(51913))
        return;
    // A plain loop on the calling thread, unlike RunPerTrace, so the bar's range is the full
    // number of traces.
    for (int t = 0; t < traces; ++t) {
        if (L.m_nKind == 1)
            L.m_profile.EnvelopeTrace(t);
        else
            L.m_gprProf.Envelope(t);
        bar.Step(t);
    }
    AfterProcessing();
}

void CDelvora32ViewL::OnProcessingParams() {
    CLayersProf& L = m_pDoc->m_layers;
    CPredObrOpt dlg(this);
    dlg.m_nTrendOrder = m_pDoc->m_nTrend;
    dlg.m_nMedianWindow = m_pDoc->m_nWinMed;
    dlg.m_nSubtractWindow = m_pDoc->m_nSubWin;
    // At least 1, so that an empty profile still gives the dialog a usable upper limit.
    dlg.m_nSubtractWindowMax = std::max(L.GetTraceCount(), 1);
    dlg.m_nThreshold = L.m_gprProf.m_nThreshold;
    dlg.m_nAutoPickLength = m_nAutoPikVerts;
    dlg.m_nGainCurveSet = m_nGainMode;
    if (dlg.exec() != QDialog::Accepted)
        return;
    // A changed gain mode takes effect at once. Mode 1 loads the curve file named after the
    // document; otherwise the path becomes a single space, which the curve window code treats as
    // unset because its size is not above 1.
    if (dlg.m_nGainCurveSet != m_nGainMode) {
        m_nGainMode = dlg.m_nGainCurveSet;
        if (m_nGainMode == 1) {
            m_strGainCurvePath = GainCurveFileName(m_pDoc->GetPathName());
            L.m_profile.LoadGainCurveFile(m_strGainCurvePath);
        } else {
            m_strGainCurvePath = " ";
        }
    }
    m_pDoc->m_nTrend = dlg.m_nTrendOrder;
    m_pDoc->m_nWinMed = dlg.m_nMedianWindow;
    m_pDoc->m_nSubWin = dlg.m_nSubtractWindow;
    m_nAutoPikVerts = dlg.m_nAutoPickLength;
    // The settings above only matter to later runs and need no undo step. A new threshold changes
    // the profile itself, so it is written only after a snapshot, and the direct wave and then the
    // depth table are worked out again from it.
    if (dlg.m_nThreshold != L.m_gprProf.m_nThreshold) {
        if (!m_pDoc->SaveUndo(kUndoParams))
            return;
        L.m_gprProf.m_nThreshold = dlg.m_nThreshold;
        L.m_gprProf.FindDirectWave();
        L.m_gprProf.BuildDepthTable();
        update();
    }
}

std::string CDelvora32ViewL::GainCurveFileName(const std::string& path) {
    // A path shorter than two characters counts as none, and the shared default curve in the
    // user's data folder is used.
    if (path.size() < 2)
        return UserDataDir() + "/Default.ac";
    // The last extension is replaced rather than extended: line.gpr2 gives line.1.ac.
    const size_t dot = path.rfind('.');
    return (dot == std::string::npos ? std::string() : path.substr(0, dot)) + ".1" + ".ac";
}

// ---- 3D viewer, printer setup, picture, positioning ----

void CDelvora32ViewL::OnVoxelscope() {
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    // A window opened now has none of this view's layer sets.
    if (link.OpenWindow(this) >= 0)
        m_nVxProfileId = -1;
    // A negative id means the viewer does not hold this view's layers, so the same command adds
    // them or takes them out.
    if (m_nVxProfileId < 0) {
        m_nVxProfileId = link.AddProfile(&m_pDoc->m_layers, this, 2, true);
        // The result -3 is reported to the user and stored as -1, so the next call tries to add
        // the profile again.
        if (m_nVxProfileId == -3) {
            m_nVxProfileId = -1;
            ShowMessage(LoadString(66911), {}, MsgIcon::Information);
        }
    } else {
        link.DeleteProfile(m_nVxProfileId);
        m_nVxProfileId = -1;
    }
}

CF4Profile* CDelvora32ViewL::VoxelscopeProfile() { return &m_pDoc->m_layers.m_profile; }

int CDelvora32ViewL::VoxelscopeSample(int trace, float z) {
    // The viewer's z has the opposite sign and a unit 1000 times larger than the depth used here:
    // -1.5 becomes 1500. The fraction is cut, not rounded.
    return m_pDoc->m_layers.DepthToSample(trace, int(std::trunc(-z * 1000)));
}

void CDelvora32ViewL::VoxelscopeResend(int oldId) {
    RenderProfileImage();
    update();
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    // The old entry goes before the current layers are added. The new id must be kept, because
    // OnVoxelscope uses it to take the entry out.
    link.DeleteProfile(oldId);
    m_nVxProfileId = link.AddProfile(&m_pDoc->m_layers, this, 2, false);
}

void CDelvora32ViewL::OnPrintSetup() {
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dlg(&printer, this);
    dlg.exec();
}

QImage CDelvora32ViewL::RenderPicture() {
    const ViewMapping screen = ScreenMapping();
    ViewMapping m = screen;
    // Drawing goes through a copy of the screen mapping with no scroll, so the whole picture is
    // written wherever the view stands, at the zoom seen on screen.
    m.scrollX = 0;
    m.scrollY = 0;
    // The sum adds the margin before the image once more behind it: left 50 and right 650 make
    // 700, and with kx 2 that is 1400 pixels. The absolute value covers an axis that runs into
    // negative numbers.
    const int w = int(std::lround(std::abs(m_rcImage.right + m_rcImage.left) * m.kx));
    const int h = int(std::lround(std::abs(m_rcImage.top + m_rcImage.bottom) * m.ky));
    const QImage profile = m_bShowProfile ? m_image : QImage();
    return PagePicture(w, h, palette().color(QPalette::Window), m, m_rcImage, profile, m_font, [&](QPainter& p) {
        if (m_nExtraTrace > 0 && m_nExtraSample > 0)
            DrawDepthScale(p, m, LayerX(m_nExtraTrace));
        DrawDistanceScale(p, m);
        DrawDepthScale(p, m, 0);
        DrawLayers(p, m, false);
        if (m_bShowMarks)
            DrawMarks(p, m, false);
        DrawSightCross(p, m);
        DrawEditPoints(p, m);
        DrawFixedPoints(p, m);
    });
}

void CDelvora32ViewL::OnSavePicture() {
    const std::string& path = m_pDoc->GetPathName();
    // Cuts four characters, a dot and a three-letter extension: line.ldt is proposed as line. A
    // path too short for that falls back to the title.
    const std::string proposal = path.size() > 4 ? path.substr(0, path.size() - 4) : m_pDoc->GetTitle();
    const std::string chosen = AskPicturePath(proposal, FolderPart(path), &m_nBmpFilter);
    if (chosen.empty())
        return;
    WaitCursor wait;
    WritePictureFile(RenderPicture(), chosen);
}

// Returns 0 once the view is positioned, 1 if t is earlier than the first trace, and 2 if t is
// later than the last one or the profile has no trace times.
int CDelvora32ViewL::PositionAtTime(uint64_t t) {
    CLayersProf& L = m_pDoc->m_layers;
    const auto& headers = L.m_profile.m_pTraceHeaders;
    if (L.m_nKind != 1 || headers.empty())
        return 2;
    const auto timeOf = [&](size_t i) {
        // Joins the two 32-bit halves into one number that can be compared. The cast has to come
        // before the shift, as a 32-bit value cannot be shifted by 32.
        return uint64_t(headers[i].ftTime.dwHighDateTime) << 32 | headers[i].ftTime.dwLowDateTime;
    };
    if (timeOf(0) > t)
        return 1;
    // Finds the first trace that is not earlier than t: for times 10, 20 and 30 and t = 15 that is
    // trace 1. This relies on the times not decreasing along the profile.
    size_t i = 0;
    while (i < headers.size() && timeOf(i) < t)
        ++i;
    if (i == headers.size())
        return 2;
    // An open sight moves along to the trace found, at sample 0.
    if (m_pSight)
        m_pSight->SetPosition(int(i), 0);
    PositionAtTrace(int(i));
    return 0;
}

// ---- operations on the layer set ----

void CDelvora32ViewL::OnUpdateStraighten(CCmdUI& ui) { ui.Enable(m_pDoc->m_layers.m_nLastNameId > 1); }

void CDelvora32ViewL::OnStraighten() {
    CLayersProf& L = m_pDoc->m_layers;
    // The order of the tests matters: the row is looked up only after the trace is known to lie
    // within the rows. Boundary 0 is excluded, so the index runs from 1 to nCount - 1.
    if (L.m_nLastNameId < 2 || m_nHotBoundary < 1 || m_nHotTrace < 0 || m_nHotTrace >= L.m_nRows ||
        m_nHotBoundary >= L.m_pRows[size_t(m_nHotTrace)].nCount)
        return;
    std::vector<int> S;
    {
        WaitCursor wait;
        if (!m_pDoc->SaveUndo(kUndoStraighten))
            return;
        // The id is read from the row before StraightenLayer rewrites the layers. S receives what
        // StraightenedProfile needs further down.
        const int id = L.m_pRows[size_t(m_nHotTrace)].b[m_nHotBoundary].nId;
        m_nSamples = L.GetSampleCount();
        L.StraightenLayer(id, &S);
        AfterEdit();
        update();
    }
    // The layers are already straightened here. The question concerns only an additional profile
    // file, and declining it leaves the edit in place.
    if (L.m_nKind != 1 ||
        ShowMessage(LoadString(kStraightenQ), {}, MsgIcon::Question, MsgButtons::OkCancel) != MsgAnswer::Ok)
        return;
    WaitCursor wait;
    // The traces are shifted in a copy, so the profile of the open document keeps its data.
    CF4Profile copy(L.m_profile);
    if (!StraightenedProfile(copy, S))
        return;
    const size_t dot = L.m_strProfilePath.rfind('.');
    // Adds a mark before the extension, so line.gpr2 is saved as line==.gpr2 beside the source
    // instead of over it.
    const std::string target =
        (dot == std::string::npos ? L.m_strProfilePath : L.m_strProfilePath.substr(0, dot)) + "==.gpr2";
    MessageFileScope scope(target);
    if (copy.SaveFile(target))
        ShowMessage(LoadString(kStraightenedSaved) + target, {}, MsgIcon::Information);
}

void CDelvora32ViewL::OnThin() {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_nKind != 1 || L.GetTraceCount() < 1)
        return;
    WaitCursor wait;
    if (!m_pDoc->SaveUndo(0))
        return;
    // The result is the new number of traces; below 1 there is nothing to bring up to date.
    const int H = L.ThinTraces();
    if (H < 1)
        return;
    // The number of traces has changed, so the counts, extent and depth range are taken again. The
    // visible section is reset to the whole profile, as the old one could reach past the new end,
    // and only then is the image sized.
    m_pDoc->RefreshCounts();
    m_nTraces = H;
    GetProfileExtent();
    L.UpdateDepthRange();
    m_nVisibleFirst = 0;
    m_nVisibleCount = m_nVisibleEnd = H;
    SetImageSize();
    m_pDoc->SetModifiedFlag(true);
    m_pDoc->UpdateAllViews();
}

void CDelvora32ViewL::OnSplit() {
    CLayersProf& L = m_pDoc->m_layers;
    if (!m_pDoc->SaveUndo(ids::kUndoLayerProps))
        return;
    // The layers are refreshed only when SplitLayer returns nonzero.
    if (L.SplitLayer(m_nHotBoundary, m_nHotTrace) != 0)
        AfterEdit();
}

void CDelvora32ViewL::OnCopyLayers() {
    FileAsk ask;
    ask.filter = "Delvora32 layer Files (*.ldt)|*.ldt|All Files (*.*)|*.*||";
    ask.defExt = "ldt";
    ask.folder = FolderPart(m_pDoc->GetPathName());
    ask.proposal = FileNamePart(m_pDoc->GetPathName());
    std::string chosen = AskFilePath(ask);
    if (chosen.empty())
        return;
    // Only the file name is searched for a dot, so one in a folder name does not count: /a.b/line
    // becomes /a.b/line.ldt.
    if (FileNamePart(chosen).find('.') == std::string::npos)
        chosen += ".ldt";
    WaitCursor wait;
    // The file is read into a separate object first. The present layers are removed only once that
    // has succeeded, so a file that cannot be read leaves the document as it was.
    CLayersProf source(true);
    {
        MessageFileScope scope(chosen);
        if (!source.ReadLdt(chosen))
            return;
    }
    m_pDoc->OnCmdMsg(lcmd::kRemoveAll);
    m_pDoc->m_layers.CopyLayersFrom(source);
    SetImageSize();
    AfterEdit();
}

// ---- road auto-layering ----

namespace {

// "Автопрокладка слоев": edges, top, bottom, criterion, a layer list and tabs.
// Nothing reads its fields; OK and Escape hide it while the mode stays on.
QDialog* MakeRoadAutolayerDialog(QWidget* owner, int lastNameId) {
    auto* d = new QDialog(owner);
    d->setObjectName("CRoadAutolayerDlg");
    d->setWindowTitle(LoadQString(32974));
    auto* grid = new QGridLayout(d);
    const unsigned labels[] = {66904, 66905, 66906, 66907};
    const int values[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(LoadQString(labels[i]), d), i, 0);
        auto* spin = new QSpinBox(d);
        spin->setRange(0, 100000);
        spin->setValue(values[i]);
        grid->addWidget(spin, i, 1);
    }
    // Radio buttons with the same parent exclude each other in Qt, so these two need no button
    // group.
    auto* minimum = new QRadioButton(LoadQString(66908), d);
    auto* maximum = new QRadioButton(LoadQString(66909), d);
    maximum->setChecked(true); // the criterion starts above 0
    grid->addWidget(minimum, 4, 0);
    grid->addWidget(maximum, 4, 1);
    auto* list = new QComboBox(d);
    // Lists the numbers from 2 to one past the last name id: 3 gives 2, 3 and 4. For 0 or 1 the
    // list still holds 2, so it is never empty.
    for (int n = 2; n <= std::max(lastNameId, 1) + 1; ++n)
        list->addItem(QString::number(n));
    grid->addWidget(list, 5, 0, 1, 2);
    auto* tabs = new QTabWidget(d);
    tabs->addTab(new QWidget(tabs), QStringLiteral("1"));
    grid->addWidget(tabs, 6, 0, 1, 2);
    grid->addWidget(new QPushButton(LoadQString(66910), d), 7, 0);
    auto* ok = new QPushButton(QStringLiteral("OK"), d);
    grid->addWidget(ok, 7, 1);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::hide);
    return d;
}

} // namespace

void CDelvora32ViewL::OnRoadAutolayer() {
    CLayersProf& L = m_pDoc->m_layers;
    // A second call ends the mode, deletes the dialog and resets the tracking fields to -1. The
    // test below expects the pointer to be null after the delete, as a QPointer is.
    if (m_bRoadMode) {
        m_bRoadMode = false;
        delete m_pRoadDlg.data();
        L.m_nTrackEnd = -1;
        L.m_nTrackId = -1;
        update();
        return;
    }
    m_bRoadMode = true;
    // The layer list is filled when the dialog is built, from the last name id at that moment.
    if (!m_pRoadDlg)
        m_pRoadDlg = MakeRoadAutolayerDialog(this, L.m_nLastNameId);
    m_pRoadDlg->show();
    m_bMarker = true;
    m_pDoc->SaveUndo(ids::kUndoAutoPick);
    update();
}

} // namespace dlv
