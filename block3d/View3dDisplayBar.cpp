// The block view and the main frame's display bar: while the block's window
// is the active one, the bar's gain, brightness and contrast go into the
// block at once, and every paint shows the block's values in the bar.
#include "Delvora32View3d.h"

#include "DisplayBar.h"
#include "SeException.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

namespace dlv {
namespace {

// An up-down and its edit at v: the edit shows it even when the up-down stood
// there already, unless the user is typing into it ("-" on its way to "-20").
void SetSpin(QSpinBox* spin, QLineEdit* edit, int v) {
    spin->setValue(v);
    // The text comes from spin->value(), which QSpinBox has already clamped, so a v beyond the
    // spin's range appears as its bound. A changed text emits textChanged, so callers here hold
    // m_bLoadingBar around the call.
    if (!edit->hasFocus())
        edit->setText(QString::number(spin->value()));
}

} // namespace

// Gate shared by the bar's signal handlers and ShowOnDisplayBar: several block views may be
// connected to one bar, and the gate lets the active one exchange values with it.
bool CDelvora32View3d::IsActiveView() const { return CDisplayBar::IsActiveView(this); }

void CDelvora32View3d::ConnectDisplayBar(CDisplayBar* bar, QMdiArea* area) {
    if (!bar)
        return;
    // Wraps a handler so that it runs for user edits alone: m_bLoadingBar filters out the text
    // changes this view makes itself, which would otherwise write the shown values back into the
    // header.
    const auto follow = [this](void (CDelvora32View3d::*handler)()) {
        return [this, handler] {
            if (!m_bLoadingBar && IsActiveView())
                GuardCommand([&] { (this->*handler)(); });
        };
    };
    connect(bar->m_editGain, &QLineEdit::textChanged, this, follow(&CDelvora32View3d::OnGainEdit));
    // The names cross over: the contrast edit carries the shift percent, which OnBrightnessEdit
    // stores, and the brightness edit carries the inverted black percent, which OnContrastEdit
    // stores. Swapping the two connections would send each value to the wrong header field.
    connect(bar->m_editContrast, &QLineEdit::textChanged, this, follow(&CDelvora32View3d::OnBrightnessEdit));
    connect(bar->m_editBrightness, &QLineEdit::textChanged, this, follow(&CDelvora32View3d::OnContrastEdit));
    if (area)
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
            if (w && w->widget() == this)
                GuardCommand([&] { ShowOnDisplayBar(); });
        });
}

void CDelvora32View3d::ShowOnDisplayBar() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar || !IsActiveView())
        return;
    const F4ProfileHeader& h = m_pDoc->m_volume.m_header;
    m_bLoadingBar = true;
    // The fraction is dropped for display: a header factor of 2.7 shows as 2, while the header
    // keeps 2.7 until a gain is applied.
    bar->m_nGain = int(h.fGain);
    SetSpin(bar->m_spinGain, bar->m_editGain, bar->m_nGain);
    CDisplayBar::ShowOnSlider(bar->m_sliderGain, bar->m_nGain);
    bar->m_nBrightness = h.nBlackPercent;
    bar->m_nBrightnessCopy = h.nWhitePercent;
    bar->m_nContrast = h.nShiftPercent;
    SetSpin(bar->m_spinContrast, bar->m_editContrast, h.nShiftPercent);
    CDisplayBar::ShowOnSlider(bar->m_sliderContrast, h.nShiftPercent);
    // The control runs opposite to the stored percent: a black percent of 300 is shown at 700.
    SetSpin(bar->m_spinBrightness, bar->m_editBrightness, 1000 - h.nBlackPercent);
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, 1000 - h.nBlackPercent);
    // ApplyGainValue and OnAutoGain take the autogain state from this field, so it must follow the
    // active block's header.
    bar->m_bAlign = (h.dwFlags & F4F_AUTOGAIN) != 0;
    m_bLoadingBar = false;
}

void CDelvora32View3d::OnGainEdit() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // Has to precede ApplyGainValue, which works from the bar's m_nGain and not from the edit's
    // text.
    bar->TakeGainEdit();
    ApplyGainValue();
}

void CDelvora32View3d::ApplyGainValue() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    CF4Volume& v = m_pDoc->m_volume;
    // With autogain on, just the flag is set and the block's gain and fGain stay as they are; with
    // it off, the bar's number becomes the linear gain.
    if (bar->m_bAlign) {
        v.m_header.dwFlags |= F4F_AUTOGAIN;
    } else {
        v.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
        v.SetGain(float(bar->m_nGain), 0);
        v.m_header.fGain = float(bar->m_nGain);
    }
    // Runs after the flag is settled, because the selected source copies its autogain bit from the
    // block's header.
    GainToSelectedSource(bar->m_nGain, true);
    v.UpdateRange();
    RebuildSlices();
    viewport()->update();
}

// Passes the gain on to the source profile selected in source mode; without a valid selection it
// does nothing, so callers need not check the mode.
void CDelvora32View3d::GainToSelectedSource(int gain, bool withFlag) {
    auto& sources = m_pDoc->m_sources;
    if (!SourceMode() || m_nSelProfile < 0 || m_nSelProfile >= int(sources.size()))
        return;
    CF4Profile& p = *sources[size_t(m_nSelProfile)];
    // Replaces the autogain bit alone and keeps the profile's other flags.
    if (withFlag)
        p.m_header.dwFlags = (p.m_header.dwFlags & ~uint32_t(F4F_AUTOGAIN)) |
                             (m_pDoc->m_volume.m_header.dwFlags & uint32_t(F4F_AUTOGAIN));
    // A gain of 0 or -20 from the bar reaches the source as 1.
    p.SetGain(0, float(std::max(gain, 1)));
    p.UpdateRange();
    BuildProfileImage();
}

void CDelvora32View3d::OnBrightnessEdit() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->TakeBrightnessEdit();
    ApplyBrightness();
}

void CDelvora32View3d::ApplyBrightness() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // The shift is a display setting: it changes the header and the images built from it, and the
    // samples stay untouched.
    m_pDoc->m_volume.m_header.nShiftPercent = bar->m_nContrast;
    RebuildSlices();
    BuildProfileImage();
    viewport()->update();
}

void CDelvora32View3d::OnContrastEdit() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    const int p = CDisplayBar::SpinPos(bar->m_spinBrightness, bar->m_editBrightness);
    // Turns the position back into a percent: with a slider maximum of 1000, position 700 gives
    // 300. Both fields get the same number, so ApplyContrast sets the white and black percents
    // equal.
    bar->m_nBrightness = bar->m_nBrightnessCopy = bar->m_sliderBrightness->maximum() - p;
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, p);
    ApplyContrast();
}

void CDelvora32View3d::ApplyContrast() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    F4ProfileHeader& h = m_pDoc->m_volume.m_header;
    h.nWhitePercent = bar->m_nBrightness;
    h.nBlackPercent = bar->m_nBrightnessCopy;
    RebuildSlices();
    BuildProfileImage();
    viewport()->update();
}

void CDelvora32View3d::OnNormalBrightness() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    m_bLoadingBar = true;
    bar->m_nContrast = 0;
    SetSpin(bar->m_spinContrast, bar->m_editContrast, 0);
    CDisplayBar::ShowOnSlider(bar->m_sliderContrast, 0);
    m_bLoadingBar = false;
    // Written directly, because m_bLoadingBar kept the edit's handler from doing it.
    m_pDoc->m_volume.m_header.nShiftPercent = 0;
    RebuildSlices();
    viewport()->update();
}

void CDelvora32View3d::OnStandardContrast() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    m_bLoadingBar = true;
    SetSpin(bar->m_spinBrightness, bar->m_editBrightness, 700);
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, 700);
    bar->m_nBrightness = bar->m_nBrightnessCopy = 300;
    m_bLoadingBar = false;
    F4ProfileHeader& h = m_pDoc->m_volume.m_header;
    h.nWhitePercent = h.nBlackPercent = 300;
    RebuildSlices();
    viewport()->update();
}

void CDelvora32View3d::OnAutoGain() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    m_bLoadingBar = true;
    // Switching in either direction resets the gain to 1, so a factor entered earlier does not
    // come back when autogain is turned off.
    bar->m_nGain = 1;
    SetSpin(bar->m_spinGain, bar->m_editGain, 1);
    CDisplayBar::ShowOnSlider(bar->m_sliderGain, 1);
    m_bLoadingBar = false;
    bar->m_bAlign = !bar->m_bAlign;
    CF4Volume& v = m_pDoc->m_volume;
    if (bar->m_bAlign)
        v.m_header.dwFlags |= F4F_AUTOGAIN;
    else
        v.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    // The linear part is 1 either way; the bar shows the header's factor on the next paint.
    v.SetGain(1.0f, 0);
    v.m_header.fGain = 1.0f;
    v.UpdateRange();
    // With false the selected source takes the gain of 1 but keeps its own autogain flag.
    GainToSelectedSource(bar->m_nGain, false);
    RebuildSlices();
    viewport()->update();
}

void CDelvora32View3d::UpdateAutoGain(CCmdUI& ui) {
    ui.Enable(!SourceMode());
    // The check mark follows the block's header, not the bar's copy, which may hold another view's
    // state.
    ui.SetCheck((m_pDoc->m_volume.m_header.dwFlags & F4F_AUTOGAIN) != 0);
}

} // namespace dlv
