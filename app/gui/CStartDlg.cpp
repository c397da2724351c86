/*
 * Shows two large buttons and turns a click into a queued command of the main frame. Post looks
 * the command up by number, queues its trigger and closes the window, which deletes itself.
 */
#include "CStartDlg.h"

#include "CommandIds.h"
#include "MainFrame.h"
#include "ScanCommand.h"
#include "StringTable.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dlv {

CStartDlg::CStartDlg(CMainFrame *owner) : QDialog(owner), m_pOwner(owner) {
    // Closing deletes the object, whether a button or an opened document closes it, so a plain
    // pointer to it must not be kept.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(LoadString(65738)));
    auto *layout = new QVBoxLayout(this);
    m_pOpen = new QPushButton(QString::fromStdString(LoadString(65739)), this);
    m_pOpen->setObjectName("1");
    m_pScan = new QPushButton(QString::fromStdString(LoadString(65740)), this);
    m_pScan->setObjectName("1390");
    QFont big = m_pOpen->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    for (QPushButton *b : {m_pOpen, m_pScan}) {
        b->setFont(big);
        b->setMinimumSize(360, 80);
        layout->addWidget(b);
    }
    m_pOpen->setDefault(true);
    connect(m_pOpen, &QPushButton::clicked, this, [this] { Post(cmd::kFileOpen); });
    connect(m_pScan, &QPushButton::clicked, this, [this] { Post(kScanCommand); });
}

void CStartDlg::Create() {
    show();
    // A timer on this window: it fires only while the window exists.
    QTimer::singleShot(500, this, [this] {
        raise();
        activateWindow();
        setFocus();
    });
}

void CStartDlg::Post(unsigned command) {
    // Queued: the command runs after this window is gone.
    if (QAction *a = m_pOwner ? m_pOwner->Command(command) : nullptr)
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
    // The window closes even when there is no owner or the command is unknown; nothing is queued
    // then.
    close();
}

} // namespace dlv
