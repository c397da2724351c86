/*
 * Shows a busy bar in a modeless window for work without a known length. The constructor sets the
 * defaults, Begin adapts title, block count and interval and starts the bar from its first
 * position, and End stops it before hiding the window.
 */
#include "CBProgressDlg.h"

#include "StringTable.h"

#include <QVBoxLayout>

namespace dlv {

CBProgressDlg::CBProgressDlg(QWidget *owner) : QDialog(owner), m_pOwner(owner) {
    setWindowTitle(QString::fromStdString(LoadString(64990)));
    setModal(false);
    m_pBar = new CQBBusyProgressCtrl(10, 0, this);
    m_pBar->setObjectName("1449");
    m_pBar->setMinimumSize(240, 18);
    auto *v = new QVBoxLayout(this);
    v->addWidget(m_pBar);
    // The busy window's own set-up: a forward run of growing bars.
    m_pBar->SetBusyType(CQBBusyProgressCtrl::kForwardWrap);
    m_pBar->SetBlocks(20);
    m_pBar->SetRange(0, 100);
    m_pBar->SetBlockGap(2);
    m_pBar->SetInterval(200);
    m_pBar->SetMode(CQBBusyProgressCtrl::kBusy);
    m_pBar->SetBusyFill(CQBBusyProgressCtrl::kGrowingBar);
    m_pBar->SetRunLength(5);
}

void CBProgressDlg::Begin(const QString &title, int blocks, int intervalMs) {
    setWindowTitle(title);
    m_pBar->SetBlocks(blocks);
    m_pBar->SetInterval(intervalMs);
    m_pBar->SetRunLength(5); // re-applies the fill to the new block count
    m_pBar->Reset();
    show();
    m_pBar->Start();
}

void CBProgressDlg::End() {
    m_pBar->StopThread();
    hide();
}

void CBProgressDlg::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    if (m_pOwner) {
        const QRect o = m_pOwner->frameGeometry();
        // The local centre is half the window's size, so subtracting it yields the top left
        // corner: for an owner centred at 500,400 and a 240 by 60 window, 500-119 and 400-29 give
        // 381,371.
        move(o.center() - rect().center());
    }
}

} // namespace dlv
