/*
 * Recentres the frameless progress window on each show and resize event, as its position depends
 * on its own size; a null parent leaves it where it is.
 */
#include "ProgressDlg.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace dlv {

CProgressDlg::CProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pParent(parent) {
    setModal(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress1069");
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_progress);
    resize(300, 40);
}

bool CProgressDlg::Create() {
    show();
    return true;
}

void CProgressDlg::Centre() {
    if (!m_pParent)
        return;
    const QRect pr = m_pParent->frameGeometry();
    // With the parent at left 100 and width 800 the centre is 500, so a window 300 wide moves to x
    // 350.
    const QPoint c(pr.left() + pr.width() / 2, pr.top() + pr.height() / 2);
    move(c.x() - width() / 2, c.y() - height() / 2);
}

void CProgressDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    Centre();
}

void CProgressDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    Centre();
}

} // namespace dlv
