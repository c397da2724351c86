/*
 * Builds the three slider groups and keeps them in step with the stored values. SetControls
 * carries the values to the controls, and OnSliderMoved carries the slider positions back.
 * Brightness runs the other way round on screen, as 1000 minus the stored value.
 */
#include "SlideToolBar.h"

#include "StringTable.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

namespace dlv {
namespace {

QLineEdit* MakeEdit(QWidget* parent, int chars, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QIntValidator(e));
    // Width for the given number of average characters plus 8 pixels: 6 characters of 7 pixels
    // give 50.
    e->setFixedWidth(e->fontMetrics().averageCharWidth() * chars + 8);
    e->setFixedHeight(e->fontMetrics().height() + e->fontMetrics().leading() + 6);
    return e;
}

QSlider* MakeSlider(QWidget* parent, int lo, int hi, int page, const char* name) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setPageStep(page);
    s->setSingleStep(1);
    s->setTickPosition(QSlider::NoTicks);
    s->setFixedWidth(212);
    return s;
}

QSpinBox* MakeSpin(QWidget* parent, int lo, int hi, QLineEdit* buddy, const char* name) {
    // Not shown: it writes its number into the group's edit.
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setVisible(false);
    QObject::connect(s, qOverload<int>(&QSpinBox::valueChanged), buddy,
                     [buddy](int v) { buddy->setText(QString::number(v)); });
    return s;
}

} // namespace

CSlideToolBar::CSlideToolBar(QWidget* parent) : QToolBar(parent) {
    setWindowTitle(QString::fromStdString(LoadString(63504)));
    m_editContrast = MakeEdit(this, 6, "edit1429");
    m_sliderContrast = MakeSlider(this, -500, 500, 100, "slider1426");
    m_spinContrast = MakeSpin(this, -500, 500, m_editContrast, "spin1432");
    m_editBrightness = MakeEdit(this, 6, "edit1430");
    m_sliderBrightness = MakeSlider(this, 1, 1000, 100, "slider1427");
    m_spinBrightness = MakeSpin(this, 1, 1000, m_editBrightness, "spin1433");
    m_editGain = MakeEdit(this, 8, "edit1428");
    m_sliderGain = MakeSlider(this, 1, 30000, 10, "slider1425");
    // The spin starts at 0 but the slider at 1, so a gain of 0 reads 0 in the edit while the
    // slider stands at 1.
    m_spinGain = MakeSpin(this, 0, 30000, m_editGain, "spin1431");
    addWidget(m_editContrast);
    addWidget(m_sliderContrast);
    addSeparator();
    addWidget(m_editBrightness);
    addWidget(m_sliderBrightness);
    addSeparator();
    auto* gap = new QWidget(this);
    gap->setFixedWidth(10);
    addWidget(gap);
    addWidget(m_editGain);
    addWidget(m_sliderGain);
    for (QSlider* s : {m_sliderContrast, m_sliderBrightness, m_sliderGain})
        connect(s, &QSlider::valueChanged, this, &CSlideToolBar::OnSliderMoved);
    SetControls();
}

void CSlideToolBar::SetControls() {
    // Without the blockers, the first setValue would run OnSliderMoved, which would overwrite the
    // gain and brightness with the old slider positions before they are read below.
    const QSignalBlocker b1(m_sliderContrast), b2(m_sliderBrightness), b3(m_sliderGain);
    m_sliderContrast->setValue(m_nContrast);
    m_sliderBrightness->setValue(1000 - m_nBrightness);
    m_sliderGain->setValue(m_nGain);
    m_spinGain->setValue(m_nGain);
    m_spinContrast->setValue(m_nContrast);
    m_spinBrightness->setValue(1000 - m_nBrightness);
    // The edits are set directly because a spin whose number does not change emits nothing, and a
    // spin also clamps to its range. The edit shows the stored value in both cases.
    m_editGain->setText(QString::number(m_nGain));
    m_editContrast->setText(QString::number(m_nContrast));
    m_editBrightness->setText(QString::number(1000 - m_nBrightness));
}

void CSlideToolBar::OnSliderMoved() {
    // The spins are not blocked here, so a changed number reaches its edit through the connection
    // made in MakeSpin.
    m_spinGain->setValue(m_sliderGain->value());
    m_spinContrast->setValue(m_sliderContrast->value());
    m_spinBrightness->setValue(m_sliderBrightness->value());
    m_nGain = m_sliderGain->value();
    m_nContrast = m_sliderContrast->value();
    // Reverses the mirroring in SetControls: a stored 300 puts the slider at 700, and 1000 - 700
    // gives 300 again.
    m_nBrightness = m_nBrightnessCopy = m_sliderBrightness->maximum() - m_sliderBrightness->value();
}

} // namespace dlv
