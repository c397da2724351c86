/*
 * Shows a table of how often the step between traces falls into each class, with the class width
 * and the row count chosen by the operator. exec fills the spins and the list before the modal
 * loop starts, so m_pProfile has to be set by then; the Apply button repeats the same computation.
 */
#include "StepSizes.h"
#include "ViewDialogControls.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace dlv {

CStepSizes::CStepSizes(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54232));
    auto* grid = new QGridLayout(this);
    m_pList = new QListWidget(this);
    m_pWidthSpin = viewdlg::Spin(this, 1, 100);
    m_pRowsSpin = viewdlg::Spin(this, 2, 100);
    auto* apply = new QPushButton(LoadQString(54233), this);
    grid->addWidget(m_pList, 0, 0, 4, 1);
    grid->addWidget(new QLabel(LoadQString(54235), this), 0, 1);
    grid->addWidget(m_pWidthSpin, 0, 2);
    grid->addWidget(new QLabel(LoadQString(54236), this), 1, 1);
    grid->addWidget(m_pRowsSpin, 1, 2);
    grid->addWidget(apply, 2, 1, 1, 2);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(box, 4, 0, 1, 3);
    connect(apply, &QPushButton::clicked, this, &CStepSizes::OnApply);
}

int CStepSizes::exec() {
    OnInitDialog();
    return QDialog::exec();
}

bool CStepSizes::OnInitDialog() {
    if (!m_pProfile) {
        ShowMessage(LoadString(54234));
        return false;
    }
    // The spins are loaded first because OnApply reads both numbers back from them and overwrites
    // the members.
    viewdlg::SetSpin(m_pWidthSpin, m_nStepWidth, 1, 100);
    viewdlg::SetSpin(m_pRowsSpin, m_nRows, 2, 100);
    OnApply();
    return true;
}

void CStepSizes::OnApply() {
    m_nStepWidth = m_pWidthSpin->value();
    m_nRows = m_pRowsSpin->value();
    m_pList->clear();
    if (!m_pProfile)
        return;
    const int w = m_nStepWidth, n = m_nRows;
    const std::unique_ptr<int[]> table = m_pProfile->CalcStepHistogram(w, n);
    if (!table)
        return;
    // The table holds n class bounds followed by n counts, so with 22 rows the counts start at
    // index 22.
    const int* b = table.get();
    const int* c = table.get() + n;
    for (int k = 0; k < n; ++k) {
        // The last row is tested first: it has no bound of its own and reuses b[n - 2], which the
        // spin's minimum of 2 keeps in range.
        if (k == n - 1)
            m_pList->addItem(QString::asprintf(">%d\t%d", b[n - 2], c[k]));
        else if (k == 1)
            m_pList->addItem(QString::asprintf("=0\t%d", c[1]));
        else
            m_pList->addItem(QString::asprintf("<%d\t%d", b[k], c[k]));
    }
}

} // namespace dlv
