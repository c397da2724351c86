// The block view's tool commands: the profile view's colour-levels, gain and
// sight windows over the block, the block properties, the envelope and the
// mean spectrum, the picture file, printing and its preview.
#include "Delvora32View3d.h"

#include "BandFilter.h"
#include "FileTime.h"
#include "FileUtil.h"
#include "GainShare.h"
#include "HeaderDlg.h"
#include "ParallelTeam.h"
#include "Paths.h"
#include "PictureFile.h"
#include "ProfileGain.h"
#include "ProgressSink.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "SpektrDlg.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "VisirkaDlg.h"
#include "WaitCursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>

namespace dlv {
namespace {

constexpr unsigned kUndoGain = 51907, kUndoPalette = 51908, kUndoEnvelope = 51913, kUndoLevels = 51921,
                   kUndoProperties = 51942;
constexpr unsigned kStrBlockInfo = 51776, kStrEnvelope = 67601, kStrSpectrum = 67602;

// A menu text without its shortcut, for the progress bar.
std::string CommandLabel(unsigned id) {
    const std::string s = LoadString(id);
    // Without a tab, find gives npos and substr returns the whole text; "Envelope\tCtrl+E" would
    // give "Envelope".
    return s.substr(0, s.find('\t'));
}

// The block view as the sight panel's owner: the panel shows the trace at the
// crossing of the two sections, on the horizontal slice.
class CBlockSightOwner : public ISightOwner {
public:
    explicit CBlockSightOwner(CDelvora32View3d* v) : m_v(v) {}
    QWidget* SightParent() override { return m_v; }
    // The panel's position is ignored and the view just repaints: the sections are moved from the
    // view, which reports them through TellSight.
    void SetSightCross(int, int) override { m_v->viewport()->update(); }
    // The style is kept in the view, so a panel opened later finds the one chosen before.
    int SightStyle() const override { return m_v->m_nSightStyle; }
    void SetSightStyle(int style) override { m_v->m_nSightStyle = style; }
    bool SightTruePositions() const override { return false; }
    bool SightRebarSearch() const override { return false; }
    // Clears the flag when the panel closes by itself, so that the next OnSight opens a panel
    // instead of trying to close one.
    void SightPanelClosed(CVisirkaDlg*) override { m_v->m_bSightOpen = false; }
    void SightTracesEdited(unsigned, int) override {}
    void SightRepaint() override { m_v->viewport()->update(); }
    void SightCentreTrace(int) override {}
    double SightStartMm(const CF4Profile&) const override { return 0; }

private:
    CDelvora32View3d* m_v;
};

} // namespace

// Optional source of the printer: when set, OnFilePrint calls it in place of the print dialog, and
// a null result means that nothing is printed.
std::function<QPrinter*(QWidget*)> CDelvora32View3d::s_printer;

// ---------------------------------------------------------------- colour levels

void CDelvora32View3d::OnColorLevels() {
    // The command is a toggle. Both flags drop before close(), so a palette applied while the
    // window is closing would save no undo step and leave the shift percent alone.
    if (m_bColorDlgOpen && m_pColorDlg) {
        m_bColorDlgOpen = false;
        m_bUndoPending = false;
        m_pColorDlg->close();
        return;
    }
    if (SourceMode())
        return;
    auto* dlg = new CColorLevelsDlg(this, this);
    dlg->setObjectName(QStringLiteral("CColorLevelsDlg"));
    dlg->m_nOwnerKind = 3;
    dlg->TakeProfile(m_pDoc->m_volume);
    // Set after TakeProfile, so the window starts with a dead zone of zero whatever the block's
    // header holds.
    dlg->m_nDeadZone = 0;
    dlg->Create();
    m_pColorDlg = dlg;
    m_bColorDlgOpen = true;
    // Arms one undo step for the whole time the window is open; if nothing is changed, none is
    // saved.
    m_bUndoPending = true;
}

bool CDelvora32View3d::ApplyLevels(int white, int black, int deadZone) {
    if (SourceMode())
        return false;
    // The first change saves the block before the header is touched, and later ones find the flag
    // cleared. Twenty moves of a control thus undo in one step, labelled by whichever of
    // ApplyLevels and ApplyPalette came first.
    if (m_bUndoPending) {
        m_pDoc->SaveUndo(kUndoLevels);
        m_bUndoPending = false;
    }
    F4ProfileHeader& h = m_pDoc->m_volume.m_header;
    // Just the header fields change here; rebuilding the slices and marking the document modified
    // happen in ApplyPalette.
    h.nBlackPercent = black;
    h.nWhitePercent = white;
    h.nDeadZone = deadZone;
    return false;
}

bool CDelvora32View3d::ApplyPalette(const PaletteHolder& holder, int brightness) {
    if (SourceMode())
        return false;
    if (m_bUndoPending) {
        m_pDoc->SaveUndo(kUndoPalette);
        m_bUndoPending = false;
    }
    CF4Volume& v = m_pDoc->m_volume;
    v.m_strColorTable = holder.colorTable;
    v.m_header.nBlackPercent = holder.black;
    v.m_header.nWhitePercent = holder.white;
    // The sizes are those of the block's tables, so the holder's arrays must be at least as large.
    std::memcpy(v.m_palette16, holder.palette16, sizeof v.m_palette16);
    std::memcpy(v.m_palette, holder.palette, sizeof v.m_palette);
    // The brightness counts only while the levels window is open; otherwise the block keeps its
    // own shift percent.
    if (m_bColorDlgOpen && m_pColorDlg)
        v.m_header.nShiftPercent = brightness;
    m_pDoc->SetModifiedFlag(true);
    RebuildSlices();
    viewport()->update();
    return true;
}

void CDelvora32View3d::LevelsClosed() { m_bColorDlgOpen = false; }

// ---------------------------------------------------------------- gain

std::string CDelvora32View3d::GainCurvePath() const {
    const std::string& path = m_pDoc->GetPathName();
    const auto dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder and is not an extension: "/data.v2/block"
    // gives "/data.v2/block.ac", while "/data/block.prd" gives "/data/block.ac". A block without a
    // path uses its title in the user's data folder.
    const std::string base = dot == std::string::npos || path.find('/', dot) != std::string::npos
                                 ? (path.empty() ? UserDataDir() + "/" + m_pDoc->GetTitle() : path)
                                 : path.substr(0, dot);
    return base + ".ac";
}

void CDelvora32View3d::OnGainProfileWindow() {
    CF4Volume& v = m_pDoc->m_volume;
    // The callback is held by the window and could run after this view is destroyed; QPointer then
    // reads as null and the callback returns.
    QPointer<CDelvora32View3d> self(this);
    // Each change of the window's curve is the block's gain at once.
    const bool open = ToggleGainProfileWindow(v, GainCurvePath(), [self] {
        if (!self)
            return;
        self->Doc()->m_volume.UpdateRange();
        self->Doc()->SetModifiedFlag(true);
        self->OnUpdate();
    });
    if (!open) {
        v.UpdateRange();
        OnUpdate();
    }
}

void CDelvora32View3d::OnGain() {
    // Type 1 edits the gain as a curve in its own window; other types use the dialog below, which
    // works on a saved undo step and applies on request.
    if (m_nKrazType == 1) {
        if (!SourceMode())
            OnGainProfileWindow();
        return;
    }
    if (m_bGainDlgOpen && m_pGainDlg) {
        m_bGainDlgOpen = false;
        m_pGainDlg->close();
        return;
    }
    if (SourceMode())
        return;
    CF4Volume& v = m_pDoc->m_volume;
    // The dialog handles at most kMaxSamples samples, so a longer trace is previewed by its first
    // part.
    const int T = v.T(), N = std::min(v.N(), CKrazDlg::kMaxSamples);
    if (T < 1 || N < 1)
        return;
    auto* dlg = new CKrazDlg(this, this);
    dlg->setWindowFlag(Qt::Tool);
    dlg->m_nOwnerKind = 3;
    FillGainDialog(*dlg, v, N);
    dlg->m_nMaxHorWindow = T;
    dlg->m_previewImage = m_bmpXZ;
    dlg->m_nPreviewWidth = m_nWidthPx;
    dlg->m_nPreviewHeight = m_nHeightPx;
    dlg->m_dKZat = GetProfileInt("SectView", "KZat", 1);
    // The mean trace of the slice the X-Z section shows.
    dlg->m_pPreviewTrace.assign(size_t(N), 0.0f);
    // A slice read may fill the whole stride, which can exceed N, so the buffer covers the larger
    // of the two.
    std::vector<float> trace(size_t(std::max(v.m_nStride, N)));
    // Each trace is divided by T as it is added, so the sum is already the mean; a trace that
    // cannot be read counts as zeros.
    for (int t = 0; t < T; ++t)
        if (v.ReadSliceTrace(m_nSliceY, trace.data(), t))
            for (int k = 0; k < N; ++k)
                dlg->m_pPreviewTrace[size_t(k)] += trace[size_t(k)] / float(T);
    m_pGainDlg = dlg;
    // Set before Create(), since ApplyKZat ignores the dialog while this flag is false.
    m_bGainDlgOpen = true;
    m_bUndoPending = true;
    dlg->Create(QRect(mapToGlobal(QPoint(0, 0)), size()));
    dlg->show();
}

void CDelvora32View3d::ApplyKZat(CKrazDlg& dlg) {
    if (!m_bGainDlgOpen || SourceMode())
        return;
    WaitCursor wait;
    // One undo step covers all the applications made from one opening of the dialog, and it must
    // be saved before the gain is changed.
    if (m_bUndoPending) {
        m_pDoc->SaveUndo(kUndoGain);
        m_bUndoPending = false;
    }
    // Stored as a whole number, so 2.5 comes back as 2 when OnGain next opens the dialog.
    WriteProfileInt("SectView", "KZat", int(dlg.m_dKZat));
    CF4Volume& v = m_pDoc->m_volume;
    ApplyGainDialog(v, dlg);
    v.UpdateRange();
    m_pDoc->SetModifiedFlag(true);
    m_pDoc->UpdateAllViews();
}

void CDelvora32View3d::GainDialogClosed(CKrazDlg&) { m_bGainDlgOpen = false; }

// ---------------------------------------------------------------- sight

void CDelvora32View3d::OnSight() {
    if (m_bSightOpen && m_pSightDlg) {
        m_pSightDlg->reject();
        m_bSightOpen = false;
        return;
    }
    if (SourceMode())
        return;
    // Created once and reused by later panels.
    if (!m_pSightOwner)
        m_pSightOwner = std::make_shared<CBlockSightOwner>(this);
    CF4Volume& v = m_pDoc->m_volume;
    // The panel reads the block's current slice as its profile. Its editing
    // commands need a profile document and stay off: they would cut one
    // slice out of the block's shape.
    v.SelectSlice(m_nSliceY);
    CVisirkaDlg* panel = CVisirkaDlg::For(m_pSightOwner.get(), nullptr, &v, nullptr,
                                          QString::fromStdString(m_pDoc->GetTitle()), m_nSliceX, m_nSliceZ);
    panel->setObjectName(QStringLiteral("CVisirkaDlg"));
    panel->m_nSlices = v.S();
    // The panel that Show returns is the one to keep, and it may be null; the flag is therefore
    // set after the check.
    panel = CVisirkaDlg::Show(panel);
    if (!panel)
        return;
    m_pSightDlg = panel;
    m_bSightOpen = true;
    // Needs m_pSightDlg and m_bSightOpen to be set already, or it returns without telling the
    // panel its position.
    TellSight();
}

void CDelvora32View3d::UpdateSight(CCmdUI& ui) {
    ui.Enable(!SourceMode());
    ui.SetCheck(m_bSightOpen && m_pSightDlg);
}

void CDelvora32View3d::TellSight() {
    if (!m_bSightOpen || !m_pSightDlg || SourceMode())
        return;
    // The slice is selected first, because the panel reads its trace from the block's current
    // slice; the other order would show the new position with the old slice's data.
    m_pDoc->m_volume.SelectSlice(m_nSliceY);
    m_pSightDlg->SetPositionAndSlice(m_nSliceY, m_nSliceX, m_nSliceZ);
}

// ---------------------------------------------------------------- properties

void CDelvora32View3d::OnProperties() {
    CF4Volume& v = m_pDoc->m_volume;
    const std::string& path = m_pDoc->GetPathName();
    CHeaderDlg dlg(210, this);
    dlg.setObjectName(QStringLiteral("CHeaderDlg"));
    FillHeaderDialog(dlg, v, path);
    dlg.m_nStepY = v.SliceStep();
    const F4ProfileHeader& h = v.m_header;
    const FileTime created = Join(h.ftCreated), modified = Join(h.ftModified);
    const std::string madeText = CF4Profile::FormatFileTime(&created);
    // A zero high half is taken as no modification time and gives an empty text.
    const std::string modifiedText = h.ftModified.dwHighDateTime ? CF4Profile::FormatFileTime(&modified) : "";
    dlg.m_strInfo = QString::fromStdString(StrFormat(LoadString(kStrBlockInfo).c_str(), path.c_str(), v.S(), v.T(),
                                                     v.N(), madeText.c_str(), modifiedText.c_str()));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Saved after the dialog is accepted and before any field is written, so a cancelled dialog
    // leaves no undo step.
    if (!SourceMode())
        m_pDoc->SaveUndo(kUndoProperties);
    // The slice fields share the start coordinate's bytes, which the dialog
    // hands back unchanged; the slice step goes in after them.
    TakeHeaderDialog(dlg, v);
    // A step of 0 or less is stored as 1.
    v.SetSliceStep(std::max(dlg.m_nStepY, 1));
    m_pDoc->SetModifiedFlag(true);
    m_pDoc->UpdateAllViews();
}

// ---------------------------------------------------------------- processing

void CDelvora32View3d::OnEnvelope() {
    if (SourceMode())
        return;
    WaitCursor wait;
    CF4Volume& v = m_pDoc->m_volume;
    const int S = v.S(), T = v.T();
    m_nTraces = T;
    // A block kept in its temporary file goes through one trace cache.
    const int threads = v.Block() ? TeamThreads() : 1;
    // Thread 0 alone moves the bar, so the range is one thread's share: 10 slices of 100 traces on
    // 4 threads give 250.
    ProgressScope bar(CommandLabel(kStrEnvelope), 0, S * T / std::max(threads, 1));
    // The envelope replaces the samples in place, so without a saved undo the command stops before
    // the first trace.
    if (!m_pDoc->SaveUndo(kUndoEnvelope))
        return;
    TeamFor(
        S,
        [&](int s) {
            // The work is split by slice, so two threads do not meet on the same trace.
            for (int t = 0; t < T; ++t) {
                v.EnvelopeTrace(s, t);
                if (omp_get_thread_num() == 0)
                    bar.Step(t + s * T);
            }
        },
        threads);
    v.UpdateRange();
    RebuildSlices();
    viewport()->update();
    // Fills the bar, because thread 0's last step need not land on the end of the range.
    bar.Step(S * T / std::max(threads, 1));
}

void CDelvora32View3d::OnSpectrum() {
    if (SourceMode())
        return;
    WaitCursor wait;
    CF4Volume& v = m_pDoc->m_volume;
    const int S = v.S(), T = v.T(), N = v.N(), L = v.m_nStride;
    // L must be at least N, since N samples are written into a buffer sized from L.
    if (S < 1 || T < 1 || N < 1 || L < N)
        return;
    std::vector<std::complex<double>> z;
    std::vector<double> acc;
    try {
        // Twice the stride: the samples fill the start, and the zeros behind them give the
        // transform a finer frequency grid.
        z.resize(size_t(2 * L));
        acc.assign(size_t(L), 0.0);
    } catch (const std::bad_alloc&) {
        return;
    }
    {
        ProgressScope bar(CommandLabel(kStrSpectrum), 0, S * T);
        for (int s = 0; s < S; ++s)
            for (int t = 0; t < T; ++t) {
                bar.Step(s * T + t);
                // The transform works in place, so the buffer still holds the previous trace's
                // spectrum; left there, it would stand in the padding.
                std::fill(z.begin(), z.end(), std::complex<double>());
                double mean = 0;
                for (int k = 0; k < N; ++k) {
                    z[size_t(k)] = v.GetDisplayValue(s, t, k);
                    mean += z[size_t(k)].real();
                }
                // The mean is removed from the N samples and not from the padding; otherwise a
                // constant offset would swamp the lowest frequencies.
                mean /= N;
                for (int k = 0; k < N; ++k)
                    z[size_t(k)] -= mean;
                v.FFTComplex(2 * L, false, z.data());
                // The input is real, so the upper half of the 2L bins mirrors the lower and the
                // first L are enough. Powers are summed, so traces of opposite phase do not
                // cancel.
                for (int k = 0; k < L; ++k)
                    acc[size_t(k)] += std::norm(z[size_t(k)]);
            }
    }
    band::Spectrum sp;
    // Starting with a double keeps the product from overflowing an int. For 100 traces, 10 slices
    // and a stride of 512 it is 1,024,000; the root below then gives a root-mean-square amplitude.
    const double count = double(T) * S * L * 2;
    for (double& a : acc)
        a = std::sqrt(a / count);
    sp.amp = std::move(acc);
    sp.firstTrace = 0;
    sp.lastTrace = T - 1;
    sp.firstSample = 0;
    sp.lastSample = N - 1;
    // A range of zero or less becomes 1, which keeps the division below valid. With a range of
    // 100, 512 samples give a step of 0.005 and 256 samples give 0.01.
    const int R = v.m_header.nTimeRange > 0 ? v.m_header.nTimeRange : 1;
    sp.freqStep = (N <= 256 ? 1.0 : 0.5) / R;
    // No profile document: the window shows the spectrum; its filters have
    // no profile of the block to act on.
    if (CSpektrDlg* dlg = CSpektrDlg::Open(this, sp, false, nullptr, QString::fromStdString(m_pDoc->GetTitle())))
        dlg->setObjectName(QStringLiteral("CSpektrDlg"));
}

// ---------------------------------------------------------------- picture and printing

QImage CDelvora32View3d::RenderPicture() {
    UpdateDeviceMetrics();
    // Must run before the size is read, so that m_scrollW and m_scrollH fit the current metrics.
    LayoutPanels();
    int w = std::max(m_scrollW, 1), h = std::max(m_scrollH, 1);
    double scale = 1;
    // A picture that is too wide shrinks in both directions: at twice kMaxPictureWidth the scale
    // is 0.5, and a height of 3000 becomes 1500.
    if (w > kMaxPictureWidth) {
        scale = double(kMaxPictureWidth) / w;
        w = kMaxPictureWidth;
        h = std::max(1, int(h * scale));
    }
    QImage pic(w, h, QImage::Format_RGB888);
    if (pic.isNull())
        return pic;
    // A new QImage has undefined pixels, so it is filled first; in source mode this plain
    // background is the whole result.
    pic.fill(palette().color(QPalette::Window));
    if (SourceMode())
        return pic;
    // Render3D draws for the picture while these are set; they must be reset before the screen is
    // painted again.
    m_bOutput = true;
    m_dOutputScale = scale;
    {
        // The inner scope ends the painter before the image is handed on.
        QPainter p(&pic);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        GuardCommand([&] { Render3D(p); });
    }
    m_bOutput = false;
    m_dOutputScale = 1;
    // The screen's text boxes were replaced by the picture's.
    viewport()->update();
    return pic;
}

void CDelvora32View3d::OnSavePicture() {
    const std::string& path = m_pDoc->GetPathName();
    const std::string name = FileNamePart(path);
    // The search starts at 1, so a leading dot does not count as an extension. The first later dot
    // ends the name: "/d/line.a.prd" proposes "/d/line", where GainCurvePath would cut at the last
    // dot.
    const auto dot = name.find('.', 1);
    const std::string proposal =
        dot == std::string::npos ? m_pDoc->GetTitle() : path.substr(0, path.size() - (name.size() - dot));
    const std::string chosen = AskPicturePath(proposal, FolderPart(path), &m_nFilterIndex);
    if (chosen.empty())
        return;
    WaitCursor wait;
    WritePictureFile(RenderPicture(), chosen);
}

bool CDelvora32View3d::PrintPage(QPrinter& printer) {
    if (SourceMode())
        return false;
    // Covers the rendering alone, so that later screen painting does not see it.
    m_bPrinting = true;
    const QImage pic = RenderPicture();
    m_bPrinting = false;
    if (pic.isNull())
        return false;
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // The page at its size on paper (0.1 mm units), made smaller to fit.
    const QRect page = p.viewport();
    // An inch is 254 tenths of a millimetre: at 600 dots per inch, 1000 units (100 mm) take about
    // 2362 dots.
    const double dots = printer.resolution() / 254.0;
    const QSizeF paper(std::fabs(UnscaleXf(float(pic.width()), false)) * dots,
                       std::fabs(UnscaleYf(float(pic.height()), false)) * dots);
    // The picture is reduced in proportion when either side exceeds the page, but it is not
    // enlarged to fill it.
    QSizeF size = paper;
    if (size.width() > page.width() || size.height() > page.height())
        size.scale(page.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF(page.topLeft()), size), pic);
    return true;
}

void CDelvora32View3d::OnFilePrint() {
    QPrinter* printer = s_printer ? s_printer(this) : nullptr;
    // Owns the dialog's printer until PrintPage is done; a printer from s_printer stays with
    // whoever supplied it.
    std::unique_ptr<QPrinter> own;
    if (!s_printer) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        own->setDocName(QString::fromStdString(m_pDoc->GetTitle()));
        own->setPageOrientation(QPageLayout::Landscape);
        QPrintDialog dlg(own.get(), this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        printer = own.get();
    }
    if (printer)
        PrintPage(*printer);
}

void CDelvora32View3d::OnFilePrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(m_pDoc->GetTitle()));
    printer.setPageOrientation(QPageLayout::Landscape);
    m_bPreview = true;
    QPrintPreviewDialog dlg(&printer, this);
    dlg.setObjectName(QStringLiteral("preview"));
    // The preview may ask for its pages more than once, for example after a change of page setup,
    // and each request renders the block anew. The printer is a local, which works because exec()
    // blocks until the preview is closed.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* pr) { PrintPage(*pr); });
    dlg.exec();
    m_bPreview = false;
}

} // namespace dlv
