/*
 * Builds the two modal dialogs in code and moves values between their controls and plain members.
 * The parameters dialog works on a copy of the caller's values: the first show fills the controls,
 * the radios and the horn box write to the copy at once, and the edits are read only on OK. The
 * parabola dialog computes A, B and C from three points, and when it is accepted they replace
 * P2..P4 in the first dialog's edits. The caller's values change only when the first dialog is
 * accepted.
 */
#include "MetrologyParameters.h"

#include "DistanceMath.h"
#include "MessageSink.h"
#include "MetrologyMath.h"
#include "QtStringTable.h"
#include "SeException.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace dlv {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Stores the numeric id as the object name, which is the key Control searches by.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

float Number(const QLineEdit* e) { return float(metrology::DecimalValue(e->text().toStdString())); }
// Reads leading digits only: "12.7" gives 12, and text without a number gives 0.
int Integer(const QLineEdit* e) { return std::atoi(e->text().toStdString().c_str()); }

// Positions 0..3 are the four integers and 4..8 are p[0]..p[4]; the ids skip 1413, so an id cannot
// be turned into a position by subtraction.
constexpr int kParamIds[9] = {1405, 1406, 1407, 1408, 1409, 1410, 1411, 1412, 1414};
// The thresholds and the step by string id; the coefficients P0..P3 are named alike in every language.
QString ParamLabel(int i) {
    // A 0 stands for a label made from the position: 4 gives "P0" and 7 gives "P3".
    constexpr unsigned ids[9] = {73050, 73051, 73052, 73053, 0, 0, 0, 0, 73054};
    return ids[i] ? LoadQString(ids[i]) : QString("P%1").arg(i - 4);
}

} // namespace

// The dialog edits its own copy, so a cancel leaves params untouched even after a radio or the
// horn box has changed a value.
bool RunMetrologyParametersDialog(QWidget* parent, MetrologyParams& params, bool typeChoiceEnabled) {
    CMetrologyParameters d(parent);
    d.m_params = params;
    d.m_bTypeChoiceEnabled = typeChoiceEnabled;
    if (d.exec() != QDialog::Accepted)
        return false;
    params = d.m_params;
    return true;
}

CMetrologyParameters::CMetrologyParameters(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(73040));
    auto* grid = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        m_pEdit[i] = Named(new QLineEdit(this), kParamIds[i]);
        grid->addWidget(new QLabel(ParamLabel(i), this), i, 0);
        grid->addWidget(m_pEdit[i], i, 1);
    }
    m_pCorrection = Named(new QCheckBox(LoadQString(73041), this), 1258);
    m_pPolynom = Named(new QRadioButton(LoadQString(73042), this), 1259);
    m_pPoints = Named(new QRadioButton(LoadQString(73043), this), 1260);
    // The resource makes the type radios disabled; OnInitDialog enables them.
    m_pPolynom->setEnabled(false);
    m_pPoints->setEnabled(false);
    // Radios with the same parent exclude each other by default. With that off, a click on a
    // checked radio would clear it, so the click handlers below set both states themselves;
    // setChecked does not emit clicked, so they do not call each other.
    m_pPolynom->setAutoExclusive(false);
    m_pPoints->setAutoExclusive(false);
    m_pHorn = Named(new QCheckBox(LoadQString(73044), this), 1261);
    auto* interp = Named(new QPushButton(LoadQString(73045), this), 1268);
    auto* ok = Named(new QPushButton(LoadQString(73046), this), 1);
    auto* cancel = Named(new QPushButton(LoadQString(73047), this), 2);
    ok->setDefault(true);

    auto* types = new QHBoxLayout;
    types->addWidget(m_pCorrection);
    types->addWidget(m_pPolynom);
    types->addWidget(m_pPoints);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(interp);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(types);
    box->addWidget(m_pHorn);
    box->addLayout(buttons);

    connect(m_pPolynom, &QRadioButton::clicked, this, [this] {
        m_params.calibrationType = 1;
        m_pPolynom->setChecked(true);
        m_pPoints->setChecked(false);
    });
    connect(m_pPoints, &QRadioButton::clicked, this, [this] {
        m_params.calibrationType = 0;
        m_pPoints->setChecked(true);
        m_pPolynom->setChecked(false);
    });
    connect(m_pHorn, &QCheckBox::toggled, this, [this](bool on) { m_params.mode = on ? 2 : 1; });
    connect(interp, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnInterpolation(); }); });
    connect(ok, &QPushButton::clicked, this, &CMetrologyParameters::accept);
    connect(cancel, &QPushButton::clicked, this, &CMetrologyParameters::reject);
}

// Gives nullptr for an id that no child carries.
QWidget* CMetrologyParameters::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// Filling waits for the first show because the caller sets m_params after construction. The flag
// keeps a later show from overwriting what has been typed.
void CMetrologyParameters::showEvent(QShowEvent* e) {
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
}

void CMetrologyParameters::OnInitDialog() {
    const int ints[4] = {m_params.firstAmp, m_params.lastAmp, m_params.uklon, m_params.rost};
    for (int i = 0; i < 4; ++i)
        m_pEdit[i]->setText(QString::number(ints[i]));
    // The number of decimals matters beyond display, since accept reads the text back: a P2 of
    // 0.123456 is shown as 0.12346 and returned as that.
    m_pEdit[4]->setText(QString::asprintf("%.1f", double(m_params.p[0])));
    m_pEdit[5]->setText(QString::asprintf("%.1f", double(m_params.p[1])));
    for (int i = 2; i < 5; ++i)
        m_pEdit[4 + i]->setText(QString::asprintf("%.5f", double(m_params.p[i])));
    m_pCorrection->setChecked(m_params.correction);
    m_pPolynom->setChecked(m_params.calibrationType == 1);
    m_pPoints->setChecked(m_params.calibrationType != 1);
    m_pPolynom->setEnabled(m_bTypeChoiceEnabled);
    m_pPoints->setEnabled(m_bTypeChoiceEnabled);
    // toggled also fires on setChecked, so the signal is blocked while loading. Mode 0 therefore
    // stays 0 until the user switches the box.
    const QSignalBlocker quiet(m_pHorn);
    m_pHorn->setChecked(m_params.mode == 2);
}

// The parabola dialog starts from zeros, not from the present P2..P4, and accepting it replaces
// all three. The edits must be rewritten along with m_params.p, because accept takes the
// coefficients from the edits.
void CMetrologyParameters::OnInterpolation() {
    CInterpolParabolDlg d(this);
    if (d.exec() != QDialog::Accepted)
        return;
    m_params.p[2] = d.A;
    m_params.p[3] = d.B;
    m_params.p[4] = d.C;
    for (int i = 2; i < 5; ++i)
        m_pEdit[4 + i]->setText(QString::asprintf("%.5f", double(m_params.p[i])));
}

void CMetrologyParameters::accept() {
    // Without a show the edits are still empty and would read as zeros, so they are filled from
    // m_params first.
    if (!m_bInitialised)
        OnInitDialog();
    m_params.firstAmp = Integer(m_pEdit[0]);
    m_params.lastAmp = Integer(m_pEdit[1]);
    m_params.uklon = Integer(m_pEdit[2]);
    m_params.rost = Integer(m_pEdit[3]);
    // The calibration type and the mode are not read here; their handlers have already stored
    // them.
    m_params.correction = m_pCorrection->isChecked();
    for (int i = 0; i < 5; ++i)
        m_params.p[i] = Number(m_pEdit[4 + i]);
    QDialog::accept();
}

CInterpolParabolDlg::CInterpolParabolDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(73048));
    auto* grid = new QGridLayout;
    const char* rows[3] = {"X", "Y", ""};
    // Positions 0..2 hold X, 3..5 hold Y and 6..8 hold A, B, C, with ids running on from 1558
    // without a gap.
    for (int i = 0; i < 9; ++i)
        m_pEdit[i] = Named(new QLineEdit(this), 1558 + i);
    for (int r = 0; r < 2; ++r) {
        grid->addWidget(new QLabel(U(rows[r]), this), r, 0);
        for (int c = 0; c < 3; ++c)
            grid->addWidget(m_pEdit[r * 3 + c], r, c + 1);
    }
    const char* abc[3] = {"A", "B", "C"};
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(new QLabel(U(abc[c]), this), 2 + c, 0);
        grid->addWidget(m_pEdit[6 + c], 2 + c, 1);
    }
    auto* calc = Named(new QPushButton(LoadQString(73049), this), 1268);
    auto* ok = Named(new QPushButton(LoadQString(73046), this), 1);
    auto* cancel = Named(new QPushButton(LoadQString(73047), this), 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(calc);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);
    connect(calc, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnCalculate(); }); });
    connect(ok, &QPushButton::clicked, this, &CInterpolParabolDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CInterpolParabolDlg::reject);
    UpdateControls();
}

// 1561 gives position 3, the first Y; an id outside the range gives nullptr.
QLineEdit* CInterpolParabolDlg::Edit(int id) const { return id >= 1558 && id <= 1566 ? m_pEdit[id - 1558] : nullptr; }

// Only the X and Y boxes are read. Anything typed into the A, B or C boxes is replaced by the next
// UpdateControls.
bool CInterpolParabolDlg::Fit() {
    for (int i = 0; i < 3; ++i) {
        X[i] = Number(m_pEdit[i]);
        Y[i] = Number(m_pEdit[3 + i]);
    }
    return metrology::FitParabola(X, Y, A, B, C);
}

// Rewrites the inputs with one decimal, and the next Fit reads that text: after 12.34 has been
// calculated the box holds 12.3, and a second fit works from 12.3. A, B and C keep their full
// precision in the members, whatever the four decimals show.
void CInterpolParabolDlg::UpdateControls() {
    for (int i = 0; i < 3; ++i) {
        m_pEdit[i]->setText(QString::asprintf("%.1f", double(X[i])));
        m_pEdit[3 + i]->setText(QString::asprintf("%.1f", double(Y[i])));
    }
    m_pEdit[6]->setText(QString::asprintf("%.4f", double(A)));
    m_pEdit[7]->setText(QString::asprintf("%.4f", double(B)));
    m_pEdit[8]->setText(QString::asprintf("%.4f", double(C)));
}

void CInterpolParabolDlg::OnCalculate() {
    const bool ok = Fit();
    // Refreshed after a failed fit too, so the boxes show how the input was read: "1,5" turns into
    // 1.0.
    UpdateControls();
    if (!ok)
        ShowMessage("Error parameters", {}, MsgIcon::None);
}

void CInterpolParabolDlg::accept() {
    // Calculates again so that a successful fit belongs to the X and Y now in the boxes, even if
    // 1268 was not pressed after the last change.
    GuardCommand([this] { OnCalculate(); });
    QDialog::accept();
}

} // namespace dlv
