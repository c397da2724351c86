/*
 * Builds two modeless tool windows that collect parameters and leave the work to the view that
 * owns them. The opener constructs a window, sets its public fields and then calls Create, which
 * builds the controls from those fields and shows it. Both windows delete themselves on close, and
 * their destructors clear the flag the view keeps for them. The view is held through a QPointer,
 * so it is tested before each use.
 */
#include "ToolDlgs.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "QtStringTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dlv {
namespace {

QPushButton* ButtonToolDlgs(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The edit's text as a signed integer; false (value untouched) otherwise.
bool ReadInt(const QLineEdit* e, int* value) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

CDeconvDlg::CDeconvDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71070));
}

// The view's flag is reset for owner kind 1 alone, the same condition under which the settings are
// read from and written to the view.
CDeconvDlg::~CDeconvDlg() {
    if (m_pOwner && m_nOwnerKind == 1)
        m_pOwner->m_bDeconvDlg = false;
}

void CDeconvDlg::Create() {
    // The view's last settings replace the defaults here, so m_nOwnerKind must be set before this
    // call. With another kind the fields keep what they hold, by default delay 2, length 128 and
    // type 0.
    if (m_nOwnerKind == 1 && m_pOwner) {
        m_nType = m_pOwner->m_nDeconvMode;
        m_nDelay = m_pOwner->m_nDeconvLag;
        m_nLength = m_pOwner->m_nDeconvLength;
    }
    auto* group = new QGroupBox(LoadQString(71071), this);
    m_predictive = new QRadioButton(LoadQString(71072), group);
    m_predictive->setObjectName(QStringLiteral("predictive"));
    m_peak = new QRadioButton(LoadQString(71073), group);
    m_peak->setObjectName(QStringLiteral("peak"));
    m_predictive->setChecked(m_nType == 1);
    m_peak->setChecked(m_nType == 0);
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(m_predictive);
    gl->addWidget(m_peak);
    m_delay = new QLineEdit(QString::number(m_nDelay), this);
    m_delay->setObjectName(QStringLiteral("delay"));
    m_length = new QLineEdit(QString::number(m_nLength), this);
    m_length->setObjectName(QStringLiteral("length"));
    auto* ok = ButtonToolDlgs(this, "ok", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* apply = ButtonToolDlgs(this, "apply", LoadQString(62604));
    auto* cancel = ButtonToolDlgs(this, "cancel", QStringLiteral("Cancel"));
    // With the button hidden, reject is reached through Esc or by closing the window, and both
    // undo what was applied.
    cancel->hide();
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadQString(71074), this), 0, 0);
    grid->addWidget(m_delay, 0, 1);
    grid->addWidget(new QLabel(LoadQString(71075), this), 1, 0);
    grid->addWidget(m_length, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    // OK keeps what was applied: the window just goes.
    connect(ok, &QPushButton::clicked, this, [this] { QDialog::accept(); });
    connect(apply, &QPushButton::clicked, this, &CDeconvDlg::OnApply);
    connect(cancel, &QPushButton::clicked, this, &CDeconvDlg::reject);
    show();
}

void CDeconvDlg::OnApply() {
    if (m_predictive->isChecked())
        m_nType = 1;
    else if (m_peak->isChecked())
        m_nType = 0;
    // Text that is no integer leaves the previous number in force: with "abc" in the delay field
    // and 2 applied before, 2 is used again.
    ReadInt(m_delay, &m_nDelay);
    ReadInt(m_length, &m_nLength);
    if (m_nOwnerKind == 1 && m_pOwner) {
        m_pOwner->m_nDeconvMode = m_nType;
        m_pOwner->m_nDeconvLag = m_nDelay;
        m_pOwner->m_nDeconvLength = m_nLength;
        // The call stands left of || so that it runs on each press; with m_bApplied first, a
        // second Apply would be short-circuited. One success keeps the flag set even if a later
        // attempt fails.
        m_bApplied = m_pOwner->ApplyDeconvolution(m_nLength, m_nDelay, m_nType) || m_bApplied;
    }
}

void CDeconvDlg::reject() {
    // Only a change this window made is undone; with nothing applied an
    // undo would take back some earlier, unrelated edit.
    if (m_nOwnerKind == 1 && m_pOwner && m_bApplied)
        m_pOwner->Doc()->OnEditUndo();
    QDialog::reject();
}

CDelTracesDlg::CDelTracesDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71076));
}

CDelTracesDlg::~CDelTracesDlg() {
    if (m_pOwner)
        m_pOwner->m_bDelTracesDlg = false;
}

// Without a profile the count is taken as 2, which gives the spins the range 0 to 1.
int CDelTracesDlg::TraceCount() const { return m_pProfile ? int(m_pProfile->m_header.nTraces) : 2; }

int CDelTracesDlg::SightTrace() const { return m_pOwner && m_pOwner->m_bSight ? m_pOwner->m_nSightTrace : -1; }

int CDelTracesDlg::First() const { return m_first->value(); }
int CDelTracesDlg::Last() const { return m_last->value(); }

void CDelTracesDlg::Create() {
    // Both ends start at the sight trace, or at 0 when SightTrace gives -1.
    const int n = TraceCount(), s = std::max(SightTrace(), 0);
    m_first = new QSpinBox(this);
    m_first->setObjectName(QStringLiteral("first"));
    m_last = new QSpinBox(this);
    m_last->setObjectName(QStringLiteral("last"));
    for (QSpinBox* b : {m_first, m_last}) {
        b->setRange(0, std::max(n - 1, 0));
        b->setValue(s);
        b->setAccelerated(true);
    }
    auto* first = ButtonToolDlgs(this, "firstTrace", LoadQString(71077));
    auto* last = ButtonToolDlgs(this, "lastTrace", LoadQString(71078));
    auto* del = ButtonToolDlgs(this, "delete", LoadQString(71079));
    auto* cancel = ButtonToolDlgs(this, "cancel", QStringLiteral("Cancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_first, 0, 0);
    grid->addWidget(first, 0, 1);
    grid->addWidget(m_last, 1, 0);
    grid->addWidget(last, 1, 1);
    grid->addWidget(del, 2, 0);
    grid->addWidget(cancel, 2, 1);
    connect(first, &QPushButton::clicked, this, &CDelTracesDlg::OnFirstTrace);
    connect(last, &QPushButton::clicked, this, &CDelTracesDlg::OnLastTrace);
    connect(del, &QPushButton::clicked, this, &CDelTracesDlg::OnDelete);
    connect(cancel, &QPushButton::clicked, this, &CDelTracesDlg::reject);
    show();
}

void CDelTracesDlg::OnFirstTrace() {
    if (!m_pOwner)
        return;
    m_first->setValue(std::max(SightTrace(), 0));
}

// With the sight off this picks the last trace of the profile, so for 100 traces it gives 99;
// without a profile it gives 0. OnFirstTrace falls back to 0 instead.
void CDelTracesDlg::OnLastTrace() {
    if (!m_pOwner)
        return;
    const int s = SightTrace();
    m_last->setValue(s >= 0 ? s : (m_pProfile ? TraceCount() - 1 : 0));
}

void CDelTracesDlg::OnDelete() {
    if (!m_pOwner)
        return;
    m_pOwner->DeleteTraceRange();
    // The count is read again because the deletion may have changed it. If 100 traces became 90,
    // both ranges end at 89 and setRange pulls a larger value down to that.
    const int n = TraceCount();
    for (QSpinBox* b : {m_first, m_last})
        b->setRange(0, std::max(n - 1, 0));
    // The selection collapses to a single trace, so pressing Delete again does not reuse the old
    // width of the range.
    m_last->setValue(m_first->value());
}

} // namespace dlv
