/*
 * Sends model progress either to a progress window or to the status bar, chosen when the outermost
 * Begin runs, so a ProgressWindowScope must already be in place then. Nested Begin and End pairs
 * only count depth; positions are taken relative to the outermost lo.
 */
#include "QtProgressSink.h"

#include "MyStatusBar.h"
#include "ProgressDlg.h"

#include <QApplication>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

namespace dlv {

QtProgressSink::QtProgressSink() = default;

QtProgressSink::~QtProgressSink() { delete m_pDlg; }

void QtProgressSink::Begin(const std::string&, int lo, int hi) {
    // Workers other than the GUI thread report nothing.
    if (QThread::currentThread() != qApp->thread())
        return;
    if (m_nDepth++ > 0)
        return;
    m_nLo = lo;
    if (m_pWindowParent) {
        m_pDlg = new CProgressDlg(m_pWindowParent);
        // A range of 0 to 0 would turn the bar into a busy indicator, hence at least 1.
        m_pDlg->m_progress->setRange(0, std::max(1, hi - lo));
        m_pDlg->Create();
        m_pDlg->repaint();
    } else {
        m_pBar = std::make_unique<CMyStatusBar>();
        m_pBar->Begin(hi - lo);
    }
}

bool QtProgressSink::SetPos(int pos) {
    // Progress from other threads is dropped, since the widgets belong to the GUI thread.
    if (QThread::currentThread() != qApp->thread())
        return true;
    if (m_pDlg) {
        m_pDlg->m_progress->setValue(pos - m_nLo);
        m_pDlg->m_progress->repaint();
    } else if (m_pBar) {
        m_pBar->SetPos(pos - m_nLo);
    }
    return true;
}

void QtProgressSink::End() {
    if (QThread::currentThread() != qApp->thread() || m_nDepth == 0)
        return;
    if (--m_nDepth > 0)
        return;
    delete m_pDlg;
    m_pDlg = nullptr;
    m_pBar.reset();
}

} // namespace dlv
