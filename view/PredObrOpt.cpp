/*
 * Shows and edits the options of the processing commands. The caller sets the public members,
 * exec() copies them into the controls through OnInitDialog(), and accept() reads the controls
 * back and stores part of them in "ProfSection". The smoothing windows, the gain set and the
 * percent flag take another path: signal handlers write them into the members as soon as the user
 * changes them. The range of the subtraction spin depends on the percent flag, so the two are
 * updated together.
 */
#include "PredObrOpt.h"

#include "QtStringTable.h"
#include "Settings.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dlv {

namespace {

// The range is set here, before a value is given, because QSpinBox::setValue() clamps to the
// current range: a caller's median window of 1 shows as 3, the lower limit of that spin.
QSpinBox* SpinProcessingDialogs(QWidget* parent, int id, int lo, int hi, bool accelerated) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString("spin%1").arg(id));
    s->setRange(lo, hi);
    // The steps grow when the button is held, as the spin controls' acceleration does.
    s->setAccelerated(accelerated);
    return s;
}

// The order of the items must match WindowItem(), which turns a window size into an index. The way
// back goes through the item's text, so each text has to stay a plain number.
QComboBox* WindowList(QWidget* parent, int id) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString("list%1").arg(id));
    c->addItems({"1", "3", "5", "7"});
    return c;
}

// 1 the first item, 5 the third, 7 the fourth, anything else "3".
int WindowItem(int v) { return v == 1 ? 0 : v == 5 ? 2 : v == 7 ? 3 : 1; }

} // namespace

CPredObrOpt::CPredObrOpt(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog153");
    setWindowTitle(LoadQString(71240));
    m_pThreshold = SpinProcessingDialogs(this, 1220, 1, 32000, true);
    m_pSubtract = SpinProcessingDialogs(this, 1208, 0, 100, true);
    m_pMedian = SpinProcessingDialogs(this, 1158, 3, 9, false);
    m_pTrend = SpinProcessingDialogs(this, 1157, 1, 6, false);
    m_pDecimation = SpinProcessingDialogs(this, 1322, 1, 500, true);
    m_pAutoPick = SpinProcessingDialogs(this, 1323, 12, 500, true);
    m_pPrecision = SpinProcessingDialogs(this, 1209, 1, 100, true);
    m_pNormalize = new QCheckBox(LoadQString(71241), this);
    m_pNormalize->setObjectName("check1232");
    m_pAlignedCsv = new QCheckBox(LoadQString(71242), this);
    m_pAlignedCsv->setObjectName("check1233");
    m_pPercent = new QCheckBox("%", this);
    m_pPercent->setObjectName("check1258");
    m_pHorz = WindowList(this, 1417);
    m_pVert = WindowList(this, 1418);
    m_pGain1 = new QRadioButton("1", this);
    m_pGain1->setObjectName("radio1295");
    m_pGain2 = new QRadioButton("2", this);
    m_pGain2->setObjectName("radio1296");

    auto* form = new QFormLayout;
    form->addRow(LoadQString(71243), m_pThreshold);
    auto* sub = new QHBoxLayout;
    sub->addWidget(m_pSubtract);
    sub->addWidget(m_pPercent);
    form->addRow(LoadQString(71244), sub);
    form->addRow(LoadQString(71245), m_pPrecision);
    form->addRow(LoadQString(71246), m_pMedian);
    form->addRow(LoadQString(71247), m_pTrend);
    auto* decLabel = new QLabel(LoadQString(71248), this);
    auto* pickLabel = new QLabel(LoadQString(71249), this);
    form->addRow(decLabel, m_pDecimation);
    form->addRow(pickLabel, m_pAutoPick);
    // Hidden in the template: kept for the callers that read them.
    for (QWidget* w : {static_cast<QWidget*>(decLabel), static_cast<QWidget*>(pickLabel),
                       static_cast<QWidget*>(m_pDecimation), static_cast<QWidget*>(m_pAutoPick)})
        w->hide();
    auto* smooth = new QGroupBox(LoadQString(71250), this);
    auto* sg = new QFormLayout(smooth);
    sg->addRow(LoadQString(71251), m_pHorz);
    sg->addRow(LoadQString(71252), m_pVert);
    auto* gain = new QGroupBox(LoadQString(71253), this);
    auto* gl = new QHBoxLayout(gain);
    gl->addWidget(m_pGain1);
    gl->addWidget(m_pGain2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_pNormalize);
    top->addWidget(m_pAlignedCsv);
    top->addWidget(smooth);
    top->addWidget(gain);
    top->addWidget(buttons);

    // activated() comes only from a choice by the user, so the setCurrentIndex() calls in
    // OnInitDialog() do not run these handlers. Choosing the third item reads its text "5" and
    // stores 5.
    connect(m_pHorz, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_nSmoothHorz = m_pHorz->itemText(i).toInt(); });
    connect(m_pVert, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_nSmoothVert = m_pVert->itemText(i).toInt(); });
    // The button marked "1" stands for set 0 and the one marked "2" for set 1. clicked() is not
    // emitted by setChecked(), so filling the dialog leaves the member alone.
    connect(m_pGain1, &QRadioButton::clicked, this, [this] { m_nGainCurveSet = 0; });
    connect(m_pGain2, &QRadioButton::clicked, this, [this] { m_nGainCurveSet = 1; });
    // toggled() also fires on setChecked(), which is why OnInitDialog() blocks this box's signals
    // while it fills it.
    connect(m_pPercent, &QCheckBox::toggled, this, [this](bool on) {
        m_bSubtractPercent = on;
        SetSubtractRange();
    });
}

void CPredObrOpt::SetSubtractRange() {
    // The position stays; the spin only limits it to the new range.
    const int v = m_pSubtract->value();
    // Setting the range clamps the value at once: a position of 70 percent becomes 40 when the
    // window limit is 40, and stays 40 when percent is switched on again. A negative limit counts
    // as 0, so the range cannot be reversed.
    m_pSubtract->setRange(0, m_bSubtractPercent ? 100 : std::max(0, m_nSubtractWindowMax));
    m_pSubtract->setValue(v);
}

// Runs before each showing. The subtraction range must be set before its value: a window of 250
// put into a spin still limited to 100 would be cut to 100.
void CPredObrOpt::OnInitDialog() {
    if (m_nSubtractWindow <= 1)
        m_nSubtractWindow = 0;
    m_pPercent->blockSignals(true);
    m_pPercent->setChecked(m_bSubtractPercent);
    m_pPercent->blockSignals(false);
    m_pSubtract->setRange(0, m_bSubtractPercent ? 100 : std::max(0, m_nSubtractWindowMax));
    m_pThreshold->setValue(m_nThreshold);
    m_pSubtract->setValue(m_nSubtractWindow);
    m_pMedian->setValue(m_nMedianWindow);
    m_pTrend->setValue(m_nTrendOrder);
    m_pDecimation->setValue(m_nDecimation);
    m_pAutoPick->setValue(m_nAutoPickLength);
    // The small addition keeps a fraction held just below its decimal value from losing one
    // percent in the cut to int: 0.29f times 100 is a little under 29 and would show as 28.
    m_pPrecision->setValue(int((m_fSubtractPrecision + 0.0001) * 100));
    m_pNormalize->setChecked(m_bNormalizeSpectra);
    // The smoothing windows are the stored ones, whatever the caller gave.
    m_nSmoothHorz = GetProfileInt("ProfSection", "HorzWin", 3);
    m_nSmoothVert = GetProfileInt("ProfSection", "VertWin", 3);
    m_pHorz->setCurrentIndex(WindowItem(m_nSmoothHorz));
    m_pVert->setCurrentIndex(WindowItem(m_nSmoothVert));
    m_pAlignedCsv->setChecked(m_bAlignedCsv);
    (m_nGainCurveSet == 1 ? m_pGain2 : m_pGain1)->setChecked(true);
}

int CPredObrOpt::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// Takes over the controls on OK. A subtraction window of 1 becomes 0 as in OnInitDialog(), so
// callers have a single value for "none". The precision member must be set before "AverSubScale"
// is written, since the stored percent is computed from it: 29 in the spin gives 0.29 and is
// stored as 29.
void CPredObrOpt::accept() {
    m_nTrendOrder = m_pTrend->value();
    m_nMedianWindow = m_pMedian->value();
    m_nSubtractWindow = m_pSubtract->value();
    if (m_nSubtractWindow <= 1)
        m_nSubtractWindow = 0;
    m_nThreshold = m_pThreshold->value();
    m_nDecimation = m_pDecimation->value();
    m_nAutoPickLength = m_pAutoPick->value();
    m_bAlignedCsv = m_pAlignedCsv->isChecked();
    m_fSubtractPrecision = float(m_pPrecision->value() * 0.01);
    WriteProfileInt("ProfSection", "HorzWin", m_nSmoothHorz);
    WriteProfileInt("ProfSection", "VertWin", m_nSmoothVert);
    WriteProfileInt("ProfSection", "AverSubScale", int(m_fSubtractPrecision * 100 + 0.0001f));
    m_bNormalizeSpectra = m_pNormalize->isChecked();
    QDialog::accept();
}

} // namespace dlv
