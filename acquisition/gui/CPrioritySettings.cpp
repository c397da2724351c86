/*
 * Offers two rows of five buttons that change the owner's worker and drawing priorities at once,
 * without waiting for OK. The constructor remembers both values before a button can be pressed;
 * reject puts them back, while accepting keeps what was set. After each click the handlers set the
 * marks of the whole row again, since the button groups do not do it.
 */
#include "CPrioritySettings.h"

#include "CScanDlg.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dlv {

namespace {


// Largest to smallest: the texts, and the priority each button of a group sets.
constexpr unsigned kTexts[5] = {66710, 66711, 66712, 66713, 66714};
// Position i joins a text, a priority and the two button ids, so these tables must be reordered
// together.
constexpr int kPriorities[5] = {15, 2, 0, -2, -15};
constexpr int kWorkerIds[5] = {1295, 1523, 1524, 1296, 1299};
constexpr int kDrawIds[5] = {1305, 1306, 1307, 1308, 1309};

} // namespace

CPrioritySettings::CPrioritySettings(CScanDlg *owner) : QDialog(owner), m_pOwner(owner) {
    setWindowTitle(LoadQString(307));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *v = new QVBoxLayout(this);
    const unsigned titles[2] = {66708, 66709};
    const int *ids[2] = {kWorkerIds, kDrawIds};
    for (int g = 0; g < 2; ++g) {
        auto *box = new QGroupBox(LoadQString(titles[g]), this);
        auto *row = new QHBoxLayout(box);
        m_pGroups[g] = new QButtonGroup(this);
        m_pGroups[g]->setExclusive(false); // a refused priority may leave none marked
        for (int i = 0; i < 5; ++i) {
            auto *b = new QPushButton(LoadQString(kTexts[i]), box);
            b->setObjectName(QString::number(ids[g][i]));
            b->setCheckable(true);
            row->addWidget(b);
            m_pGroups[g]->addButton(b, ids[g][i]);
            const int p = kPriorities[i];
            // Setting a mark from code does not emit clicked, so the handlers can mark buttons
            // without calling themselves again.
            connect(b, &QPushButton::clicked, this, [this, g, p] { g == 0 ? OnWorker(p) : OnDrawing(p); });
        }
        v->addWidget(box);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPrioritySettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPrioritySettings::reject);
    v->addWidget(buttons);
    if (m_pOwner) {
        m_nSavedWorkerPriority = m_pOwner->WorkerPriority();
        m_nSavedDrawPriority = m_pOwner->m_nDrawPriority;
    }
    MarkWorker();
    for (int i = 0; i < 5; ++i)
        m_pGroups[1]->button(kDrawIds[i])->setChecked(m_pOwner && kPriorities[i] == m_pOwner->m_nDrawPriority);
}

// Searching both groups is unambiguous because no id occurs in both; an unknown id gives null.
QAbstractButton *CPrioritySettings::Button(int id) const {
    for (QButtonGroup *g : m_pGroups)
        if (QAbstractButton *b = g->button(id))
            return b;
    return nullptr;
}

// Only the lowest bit of the group number counts, which keeps the index within the two groups.
int CPrioritySettings::Marked(int group) const {
    const QButtonGroup *g = m_pGroups[group & 1];
    for (QAbstractButton *b : g->buttons())
        if (b->isChecked())
            return g->id(b);
    return 0;
}

// Asks the owner for the priority in force instead of trusting the one requested. A value outside
// the table, such as 1, leaves the row unmarked.
void CPrioritySettings::MarkWorker() {
    const int now = m_pOwner ? m_pOwner->WorkerPriority() : 0;
    for (int i = 0; i < 5; ++i)
        m_pGroups[0]->button(kWorkerIds[i])->setChecked(m_pOwner && kPriorities[i] == now);
}

void CPrioritySettings::OnWorker(int priority) {
    if (!m_pOwner)
        return;
    // A refusal keeps the old priority; its button is marked again.
    if (!m_pOwner->SetWorkerPriority(priority))
        m_pOwner->ShowStatus(LoadString(66715));
    // Needed after success too: the click has already toggled the button, so pressing the marked
    // one would otherwise leave it unmarked.
    MarkWorker();
}

void CPrioritySettings::OnDrawing(int priority) {
    if (!m_pOwner)
        return;
    // Just a value stored in the owner, so unlike the worker's priority it cannot be refused.
    m_pOwner->m_nDrawPriority = priority;
    for (int i = 0; i < 5; ++i)
        m_pGroups[1]->button(kDrawIds[i])->setChecked(kPriorities[i] == priority);
}

// Escape and the window's close button arrive here as well as Cancel. The owner pointer is null
// once the owner is destroyed, and then there is nothing to restore.
void CPrioritySettings::reject() {
    if (m_pOwner) {
        m_pOwner->SetWorkerPriority(m_nSavedWorkerPriority);
        m_pOwner->m_nDrawPriority = m_nSavedDrawPriority;
    }
    QDialog::reject();
}

} // namespace dlv
