/*
 * Every setter wraps its change in a closure and hands it to Post, which queues it on the window's
 * event loop, so changes take effect later and in the order they were posted. Cancelling runs the
 * other way: the button and Escape only raise a flag, and the code doing the copy has to poll it
 * and end the window itself.
 */
#include "CopyFilesDlg.h"

#include "StringTable.h"

#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace dlv {

namespace {
QString Q(const std::string &s) {
    return QString::fromStdString(s);
}
} // namespace

CCopyFilesDlg::CCopyFilesDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(Q(LoadString(64995)));
    auto *grid = new QGridLayout(this);
    auto field = [&](const char *id, int row) {
        auto *l = new QLabel(this);
        l->setObjectName(id);
        l->setMinimumWidth(320);
        grid->addWidget(l, row, 0, 1, 2);
        return l;
    };
    m_file = field("1004", 0);
    m_remaining = field("1405", 1);
    m_time = field("1410", 2);
    m_counts = field("1415", 3);
    m_bar = new QProgressBar(this);
    grid->addWidget(m_bar, 4, 0, 1, 2);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName("2");
    grid->addWidget(m_cancel, 5, 1);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_bCancel = true; });
}

void CCopyFilesDlg::reject() { m_bCancel = true; }

// Queued even when the caller is already on the window's thread, so nothing changes until its
// event loop runs. The guarded pointer drops a change that outlives the window.
void CCopyFilesDlg::Post(std::function<void()> f) {
    QPointer<CCopyFilesDlg> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, f = std::move(f)] {
            if (self)
                f();
        },
        Qt::QueuedConnection);
}

void CCopyFilesDlg::SetTitle(const std::string &t) {
    Post([this, t] { setWindowTitle(Q(t)); });
}
void CCopyFilesDlg::SetFile(const std::string &t) {
    Post([this, t] { m_file->setText(Q(t)); });
}
void CCopyFilesDlg::SetRemaining(const std::string &t) {
    Post([this, t] { m_remaining->setText(Q(t)); });
}
void CCopyFilesDlg::SetTime(const std::string &t) {
    Post([this, t] { m_time->setText(Q(t)); });
}
void CCopyFilesDlg::SetCounts(const std::string &t) {
    Post([this, t] { m_counts->setText(Q(t)); });
}
void CCopyFilesDlg::SetRange(int max) {
    // At least 1, because a range of 0 to 0 turns the Qt bar into a busy indicator.
    Post([this, max] { m_bar->setRange(0, std::max(max, 1)); });
}
void CCopyFilesDlg::SetPos(int pos) {
    // QProgressBar ignores values beyond its maximum, so 12 of 10 is shown as 10. The maximum is
    // read when the closure runs, after any range posted earlier.
    Post([this, pos] { m_bar->setValue(std::min(pos, m_bar->maximum())); });
}
void CCopyFilesDlg::ClearTexts() {
    Post([this] {
        m_file->clear();
        m_remaining->clear();
        m_time->clear();
    });
}

} // namespace dlv
