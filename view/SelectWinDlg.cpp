/*
 * Lets the user pick a run of traces by first trace, last trace and size, and adjusts the other
 * values whenever one of the three is edited. The caller fills m_nTotal, m_nFirst, m_nLast and
 * m_strText and then runs exec, which limits them and loads the boxes. Edits go straight into the
 * fields, so after a cancel they need not hold the values passed in.
 */
#include "SelectWinDlg.h"
#include "ViewDialogControls.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

namespace dlv {

CSelectWinDlg::CSelectWinDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54200));
    auto* form = new QFormLayout(this);
    m_pText = new QLabel(this);
    form->addRow(m_pText);
    m_pFirst = viewdlg::Spin(this, 0, 0);
    m_pLast = viewdlg::Spin(this, 0, 0);
    m_pSize = viewdlg::Spin(this, 0, 0);
    form->addRow(LoadQString(54201), m_pFirst);
    form->addRow(LoadQString(54202), m_pLast);
    form->addRow(LoadQString(54203), m_pSize);
    form->addRow(viewdlg::OkCancel(this));
    connect(m_pFirst, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnFirstChanged);
    connect(m_pLast, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnLastChanged);
    connect(m_pSize, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnSizeChanged);
}

int CSelectWinDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CSelectWinDlg::OnInitDialog() {
    m_pText->setText(m_strText);
    m_nSize = m_nLast - m_nFirst;
    m_nTotal = std::max(m_nTotal, 0);
    // The order of the limits matters. With m_nTotal 0, first goes to -1 here and back to 0 on the
    // next step; last is then held between first and the total.
    if (m_nFirst >= m_nTotal)
        m_nFirst = m_nTotal - 1;
    m_nFirst = std::max(m_nFirst, 0);
    m_nLast = std::min(m_nLast, m_nTotal);
    m_nLast = std::max(m_nLast, m_nFirst);
    viewdlg::SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    viewdlg::SetSpin(m_pLast, m_nLast, 0, m_nTotal);
    m_nSize = m_nLast - m_nFirst;
    viewdlg::SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
}

// Keeps the size and moves last, shrinking the size where the profile ends sooner: of 1000 traces,
// first 900 with size 300 gives size 100 and last 1000.
void CSelectWinDlg::OnFirstChanged(int v) {
    m_nFirst = v;
    m_nSize = m_pSize->value();
    viewdlg::SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
    m_nSize = m_pSize->value();
    m_nLast = m_nFirst + m_nSize;
    if (m_nLast > m_nTotal) {
        m_nLast = m_nTotal;
        m_nSize = m_nTotal - m_nFirst;
        viewdlg::SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
    }
    viewdlg::SetSpin(m_pLast, m_nLast, 0, m_nTotal);
}

void CSelectWinDlg::OnLastChanged(int v) {
    m_nLast = v;
    m_nFirst = m_pFirst->value();
    m_nSize = m_nLast - m_nFirst;
    // A last trace typed below first takes first along and leaves an empty section: first 400,
    // last 300 gives first 300, size 0.
    if (m_nSize < 0) {
        m_nFirst = m_nLast;
        m_nSize = 0;
        viewdlg::SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    }
    // Over the limit the last trace stays as typed and first moves up: first 100000, last 600000
    // gives first 350000.
    if (m_nSize > kMaxSize) {
        m_nSize = kMaxSize;
        m_nFirst = m_nLast - kMaxSize;
        viewdlg::SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    }
    viewdlg::SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
}

void CSelectWinDlg::OnSizeChanged(int v) {
    m_nSize = v;
    m_nFirst = m_pFirst->value();
    m_nLast = m_nFirst + m_nSize;
    viewdlg::SetSpin(m_pLast, m_nLast, 0, m_nTotal);
}

void CSelectWinDlg::accept() {
    m_nLast = viewdlg::ReadSpin(m_pLast);
    m_nFirst = viewdlg::ReadSpin(m_pFirst);
    m_nSize = viewdlg::ReadSpin(m_pSize);
    QDialog::accept();
}

} // namespace dlv
