/*
 * Builds one of three header forms in code, loads it from the public members and writes the edits
 * back into them. The mode chosen in the constructor decides which controls exist; those a mode
 * lacks stay null, and later code tests the pointer or the mode before using them. The caller
 * fills the members first, since exec copies them into the controls before showing the dialog.
 * Some field handlers change members while the dialog is still open, and Cancel does not restore
 * them, so the members count only after OK.
 */
#include "HeaderDlg.h"

#include "StrFormat.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <cmath>
#include <cstdio>

namespace dlv {

namespace {

QString Fmt(unsigned id, double v) { return QString::fromStdString(StrFormat(LoadString(id).c_str(), v)); }

// Takes the leading integer and ignores what follows: "12.7" gives 12. Empty or non-numeric text
// gives 0.
int64_t ReadInt64(const QString& s) {
    long long v = 0;
    if (std::sscanf(s.toUtf8().constData(), "%lld", &v) != 1)
        return 0;
    return v;
}

} // namespace

CHeaderDlg::CHeaderDlg(unsigned templateId, QWidget* parent) : QDialog(parent) {
    // Any template other than 203 and 210 falls back to mode 0.
    m_nMode = templateId == 203 ? 1 : templateId == 210 ? 2 : 0;
    setWindowTitle(LoadQString(m_nMode == 0 ? 71040 : m_nMode == 1 ? 71041 : 71042));
    auto* form = new QFormLayout(this);
    // The object name is the numeric control id, which is how Control finds the widget. A maxLen
    // of 0 leaves the edit's default limit.
    auto edit = [this](int id, int maxLen = 0) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        if (maxLen)
            e->setMaxLength(maxLen);
        return e;
    };
    auto spin = [this](int id, int lo, int hi) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::number(id));
        s->setRange(lo, hi);
        s->setAccelerated(true);
        return s;
    };
    m_pDate = edit(1084, 40);
    m_pOperator = edit(1085, 40);
    m_pObject = edit(1086, 40);
    for (int i = 0; i < 3; ++i)
        m_pDesc[i] = edit(1087 + i, 40);
    form->addRow(LoadQString(m_nMode == 0 ? 71043 : 71044), m_pDate);
    form->addRow(LoadQString(71045), m_pOperator);
    form->addRow(LoadQString(71046), m_pObject);
    for (int i = 0; i < 3; ++i)
        form->addRow(LoadQString(71047).arg(i + 1), m_pDesc[i]);

    m_pTime = spin(1095, 1, 32000);
    form->addRow(LoadQString(71048), m_pTime);
    m_pStepX = spin(1091, 1, 32000);
    form->addRow(LoadQString(71049), m_pStepX);
    if (m_nMode != 1) {
        m_pStepY = spin(1093, 1, 32000);
        form->addRow(LoadQString(71050), m_pStepY);
    }
    m_pBase = spin(1097, 1, 32000);
    form->addRow(LoadQString(71051), m_pBase);
    if (m_nMode == 0) {
        m_pEps10 = spin(1099, 1, 5000);
        form->addRow(LoadQString(71052), m_pEps10);
    } else {
        m_pRange = edit(1098);
        m_pRange->setReadOnly(true);
        form->addRow(LoadQString(71053), m_pRange);
        m_pEpsilon = edit(1278);
        m_pThreshold = edit(1099);
        m_pEpsilon->setAlignment(Qt::AlignRight);
        m_pThreshold->setAlignment(Qt::AlignRight);
        form->addRow(LoadQString(71054), m_pEpsilon);
        form->addRow(LoadQString(71055), m_pThreshold);
        connect(m_pEpsilon, &QLineEdit::editingFinished, this, [this] { OnFloatField(m_pEpsilon, m_fEpsilon); });
        connect(m_pThreshold, &QLineEdit::editingFinished, this, [this] { OnFloatField(m_pThreshold, m_fThreshold); });
        if (m_nMode == 1) {
            m_pStart = edit(1101);
            form->addRow(LoadQString(71056), m_pStart);
            connect(m_pStart, &QLineEdit::editingFinished, this,
                    [this] { m_pStart->setText(QString::number(ReadInt64(m_pStart->text()))); });
        }
        // The lambda captures i by value because it runs long after the loop has ended. The ids
        // must stay consecutive from 1102, as OnPositionField subtracts 1102 to get the index
        // back.
        for (int i = 0; i < 3; ++i) {
            m_pPos[i] = edit(1102 + i);
            form->addRow(QString::fromUtf8(i == 0 ? "X" : i == 1 ? "Y" : "Z"), m_pPos[i]);
            connect(m_pPos[i], &QLineEdit::editingFinished, this, [this, i] { OnPositionField(1102 + i); });
        }
    }
    connect(m_pTime, &QSpinBox::valueChanged, this, &CHeaderDlg::OnTimeRangeChanged);
    m_pCompressed = new QCheckBox(LoadQString(m_nMode == 2 ? 71057 : 71058), this);
    m_pCompressed->setObjectName("1313");
    form->addRow(m_pCompressed);
    if (m_nMode == 1) {
        m_pDegrees = new QCheckBox(LoadQString(71059), this);
        m_pDegrees->setObjectName("1314");
        form->addRow(m_pDegrees);
        connect(m_pDegrees, &QCheckBox::toggled, this, &CHeaderDlg::OnDegrees);
    }
    m_pInfo = new QPlainTextEdit(this);
    m_pInfo->setObjectName("1100");
    m_pInfo->setReadOnly(true);
    m_pInfo->setMaximumHeight(90);
    form->addRow(m_pInfo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so connecting the base method still runs CHeaderDlg::accept and collects
    // the fields.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QWidget* CHeaderDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

int CHeaderDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CHeaderDlg::OnInitDialog() {
    m_pDate->setText(m_strDate.left(40));
    m_pOperator->setText(m_strOperator.left(40));
    m_pObject->setText(m_strObject.left(40));
    m_pDesc[0]->setText(m_strDescription1.left(40));
    m_pDesc[1]->setText(m_strDescription2.left(40));
    m_pDesc[2]->setText(m_strDescription3.left(40));
    m_pInfo->setPlainText(m_strInfo);
    m_pBase->setValue(m_nAntennaBase);
    m_pStepX->setValue(m_nStepX);
    m_pTime->setValue(m_nTimeRange);
    // Called directly because setValue sends no signal when the value does not change: the spin
    // starts at 1, so a time range of 1 would leave the range field empty.
    OnTimeRangeChanged(m_pTime->value());
    if (m_pStepY)
        m_pStepY->setValue(m_nStepY);
    if (m_pEps10)
        m_pEps10->setValue(m_nEpsilon10);
    if (m_nMode != 0) {
        m_pEpsilon->setText(Fmt(103, m_fEpsilon));
        m_pThreshold->setText(Fmt(103, m_fThreshold));
    }
    if (m_nMode == 1) {
        m_pStart->setText(QString::number(m_llStart));
        UpdatePositionFields();
    } else if (m_nMode == 2) {
        m_pPos[0]->setText(QString::number(m_llX));
        m_pPos[1]->setText(QString::number(m_llY));
        m_pPos[2]->setText(QString::number(m_llZ));
    }
    m_pCompressed->setChecked(m_bCompressed);
    if (m_pDegrees) {
        // Without the block, ticking the box would run OnDegrees and overwrite the caller's height
        // in metres with one computed from m_llZ.
        const QSignalBlocker block(m_pDegrees);
        m_pDegrees->setChecked(m_bDegrees);
    }
}

// Mode 0 has no position edits, hence the early return. In degrees, each angle is split into a
// letter, whole degrees and minutes: longitude -1830.5 gives W, 30 degrees and 1830.5 - 1800 =
// 30.5 minutes, shown as "W 30 30.500000".
void CHeaderDlg::UpdatePositionFields() {
    if (!m_pPos[0])
        return;
    if (m_bDegrees) {
        for (int i = 0; i < 2; ++i) {
            const double v = m_lonLatHeight[i];
            // The letter comes from v itself and not from deg, so an angle of -30 minutes, with 0
            // whole degrees, still shows as west or south.
            const char* letter = i == 0 ? (v < 0 ? "W" : "E") : (v < 0 ? "S" : "N");
            const int deg = std::abs(int(std::trunc(v / 60)));
            const double minutes = std::fabs(v) - 60.0 * deg;
            m_pPos[i]->setText(QString::fromStdString(StrFormat("%s %d %f", letter, deg, minutes)));
        }
        m_pPos[2]->setText(QString::fromStdString(StrFormat("%f", m_lonLatHeight[2])));
    } else {
        m_pPos[0]->setText(QString::number(m_llX));
        m_pPos[1]->setText(QString::number(m_llY));
        m_pPos[2]->setText(QString::number(m_llZ));
    }
}

// Runs when editing finishes and again from accept. The text is always rewritten from the member,
// so string 103 has to print a number that toFloat can parse, or accept would keep the old value.
void CHeaderDlg::OnFloatField(QLineEdit* e, float& member) {
    bool ok = false;
    const float v = e->text().trimmed().toFloat(&ok);
    // Only a value above 0 and below 10000 is taken; otherwise the old one shows again.
    if (ok && v > 0 && v < 10000)
        member = v;
    e->setText(Fmt(103, member));
}

void CHeaderDlg::OnPositionField(int id) {
    const int i = id - 1102;
    const QByteArray text = m_pPos[i]->text().toUtf8();
    if (m_bDegrees && i < 2) {
        // Parts the scan does not reach keep these defaults, so "S 10" reads as 10 degrees and 0
        // minutes, or -600, and empty text gives 0. The letter may be lower case: "w 30 30.5"
        // becomes 30 * 60 + 30.5 = 1830.5, then -1830.5.
        char letter = i == 0 ? 'E' : 'N';
        int deg = 0;
        float minutes = 0;
        std::sscanf(text.constData(), " %c %d %f", &letter, &deg, &minutes);
        double v = deg * 60.0 + minutes;
        const char up = char(std::toupper(static_cast<unsigned char>(letter)));
        if ((i == 0 && up == 'W') || (i == 1 && up == 'S'))
            v = -v;
        m_lonLatHeight[i] = v;
    } else if (m_bDegrees) {
        double h = 0;
        std::sscanf(text.constData(), "%lf", &h);
        m_lonLatHeight[2] = h;
    } else {
        (i == 0 ? m_llX : i == 1 ? m_llY : m_llZ) = ReadInt64(m_pPos[i]->text());
    }
    // Shows what was understood, so the user sees the parsed value in its standard form.
    UpdatePositionFields();
}

void CHeaderDlg::OnDegrees(bool on) {
    m_bDegrees = on;
    // Only the height converts; X and Y hold different quantities in the two modes.
    if (on)
        m_lonLatHeight[2] = double(m_llZ) * 0.001;
    else
        m_llZ = int64_t(std::trunc(m_lonLatHeight[2] * 1000));
    UpdatePositionFields();
}

// Scales the time range by the share of samples in whole blocks of 256. With 300 samples there are
// 2 blocks, so a value of 100 gives 100 * 300 / 512 = 58, rounded down. The 64-bit product cannot
// overflow. Mode 0 has no range field, and without a positive sample count the field is left as it
// is.
void CHeaderDlg::OnTimeRangeChanged(int value) {
    if (!m_pRange || m_nSamples <= 0)
        return;
    const int blocks = (m_nSamples + 255) / 256;
    m_pRange->setText(QString::number(int64_t(value) * m_nSamples / (256 * blocks)));
}

void CHeaderDlg::accept() {
    m_nAntennaBase = m_pBase->value();
    m_nStepX = m_pStepX->value();
    if (m_nMode == 0) {
        m_nEpsilon10 = m_pEps10->value();
        m_nStepY = m_pStepY->value();
    } else {
        // Reads the texts once more under the same limits, so a value out of range leaves the
        // member unchanged and does not stop OK.
        OnFloatField(m_pEpsilon, m_fEpsilon);
        OnFloatField(m_pThreshold, m_fThreshold);
        // Degree texts are no integers: the metric members keep their values.
        if (!m_bDegrees) {
            m_llX = ReadInt64(m_pPos[0]->text());
            m_llY = ReadInt64(m_pPos[1]->text());
            m_llZ = ReadInt64(m_pPos[2]->text());
        }
        // Start exists only in mode 1 and step Y only in the other two, so each mode reads the one
        // it built.
        if (m_nMode == 1)
            m_llStart = ReadInt64(m_pStart->text());
        else
            m_nStepY = m_pStepY->value();
    }
    m_nTimeRange = m_pTime->value();
    m_bCompressed = m_pCompressed->isChecked();
    m_strDate = m_pDate->text();
    m_strOperator = m_pOperator->text();
    m_strObject = m_pObject->text();
    m_strDescription1 = m_pDesc[0]->text();
    m_strDescription2 = m_pDesc[1]->text();
    m_strDescription3 = m_pDesc[2]->text();
    // Comes last, so the members are complete before the dialog closes and exec returns to the
    // caller.
    QDialog::accept();
}

} // namespace dlv
