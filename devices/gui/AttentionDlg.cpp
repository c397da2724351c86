/*
 * Runs lengthy device work on a worker thread while small progress windows report it.
 * RunDeviceWork starts the worker and turns a local event loop; calls the worker makes to Open,
 * SetPos and Close are carried by OnWindowThread to the application's thread, which that loop
 * keeps serving. Each carried call blocks the worker until the window has been updated, so the
 * steps appear in the order the work makes them.
 */
#include "AttentionDlg.h"

#include "QtStringTable.h"
#include "StringTable.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include <thread>

namespace dlv {

namespace {

constexpr unsigned kIdsTitleAttentionDlg = 65916, kIdsText = 65917;

// Runs f on the window thread and waits for it.
void OnWindowThread(const std::function<void()> &f) {
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so f runs directly there.
    if (!app || QThread::currentThread() == app->thread())
        f();
    else
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

} // namespace

CAttentionDlg::CAttentionDlg() : QDialog(nullptr) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(kIdsTitleAttentionDlg));
    auto *v = new QVBoxLayout(this);
    auto *text = new QLabel(LoadQString(kIdsText), this);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName("1069");
    m_pBar->setMinimumWidth(300);
    v->addWidget(m_pBar);
    // Override cursors stack, so each window adds one here and its destructor takes one off.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CAttentionDlg::~CAttentionDlg() { QApplication::restoreOverrideCursor(); }

CRomProgressWindows::~CRomProgressWindows() {
    if (m_pDlg)
        delete m_pDlg.data();
}

void CRomProgressWindows::Open(const std::string &title, int hi) {
    OnWindowThread([&] {
        if (m_pDlg)
            delete m_pDlg.data();
        m_pDlg = new CAttentionDlg;
        if (!title.empty())
            m_pDlg->setWindowTitle(QString::fromStdString(title));
        m_pDlg->Bar()->setRange(0, hi);
        m_pDlg->Bar()->setValue(0);
        m_pDlg->show();
        m_shown.push_back(m_pDlg->windowTitle().toStdString() + " 0.." + std::to_string(hi));
    });
}

void CRomProgressWindows::SetPos(int pos) {
    OnWindowThread([&] {
        if (!m_pDlg)
            return;
        m_pDlg->Bar()->setValue(pos);
        m_shown.push_back("pos " + std::to_string(pos));
    });
}

void CRomProgressWindows::Close() {
    OnWindowThread([&] {
        if (!m_pDlg)
            return;
        m_pDlg->close();
        m_shown.push_back("close");
    });
}

bool RunDeviceWork(QWidget *, const std::function<bool()> &work) {
    if (!QCoreApplication::instance())
        return work();
    QEventLoop loop;
    bool result = false;
    std::thread worker([&] {
        result = work();
        // Queued rather than called directly: if the work ends before exec starts, the quit waits
        // in the queue instead of being lost.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // The windows paint and the message boxes the work shows take input
    // (their own loops); the rest waits until the work is done.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker still uses loop and result, so it must have ended before either goes out of
    // scope.
    worker.join();
    return result;
}

} // namespace dlv
