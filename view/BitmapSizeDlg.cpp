/*
 * Lets the user set an image size either directly in pixels or through scales, along with steps
 * and graph settings. The caller fills the public fields and calls exec, which copies them into
 * the controls before the modal loop starts; accept copies the controls back. In between, a click
 * on a mode button or a change of the horizontal or vertical scale leads to UpdateModeControls,
 * which enables the boxes of the current mode and, in scale mode, has UpdateScaledSize derive
 * width and height.
 */
#include "BitmapSizeDlg.h"
#include "ViewDialogControls.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

namespace dlv {

CBitmapSizeDlg::CBitmapSizeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54204));
    auto* grid = new QGridLayout(this);
    m_pSizeMode = new QRadioButton(LoadQString(54207), this);
    m_pScaleModeBtn = new QRadioButton(LoadQString(54208), this);
    // The same ranges are passed again in OnInitDialog and UpdateModeControls, so a change of a
    // limit has to be made there too. The maxima of width and height also serve as the caps in
    // UpdateScaledSize.
    m_pWidth = viewdlg::Spin(this, 3, 200000);
    m_pHeight = viewdlg::Spin(this, 3, 3000);
    m_pThird = viewdlg::Spin(this, 3, 32000);
    m_pHorScale = viewdlg::Spin(this, 1, 100000);
    m_pVertScale = viewdlg::Spin(this, 1, 10000);
    m_pThirdScale = viewdlg::Spin(this, 1, 10000);
    m_pHorStep = viewdlg::Spin(this, 0, 200000);
    m_pVertStep = viewdlg::Spin(this, 0, 10000);
    m_pInterval = viewdlg::Spin(this, 1, 50);
    m_pAmplitude = viewdlg::Spin(this, 1, 50);
    m_pFill = new QCheckBox(LoadQString(54213), this);
    for (QSpinBox* s : {m_pHorScale, m_pVertScale, m_pThirdScale})
        s->setPrefix(QStringLiteral("1:"));
    // Held arrows speed up on every spin but the graph amplitude, which stays at one step.
    for (QSpinBox* s : {m_pWidth, m_pHeight, m_pThird, m_pHorScale, m_pVertScale, m_pThirdScale, m_pHorStep,
                        m_pVertStep, m_pInterval})
        s->setAccelerated(true);
    grid->addWidget(m_pSizeMode, 0, 1);
    grid->addWidget(m_pScaleModeBtn, 0, 2);
    grid->addWidget(new QLabel(LoadQString(54209), this), 0, 3);
    grid->addWidget(new QLabel(LoadQString(54205), this), 1, 0);
    grid->addWidget(m_pWidth, 1, 1);
    grid->addWidget(m_pHorScale, 1, 2);
    grid->addWidget(m_pHorStep, 1, 3);
    grid->addWidget(new QLabel(LoadQString(54206), this), 2, 0);
    grid->addWidget(m_pHeight, 2, 1);
    grid->addWidget(m_pVertScale, 2, 2);
    grid->addWidget(m_pVertStep, 2, 3);
    grid->addWidget(m_pThird, 3, 1);
    grid->addWidget(m_pThirdScale, 3, 2);
    grid->addWidget(new QLabel(LoadQString(54210), this), 4, 0);
    grid->addWidget(m_pInterval, 4, 1);
    grid->addWidget(new QLabel(LoadQString(54211) + LoadQString(54212), this), 5, 0);
    grid->addWidget(m_pAmplitude, 5, 1);
    grid->addWidget(m_pFill, 6, 1);
    grid->addWidget(viewdlg::OkCancel(this), 7, 0, 1, 4);
    // The clicked signal comes from the user and not from setChecked, so the setChecked in
    // OnInitDialog does not run these handlers.
    connect(m_pSizeMode, &QRadioButton::clicked, this, [this] {
        m_bScaleMode = false;
        UpdateModeControls();
    });
    connect(m_pScaleModeBtn, &QRadioButton::clicked, this, [this] {
        m_bScaleMode = true;
        UpdateModeControls();
    });
    // The third scale is not connected, because UpdateScaledSize derives only the width and the
    // height.
    for (QSpinBox* s : {m_pHorScale, m_pVertScale})
        connect(s, &QSpinBox::valueChanged, this, [this] { UpdateModeControls(); });
}

int CBitmapSizeDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CBitmapSizeDlg::OnInitDialog() {
    viewdlg::SetSpin(m_pWidth, m_nWidth, 3, 200000);
    viewdlg::SetSpin(m_pHeight, m_nHeight, 3, 3000);
    viewdlg::SetSpin(m_pHorStep, m_nHorStep, 0, 200000);
    viewdlg::SetSpin(m_pVertStep, m_nVertStep, 0, 10000);
    viewdlg::SetSpin(m_pInterval, m_nGraphInterval, 1, 50);
    viewdlg::SetSpin(m_pAmplitude, m_nGraphAmplitude, 1, 50);
    m_pFill->setChecked(m_bFill);
    // A zero m_nThird means that there is no third size: its boxes are hidden here, and accept
    // then leaves both of its fields as they were.
    m_pThird->setVisible(m_nThird != 0);
    m_pThirdScale->setVisible(m_nThird != 0);
    if (m_nThird)
        viewdlg::SetSpin(m_pThird, m_nThird, 3, 32000);
    // This must precede the choice of the radio button, so that a scale mode asked for by the
    // caller falls back to pixels when scales are forbidden.
    if (m_bScaleForbidden) {
        m_bScaleMode = false;
        m_pScaleModeBtn->setEnabled(false);
    }
    (m_bScaleMode ? m_pScaleModeBtn : m_pSizeMode)->setChecked(true);
    viewdlg::SetSpin(m_pHorScale, m_nHorScale, 1, 100000);
    viewdlg::SetSpin(m_pVertScale, m_nVertScale, 1, 10000);
    if (m_nThird)
        viewdlg::SetSpin(m_pThirdScale, m_nThirdScale, 1, 10000);
    // Setting the radio button from code ran no handler, so the enabled states and the derived
    // sizes are brought up to date here.
    UpdateModeControls();
}

void CBitmapSizeDlg::UpdateModeControls() {
    for (QSpinBox* s : {m_pWidth, m_pHeight, m_pThird})
        s->setEnabled(!m_bScaleMode);
    for (QSpinBox* s : {m_pHorScale, m_pVertScale, m_pThirdScale})
        s->setEnabled(m_bScaleMode);
    if (!m_bScaleMode)
        return;
    // A false result means that a scale was moved to respect a cap, so the scale boxes must show
    // the new values. Otherwise the user's own entries are left alone.
    if (!UpdateScaledSize()) {
        viewdlg::SetSpin(m_pHorScale, m_nHorScale, 1, 100000);
        viewdlg::SetSpin(m_pVertScale, m_nVertScale, 1, 10000);
    }
    viewdlg::SetSpin(m_pWidth, m_nWidth, 3, 200000);
    viewdlg::SetSpin(m_pHeight, m_nHeight, 3, 3000);
    if (m_nThird)
        viewdlg::SetSpin(m_pThird, m_nThird, 3, 32000);
}

// Size = screen pixels * extent / (scale * screen size), in whole numbers rounded down. With 1000
// pixels, a screen size of 250, an extent of 50000 and a scale of 100, the height is 50000000 /
// 25000 = 2000. The extent and the screen size must share one unit, since only their ratio counts.
bool CBitmapSizeDlg::UpdateScaledSize() {
    if (!m_bScaleMode)
        return true;
    bool ok = true;
    const int64_t py = m_nScreenPixelsY, px = m_nScreenPixelsX;
    // The floor of 1 keeps a screen size left at its default of 0 from causing a division by zero.
    const int64_t sy = std::max(m_nScreenSizeY, 1), sx = std::max(m_nScreenSizeX, 1);
    m_nVertScale = m_pVertScale->value();
    int64_t h = py * m_nVertExtent / (int64_t(std::max(m_nVertScale, 1)) * sy);
    m_nHorScale = m_pHorScale->value();
    int64_t w = px * m_nHorExtent / (int64_t(std::max(m_nHorScale, 1)) * sx);
    const int64_t maxW = m_pWidth->maximum(), maxH = m_pHeight->maximum();
    if (w > maxW) {
        w = maxW;
        m_nHorScale = int(px * m_nHorExtent / (maxW * sx));
        ok = false;
    }
    // The scale is recomputed from the capped height. In the example above, scale 50 would give
    // 4000 pixels; the cap of 3000 turns the scale into 50000000 / 750000 = 66, rounded down. A
    // second pass with 66 gives 3030, is capped again and ends at the same pair, so the result is
    // stable.
    if (h > maxH) {
        h = maxH;
        m_nVertScale = int(py * m_nVertExtent / (maxH * sy));
        ok = false;
    }
    m_nWidth = int(w);
    m_nHeight = int(h);
    return ok;
}

// The mode itself needs no reading, as the radio handlers keep m_bScaleMode current. In scale mode
// the sizes and the two scales are also written to the fields before OK, so the caller has to go
// by the result of exec and not by whether the fields changed.
void CBitmapSizeDlg::accept() {
    const auto read = viewdlg::ReadSpin;
    m_nWidth = read(m_pWidth);
    m_nHeight = read(m_pHeight);
    if (m_nThird)
        m_nThird = read(m_pThird);
    m_nHorScale = read(m_pHorScale);
    m_nVertScale = read(m_pVertScale);
    if (m_nThird)
        m_nThirdScale = read(m_pThirdScale);
    m_nHorStep = read(m_pHorStep);
    m_nVertStep = read(m_pVertStep);
    m_nGraphInterval = read(m_pInterval);
    m_nGraphAmplitude = read(m_pAmplitude);
    m_bFill = m_pFill->isChecked();
    QDialog::accept();
}

} // namespace dlv
