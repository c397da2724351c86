/*
 * Shows an event log as rows of a list and keeps the two in step. The window installs itself as
 * the log's change handler, so a change there leads to Refresh, which rebuilds the rows, while a
 * double click goes back to the log as a jump to that row. Text posted as an event is added to the
 * log, not to the list. Closing ends in reject, which hides the window.
 */
#include "EventDlg.h"

#include "EventLog.h"
#include "LayeredWindowHelperST.h"
#include "ListBoxST.h"
#include "StringTable.h"

#include <QCloseEvent>
#include <QImage>
#include <QPainter>

namespace dlv {

QList<QImage> EventLogImages() {
    QList<QImage> images;
    const QColor colours[3] = {QColor(0, 160, 0), QColor(230, 150, 0), QColor(140, 140, 140)};
    for (const QColor& c : colours) {
        QImage img(16, 15, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c);
        p.setPen(c.darker());
        p.drawEllipse(QRectF(2, 1.5, 12, 12));
        images.push_back(img);
    }
    return images;
}

CEventDlg::CEventDlg(CEventLog* log, QWidget* parent) : QDialog(parent), m_pLog(log) {
    setWindowTitle(QString::fromStdString(LoadString(32945)));
    setModal(false);
    CLayeredWindowHelperST::SetTransparentPercentage(this, 70);
    resize(360, 240);
    m_pList = new CListBoxST(this);
    m_pList->setObjectName("eventList");
    // For other owner kinds the list gets no images, so the image number of a line draws nothing.
    if (m_pLog->OwnerKind() >= 1 && m_pLog->OwnerKind() <= 3)
        m_pList->SetImageList(EventLogImages());
    connect(m_pList, &CListBoxST::lineDoubleClicked, this, [this](int s) { m_pLog->Jump(s); });
    m_pLog->onChanged = [this] { Refresh(); };
    Refresh();
}

CEventDlg::~CEventDlg() {
    // The handler captures this window, so it must not stay in a log that lives on.
    if (m_pLog)
        m_pLog->onChanged = nullptr;
}

void CEventDlg::AppendDocTitle(const std::string& docTitle) {
    setWindowTitle(QString::fromStdString(LoadString(32945) + ": " + docTitle));
}

void CEventDlg::Refresh() {
    m_pList->ResetContent();
    for (const EventLine& l : m_pLog->Lines()) {
        const int i = m_pList->AddString(QString::fromStdString(l.text), l.image);
        m_pList->SetItemData(i, l.data);
    }
    if (m_pLog->Selection() >= 0)
        m_pList->setCurrentRow(m_pLog->Selection());
}

bool CEventDlg::event(QEvent* e) {
    if (e->type() == EventTextEvent::kType) {
        m_pLog->AddText(static_cast<EventTextEvent*>(e)->m_text);
        if (m_pOwnerWindow)
            m_pOwnerWindow->activateWindow();
        return true;
    }
    return QDialog::event(e);
}

void CEventDlg::closeEvent(QCloseEvent* e) {
    // The event is refused so that reject alone decides what closing does.
    e->ignore();
    reject();
}

void CEventDlg::reject() {
    hide();
    // The acquisition window's log goes with it.
    if (m_pLog->OwnerKind() == 4)
        deleteLater();
    // This still runs for kind 4: deleteLater waits for the event loop, so the members are valid
    // here.
    if (onHidden)
        onHidden();
}

void CEventDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!isMinimized())
        m_pList->setGeometry(0, 0, width() - 1, height() - 1);
}

} // namespace dlv
