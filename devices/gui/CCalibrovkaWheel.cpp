/*
 * Calibrates the displacement sensor from a known distance. The checkable button takes the owner's
 * count at start and at stop; the difference gives the step per pulse, from which the wheel
 * diameter follows. Both go to the owner, and the diameter and pulses per turn also go to the
 * profile. The window deletes itself on closing, so it must be created with new, and its
 * destructor tells the owner.
 */
#include "CCalibrovkaWheel.h"

#include "AccelSpinBox.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace dlv {

namespace {
const char kScanner[] = "Scanner Init";
} // namespace

CCalibrovkaWheel::CCalibrovkaWheel(QWidget *ownerWindow, ICalibrationOwner *owner)
    : QDialog(ownerWindow), m_pOwner(owner) {
    setWindowTitle(LoadQString(64991));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *spin = new CAccelSpinBox(this);
    spin->SetAccel({{0, 1}, {3, 10}, {7, 100}});
    m_pSpin = spin;
    m_pSpin->setObjectName("1284");
    m_pSpin->setRange(10, 20000000);
    m_pSpin->setValue(GetProfileInt(kScanner, "EtalonDistance", 1000));
    form->addRow(LoadQString(64992), m_pSpin);
    v->addLayout(form);
    m_pStart = new QPushButton(LoadQString(51897), this);
    m_pStart->setObjectName("1285");
    m_pStart->setCheckable(true);
    v->addWidget(m_pStart);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pStart, &QPushButton::clicked, this, [this](bool on) { OnStartStop(on); });
}

CCalibrovkaWheel::~CCalibrovkaWheel() {
    if (m_pOwner)
        m_pOwner->CalibrationClosed();
}

int64_t CCalibrovkaWheel::Count() const {
    if (m_pOwner->DeviceKind() != 8)
        return m_pOwner->DisplacementCount();
    int64_t a = 0, b = 0;
    m_pOwner->Counters(&a, &b);
    // Two counters are combined like the sides of a right triangle: 30 and 40 pulses count as 50.
    const double da = double(a - m_nStartA), db = double(b - m_nStartB);
    return int64_t(std::sqrt(da * da + db * db));
}

void CCalibrovkaWheel::OnStartStop(bool checked) {
    m_nDistance = m_pSpin->value();
    if (checked) {
        m_nStartA = m_nStartB = 0;
        m_nStart = Count();
        m_pStart->setText(LoadQString(51898));
        return;
    }
    m_pStart->setText(LoadQString(51897));
    m_nEnd = Count();
    const int64_t pulses = m_nEnd - m_nStart;
    // The distance is in cm and the step in mm, hence the factor 10: 1000 cm over 2500 pulses
    // gives 4 mm. Without pulses the step is 0 and the owner's wheel stays untouched.
    m_dStep = pulses != 0 ? m_nDistance * 10.0 / double(pulses) : 0.0;
    if (pulses == 0 || m_dStep == 0) {
        setWindowTitle(LoadQString(64997));
        return;
    }
    const int n = m_pOwner->WheelPulses();
    // Circumference divided by pi, cut to whole mm, plus one: 32 pulses of 4 mm make 128 mm, 40.7
    // across, so 41. Rolling backwards gives a negative step, but fabs keeps the diameter
    // positive.
    m_nDiameter = int(std::fabs(n * m_dStep * 0.3183098861837907)) + 1;
    m_pOwner->SetWheel(m_dStep, m_nDiameter);
    WriteProfileInt(kScanner, "WheelNPulses", n);
    WriteProfileInt(kScanner, "WheelDim", m_nDiameter);
}

void CCalibrovkaWheel::accept() {
    WriteProfileInt(kScanner, "WheelNPulses", m_pOwner->WheelPulses());
    // The diameter is 0 until a run has succeeded, so OK without one keeps the stored WheelDim.
    if (m_nDiameter > 0)
        WriteProfileInt(kScanner, "WheelDim", m_nDiameter);
    WriteProfileInt(kScanner, "EtalonDistance", m_pSpin->value());
    QDialog::accept();
}

void CCalibrovkaWheel::reject() {
    m_pOwner->RestoreWheel(GetProfileInt(kScanner, "WheelNPulses", 32), GetProfileInt(kScanner, "WheelDim", 215));
    QDialog::reject();
}

} // namespace dlv
