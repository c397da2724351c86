/*
 * Shows antenna units being identified row by row, with a running marquee in the row being worked
 * on. The acquisition side calls SetBlockCount and SetChannelText, which move the atomic current
 * row; the marquee thread posts numbered frames, and ShowFrame draws them on the window thread
 * wherever that row is by then. SetBlockCount locks the owner's detection control, and either
 * button reports to the owner, hides the window and unlocks it again.
 */
#include "CABDetection.h"

#include "QtStringTable.h"
#include "StringTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace dlv {

namespace {
// Rows count from 1, so slot 0 is only padding in both tables.
const int kEditIds[] = {0, 1405, 1410, 1415, 1020, 1022, 1024};
const int kLabelIds[] = {0, 1004, 1003, 1005, 1006, 1007, 1008};
} // namespace

QString CABDetection::Frame(int k) {
    static const char *const frames[] = {"     S", "    Se", "   Sea", "  Sear", " Searc", "Search",
                                         "earch ", "arch  ", "rch   ", "ch    ", "h     ", "      "};
    // The double modulo keeps negative k in range: -1 gives -1, then 11, the blank last frame.
    return QString::fromLatin1(frames[((k % 12) + 12) % 12]);
}

CABDetection::CABDetection(QWidget *ownerWindow, IDetectionOwner *owner) : QDialog(ownerWindow), m_pOwner(owner) {
    setWindowTitle(LoadQString(64984));
    setModal(false);
    auto *grid = new QGridLayout(this);
    for (int r = 1; r <= kRows; ++r) {
        m_pLabels[r] = new QLabel(QString::fromStdString(StrChannel(r)), this);
        m_pLabels[r]->setObjectName(QString::number(kLabelIds[r]));
        m_pEdits[r] = new QLineEdit(this);
        m_pEdits[r]->setReadOnly(true);
        m_pEdits[r]->setObjectName(QString::number(kEditIds[r]));
        m_pEdits[r]->setMinimumWidth(220);
        grid->addWidget(m_pLabels[r], r - 1, 0);
        grid->addWidget(m_pEdits[r], r - 1, 1);
    }
    auto *h = new QHBoxLayout;
    m_pUse = new QPushButton(LoadQString(64988), this);
    m_pStop = new QPushButton(LoadQString(64989), this);
    h->addWidget(m_pUse);
    h->addWidget(m_pStop);
    grid->addLayout(h, kRows, 0, 1, 2);
    connect(m_pUse, &QPushButton::clicked, this, [this] { OnUse(); });
    connect(m_pStop, &QPushButton::clicked, this, [this] { OnStop(); });
    // Started last, because the posted frames use the edits built above.
    m_marquee = std::thread([this] { Animate(); });
}

std::string CABDetection::StrChannel(int r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, LoadString(64987).c_str(), r);
    return buf;
}

CABDetection::~CABDetection() {
    hide();
    {
        // Setting the flag under the lock keeps the marquee from testing it, missing the notify
        // and then sleeping out its full interval. The join must come before the members the
        // thread uses are destroyed.
        std::lock_guard<std::mutex> lk(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_marquee.joinable())
        m_marquee.join();
    // The caller's pointer may meanwhile hold another window, so it is cleared only if it still
    // names this one.
    if (m_ppSelf && *m_ppSelf == this)
        *m_ppSelf = nullptr;
}

void CABDetection::Create(CABDetection **self) {
    m_ppSelf = self;
    if (self)
        *self = this;
}

void CABDetection::Animate() {
    // Posts a frame every 100 ms until told to stop; the window is only
    // touched on its own thread.
    std::unique_lock<std::mutex> lk(m_lock);
    for (int k = 0; !m_bStop; ++k) {
        // The lock is held here, which is harmless to the window thread because a queued call
        // returns without waiting for it. The wait below releases the lock, and that is when the
        // destructor can set the flag.
        QMetaObject::invokeMethod(this, [this, k] { ShowFrame(k); }, Qt::QueuedConnection);
        m_wake.wait_for(lk, std::chrono::milliseconds(100), [&] { return m_bStop; });
    }
}

void CABDetection::ShowFrame(int frame) {
    // Read once, so that the range test and the index below use the same row.
    const int row = m_nCurRow;
    if (row > kRows)
        m_pEdits[1]->setText(LoadQString(64985));
    else
        m_pEdits[RowOf(row)]->setText(Frame(frame));
}

QLineEdit *CABDetection::Row(int row) const { return row >= 1 && row <= kRows ? m_pEdits[row] : nullptr; }
QLabel *CABDetection::Label(int row) const { return row >= 1 && row <= kRows ? m_pLabels[row] : nullptr; }

bool CABDetection::SetChannelText(const QString &text, int row) {
    // After text for row 2 the current row is 3, so the next frames go there and leave the new
    // text standing.
    m_nCurRow = row + 1;
    if (row > kRows) {
        m_pEdits[1]->setText(LoadQString(64985));
        return false;
    }
    m_pEdits[RowOf(row)]->setText(text);
    return true;
}

void CABDetection::SetBlockCount(int currentRow, int rows) {
    if (m_pOwner)
        m_pOwner->EnableDetectionControl(false);
    m_nCurRow = currentRow;
    if (rows != m_nRowsShown) {
        // m_nRowsShown keeps the count as given, which may exceed the six rows that exist, hence
        // the min.
        for (int r = 1; r <= std::min(m_nRowsShown, kRows); ++r)
            m_pLabels[r]->show();
        if (m_nRowsShown > kRows)
            m_pLabels[6]->setText(LoadQString(64986));
        m_nRowsShown = rows;
        for (int r = 1; r <= kRows; ++r) {
            m_pLabels[r]->setVisible(r <= rows);
            m_pEdits[r]->setVisible(r <= rows);
        }
        if (currentRow <= 1)
            for (int r = 2; r <= kRows; ++r) {
                m_pLabels[r]->hide();
                m_pEdits[r]->hide();
            }
        adjustSize();
    }
    // With an unchanged count, a call for row 2 to 6 only reveals the row it names, so the list
    // can grow as the identification advances.
    if (currentRow <= 1) {
        m_pLabels[1]->show();
        m_pEdits[1]->show();
        for (int r = 2; r <= kRows; ++r)
            m_pEdits[r]->hide();
    } else if (currentRow > kRows) {
        m_pLabels[1]->setText(LoadQString(64985));
    } else {
        m_pLabels[currentRow]->show();
        m_pEdits[currentRow]->show();
    }
    show();
    raise();
    update();
    m_bVisible = true;
}

void CABDetection::OnUse() {
    if (m_pOwner)
        m_pOwner->UseDetectedBlocks(std::max(m_nCurRow - 1, 1));
    hide();
    m_bVisible = false;
    if (m_pOwner)
        m_pOwner->EnableDetectionControl(true);
}

void CABDetection::OnStop() {
    if (m_pOwner)
        m_pOwner->CancelDetection();
    hide();
    m_bVisible = false;
    if (m_pOwner)
        m_pOwner->EnableDetectionControl(true);
}

} // namespace dlv
