// The profile view and the main frame's display bar: activating a view loads
// its profile's gain, brightness and contrast into the bar, and every change of
// the bar goes into the active view's profile at once.
#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "DisplayBar.h"
#include "F4Profile.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace dlv {

CDisplayBar* CDisplayBar::Of(const QWidget* w) {
    if (!w)
        return nullptr;
    // The bar is found by object name in the main window that holds w. The result is null when w
    // is null or sits outside a QMainWindow, or when the toolbar is missing or of another type, so
    // callers have to check it.
    auto* main = qobject_cast<QMainWindow*>(w->window());
    if (!main)
        return nullptr;
    return dynamic_cast<CDisplayBar*>(main->findChild<QToolBar*>(QStringLiteral("toolBar305")));
}

const CDelvora32View::Table& CDelvora32View::DisplayBarCommands() {
    static const Table table = {
        {kCmdNormalBrightness, &CDelvora32View::OnNormalBrightness},
        {kCmdStandardContrast, &CDelvora32View::OnStandardContrast},
        {kCmdGainAlignment, &CDelvora32View::OnGainAlignment, &CDelvora32View::OnUpdateOtherCommand},
    };
    return table;
}

int CDisplayBar::SpinPos(QSpinBox* spin, QLineEdit* edit) {
    // Empty or unfinished text falls back to the spin's own value; a number outside the range
    // gives the nearest end.
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return std::clamp(ok ? v : spin->value(), spin->minimum(), spin->maximum());
}

void CDisplayBar::ShowOnSlider(QSlider* s, int v) {
    const QSignalBlocker b(s);
    s->setValue(v);
}

void CDisplayBar::TakeGainEdit() {
    m_nGain = SpinPos(m_spinGain, m_editGain);
    ShowOnSlider(m_sliderGain, m_nGain);
}

void CDisplayBar::TakeBrightnessEdit() {
    m_nContrast = SpinPos(m_spinContrast, m_editContrast);
    ShowOnSlider(m_sliderContrast, m_nContrast);
}

bool CDelvora32View::IsActiveView() const { return CDisplayBar::IsActiveView(this); }

bool CDisplayBar::IsActiveView(const QWidget* w) {
    auto* f = w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
    if (!f || !f->mdiArea())
        return false;
    // activeSubWindow() is null while the application is inactive; currentSubWindow() still names
    // the subwindow then, so its view goes on counting as active.
    QMdiSubWindow* active = f->mdiArea()->activeSubWindow();
    return (active ? active : f->mdiArea()->currentSubWindow()) == f;
}

void CDelvora32View::ConnectDisplayBar() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // Every view listens; only the active one takes the change.
    const auto follow = [this](void (CDelvora32View::*handler)()) {
        return [this, handler] {
            if (!m_bLoadingBar && IsActiveView())
                (this->*handler)();
        };
    };
    // The names cross here: m_editContrast drives the brightness handler, which ends in
    // nShiftPercent, while m_editBrightness drives the contrast handler, which ends in
    // nWhitePercent and nBlackPercent.
    connect(bar->m_editGain, &QLineEdit::textChanged, this, follow(&CDelvora32View::OnGainEdit));
    connect(bar->m_editContrast, &QLineEdit::textChanged, this, follow(&CDelvora32View::OnBrightnessEdit));
    connect(bar->m_editBrightness, &QLineEdit::textChanged, this, follow(&CDelvora32View::OnContrastEdit));
    if (auto* f = qobject_cast<QMdiSubWindow*>(parentWidget()))
        connect(f, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates was, Qt::WindowStates now) {
            if ((now & Qt::WindowActive) && !(was & Qt::WindowActive))
                OnActivateView();
        });
    // A subwindow that is already active sends no change of state to load the bar, so it is loaded
    // here. The view has to be inside its subwindow by the time this method runs.
    if (IsActiveView())
        OnActivateView();
}

void CDelvora32View::OnActivateView() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar || m_nProfileKind != 1)
        return;
    const F4ProfileHeader& h = Doc()->m_profile.m_header;
    // The values come from this profile: applying them back would only
    // round its gain, so the edits' notifications are not followed here.
    m_bLoadingBar = true;
    bar->m_nContrast = h.nShiftPercent;
    bar->m_spinContrast->setValue(h.nShiftPercent);
    CDisplayBar::ShowOnSlider(bar->m_sliderContrast, h.nShiftPercent);
    bar->m_nBrightness = h.nWhitePercent;
    bar->m_nBrightnessCopy = h.nBlackPercent;
    // The controls show the white percentage turned round: 300 appears as 700. ApplyContrast()
    // turns it back with the slider's maximum, so the two agree only if that maximum is 1000.
    bar->m_spinBrightness->setValue(1000 - h.nWhitePercent);
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, 1000 - h.nWhitePercent);
    bar->m_nGain = int(h.fGain);
    bar->m_bAlign = (h.dwFlags & F4F_AUTOGAIN) != 0;
    // With automatic gain on, the gain controls show nAmpWinSize in place of the gain.
    const int shown = bar->m_bAlign ? h.nAmpWinSize : bar->m_nGain;
    bar->m_spinGain->setValue(shown);
    CDisplayBar::ShowOnSlider(bar->m_sliderGain, shown);
    m_bLoadingBar = false;
}

void CDelvora32View::OnGainEdit() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->TakeGainEdit();
    if (m_nProfileKind != 1) {
        ApplyGain();
        return;
    }
    CF4Profile& p = Doc()->m_profile;
    // The first gain edit counted for a profile updates the bar but isn't applied; from the second
    // on, edits reach the profile.
    if (p.m_nGainEditCount != 0)
        ApplyGain();
    ++p.m_nGainEditCount;
}

void CDelvora32View::ApplyGain() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    if (m_nProfileKind == 1) {
        CF4Profile& p = Doc()->m_profile;
        if (bar->m_bAlign) {
            // An m_nLastManualGain of 0 marks automatic gain as already taken over, so the switch
            // isn't made again.
            if (m_nLastManualGain == 0)
                return;
            m_nLastManualGain = 0;
            p.m_header.dwFlags |= F4F_AUTOGAIN;
        } else {
            m_nLastManualGain = bar->m_nGain;
            p.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
            // Compared as whole numbers, because the bar holds only an int: a profile gain of 2.7
            // with 2 in the bar counts as unchanged and keeps its fraction.
            if (int(p.m_header.fGain) != bar->m_nGain) {
                p.SetGain(0, float(bar->m_nGain));
                p.m_header.fGain = float(bar->m_nGain);
            }
        }
        p.UpdateRange();
    }
    MakeImage();
    update();
}

void CDelvora32View::OnBrightnessEdit() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->TakeBrightnessEdit();
    ApplyBrightness();
}

void CDelvora32View::ApplyBrightness() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    if (m_nProfileKind == 1)
        Doc()->m_profile.m_header.nShiftPercent = bar->m_nContrast;
    MakeImage();
    update();
}

void CDelvora32View::OnContrastEdit() { ApplyContrast(); }

void CDelvora32View::ApplyContrast() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // The limit b for the brightness controls follows from a: 0 gives 800 and 700 gives 155.
    // Narrowing their range can also pull their current value inward.
    const int a = CDisplayBar::SpinPos(bar->m_spinBrightness, bar->m_editBrightness);
    const int max = bar->m_sliderBrightness->maximum();
    // The stronger the contrast, the narrower the brightness range.
    const int b = int(std::floor(800.0 / std::pow(a + 1.0, 0.25)));
    {
        const QSignalBlocker bs(bar->m_sliderContrast), bp(bar->m_spinContrast);
        bar->m_sliderContrast->setRange(-b, b);
        bar->m_spinContrast->setRange(-b, b);
    }
    // With a maximum of 1000, a = 700 gives 300 for both members.
    bar->m_nBrightness = bar->m_nBrightnessCopy = max - a;
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, a);
    if (m_nProfileKind != 1)
        return;
    F4ProfileHeader& h = Doc()->m_profile.m_header;
    // An unchanged white percentage ends the work here: the image isn't rebuilt, and a differing
    // nBlackPercent stays in the header.
    if (bar->m_nBrightness == h.nWhitePercent)
        return;
    h.nWhitePercent = bar->m_nBrightness;
    h.nBlackPercent = bar->m_nBrightnessCopy;
    MakeImage();
    update();
}

void CDelvora32View::OnNormalBrightness() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    // A spin already at 0 sends no notification, so member, slider, header and image are all
    // brought up to date here directly.
    bar->m_nContrast = 0;
    bar->m_spinContrast->setValue(0);
    CDisplayBar::ShowOnSlider(bar->m_sliderContrast, 0);
    if (m_nProfileKind == 1)
        Doc()->m_profile.m_header.nShiftPercent = 0;
    MakeImage();
    update();
}

void CDelvora32View::OnStandardContrast() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->m_spinContrast->setValue(bar->m_nContrast);
    // 700 on the controls and 300 in the members are the same contrast, in line with 1000 -
    // nWhitePercent in OnActivateView().
    bar->m_spinBrightness->setValue(700);
    CDisplayBar::ShowOnSlider(bar->m_sliderBrightness, 700);
    bar->m_nBrightness = bar->m_nBrightnessCopy = 300;
    if (m_nProfileKind == 1) {
        F4ProfileHeader& h = Doc()->m_profile.m_header;
        h.nWhitePercent = h.nBlackPercent = 300;
    }
    MakeImage();
    update();
}

void CDelvora32View::OnGainAlignment() {
    CDisplayBar* bar = CDisplayBar::Of(this);
    if (!bar)
        return;
    bar->m_nGain = 1;
    // The mode flips before the spin is written, so a gain edit set off by that write already sees
    // the new mode.
    bar->m_bAlign = !bar->m_bAlign;
    bar->m_spinGain->setValue(1);
    CDisplayBar::ShowOnSlider(bar->m_sliderGain, 1);
    if (m_nProfileKind == 1) {
        CF4Profile& p = Doc()->m_profile;
        if (bar->m_bAlign) {
            // Leaves the 0 that ApplyGain() tests, so a later gain edit in this mode returns there
            // early.
            m_nLastManualGain = 0;
            p.m_header.dwFlags |= F4F_AUTOGAIN;
            p.SetGain(0, 0.0f);
            bar->m_nGain = 0;
        } else {
            p.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
            m_nLastManualGain = 1;
            p.SetGain(0, 1.0f);
        }
        p.UpdateRange();
    }
    // The slider clamps to its range, so this holds only if 1 lies within it.
    if (bar->m_sliderGain->value() == 1) {
        MakeImage();
        update();
    }
}

} // namespace dlv
