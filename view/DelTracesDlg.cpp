/*
 * Picks a range of zero-based trace numbers in two spin boxes, seeded from the sight, and has the
 * view delete it. m_pProfile must be set before Create, since the trace count gives the boxes
 * their limits, and First and Last need Create to have made the boxes.
 */
#include "DelTracesDlg.h"
#include "ToolDialogControls.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "QtStringTable.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSpinBox>

namespace dlv {

CDelTracesDlg::CDelTracesDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71076));
}

CDelTracesDlg::~CDelTracesDlg() {
    if (m_pOwner)
        m_pOwner->m_bDelTracesDlg = false;
}

// Without a profile the count is 2, which gives the boxes the range 0 to 1.
int CDelTracesDlg::TraceCount() const { return m_pProfile ? int(m_pProfile->m_header.nTraces) : 2; }

int CDelTracesDlg::SightTrace() const { return m_pOwner && m_pOwner->m_bSight ? m_pOwner->m_nSightTrace : -1; }

int CDelTracesDlg::First() const { return m_first->value(); }
int CDelTracesDlg::Last() const { return m_last->value(); }

void CDelTracesDlg::Create() {
    const int n = TraceCount(), s = std::max(SightTrace(), 0);
    m_first = new QSpinBox(this);
    m_first->setObjectName(QStringLiteral("first"));
    m_last = new QSpinBox(this);
    m_last->setObjectName(QStringLiteral("last"));
    for (QSpinBox* b : {m_first, m_last}) {
        b->setRange(0, std::max(n - 1, 0));
        // The range has to be set first: a spin box starts with 0 to 99 and clamps, so trace 500
        // would turn into 99.
        b->setValue(s);
        b->setAccelerated(true);
    }
    auto* first = tooldlg::Button(this, "firstTrace", LoadQString(71077));
    auto* last = tooldlg::Button(this, "lastTrace", LoadQString(71078));
    auto* del = tooldlg::Button(this, "delete", LoadQString(71079));
    auto* cancel = tooldlg::Button(this, "cancel", QStringLiteral("Cancel"));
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

void CDelTracesDlg::OnLastTrace() {
    if (!m_pOwner)
        return;
    const int s = SightTrace();
    // With the sight off this takes the end of the profile, index 99 for 100 traces, or 0 without
    // a profile.
    m_last->setValue(s >= 0 ? s : (m_pProfile ? TraceCount() - 1 : 0));
}

void CDelTracesDlg::OnDelete() {
    if (!m_pOwner)
        return;
    m_pOwner->DeleteTraceRange();
    // Counted after the deletion, as the profile may be shorter now; setRange pulls a value above
    // the new limit down to it.
    const int n = TraceCount();
    for (QSpinBox* b : {m_first, m_last})
        b->setRange(0, std::max(n - 1, 0));
    m_last->setValue(m_first->value());
}

} // namespace dlv
