/*
 * Shows the depth and distance between two measured points in a small frameless window that leaves
 * the keyboard focus where it was. ShowMeasure fills the fields, and each showing places the
 * window anew against the owner.
 */
#include "RuletkaDlg.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace dlv {

CRuletkaDlg::CRuletkaDlg(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint), m_pOwner(owner) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* form = new QFormLayout(this);
    m_pDepth = new QLineEdit(this);
    m_pDistance = new QLineEdit(this);
    for (QLineEdit* e : {m_pDepth, m_pDistance}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    form->addRow(LoadQString(54223), m_pDepth);
    form->addRow(LoadQString(54224), m_pDistance);
    move(0, 2000);
}

void CRuletkaDlg::ShowMeasure(double x0, double d0, double x1, double d1) {
    const std::string f = LoadString(54225);
    // Differences are signed and scaled by 0.01: from 100 to 350 shows 2.5, the reverse -2.5. The
    // loaded format must take exactly one double.
    m_pDistance->setText(QString::asprintf(f.c_str(), (x1 - x0) * 0.01));
    m_pDepth->setText(QString::asprintf(f.c_str(), (d1 - d0) * 0.01));
}

void CRuletkaDlg::showEvent(QShowEvent* e) {
    // 240 pixels left of the owner's right edge, at its top.
    if (QWidget* o = m_pOwner ? m_pOwner->window() : nullptr) {
        const QRect r = o->frameGeometry();
        // QRect::right() is left + width - 1, hence the + 1: an owner 1000 pixels wide at x = 0
        // puts the window at 760.
        move(r.right() + 1 - 240, r.top());
    }
    QDialog::showEvent(e);
}

void CRuletkaDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide(); // the next measurement shows it again
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace dlv
