/*
 * Shows the steps of a processing script as rows of a list and passes the user's wishes back to
 * the script. The script drives the rows through the ScriptWindow methods, while the buttons seek
 * or delete steps in the script or clear m_bContinue, which the script collects with TakeContinue.
 * Either side may end the link: Close when the script lets go, reject when the user does.
 */
#include "ShowScriptDlg.h"

#include "LayeredWindowHelperST.h"

#include "QtStringTable.h"
#include "ScriptSteps.h"
#include "StringTable.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

namespace dlv {

CShowScriptDlg::CShowScriptDlg(CProcScript* script, QWidget* parent) : QDialog(parent), m_pScript(script) {
    setObjectName("dialog217");
    setWindowTitle(LoadQString(71157));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_pList = new QListWidget(this);
    m_pList->setObjectName("list1286");
    m_pDelete = new QPushButton(LoadQString(71079), this);
    m_pDelete->setObjectName("button1381");
    m_pRewind = new QPushButton(LoadQString(71158), this);
    m_pRewind->setObjectName("button1382");
    m_pStop = new QPushButton(LoadQString(71159), this);
    m_pStop->setObjectName("button1269");
    m_pWork = new QPushButton(LoadQString(71160), this);
    m_pWork->setObjectName("button1383");
    // Without this, Enter in the dialog could press one of the buttons, for instance the one that
    // deletes a step.
    for (QPushButton* b : {m_pDelete, m_pRewind, m_pStop, m_pWork})
        b->setAutoDefault(false);
    // The list follows the window's size; the buttons keep their row.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(7, 7, 7, 7);
    grid->addWidget(m_pList, 0, 0, 1, 4);
    grid->addWidget(m_pDelete, 1, 0);
    grid->addWidget(m_pRewind, 1, 1);
    grid->addWidget(m_pStop, 1, 2);
    grid->addWidget(m_pWork, 1, 3);
    // Lets the profile show through while the list stands over it.
    CLayeredWindowHelperST::SetTransparentPercentage(this, 70);
    connect(m_pDelete, &QPushButton::clicked, this, &CShowScriptDlg::OnDeleteStep);
    connect(m_pRewind, &QPushButton::clicked, this, [this] { m_pScript->SeekStep(0); });
    connect(m_pStop, &QPushButton::clicked, this, [this] { m_bContinue = false; });
    resize(320, 240);
}

CShowScriptDlg::~CShowScriptDlg() {
    if (m_pScript)
        m_pScript->WindowGone(this);
}

QString CShowScriptDlg::StepText(unsigned id, bool* found) {
    // The command ids hold the menu texts; a step lists its prompt.
    const ScriptStep* step = FindScriptStep(int(id));
    std::string text = LoadString(step ? step->prompt : id);
    if (found)
        *found = !text.empty();
    // Keeps what follows the last line break: "Open a file\nOpen" becomes "Open". The found flag
    // was set before this cut and so speaks of the whole text.
    const size_t nl = text.rfind('\n');
    if (nl != std::string::npos)
        text = text.substr(nl + 1);
    return QString::fromStdString(text);
}

// The row is added even when no text exists for the id, so that rows keep matching the script's
// steps; the result tells whether a text was found.
bool CShowScriptDlg::AddCommand(unsigned id) {
    bool found = false;
    m_pList->addItem(StepText(id, &found));
    m_pList->setCurrentRow(m_pList->count() - 1);
    return found;
}

bool CShowScriptDlg::Clear() {
    m_pList->clear();
    return true;
}

// An index of -1 means the row after the current one, which is row 0 when none is selected. Past
// the end the selection is cleared and the result is false.
bool CShowScriptDlg::SelectItem(int index) {
    const int want = index == -1 ? m_pList->currentRow() + 1 : index;
    if (want >= 0 && want < m_pList->count())
        m_pList->setCurrentRow(want);
    else
        m_pList->setCurrentRow(-1);
    return m_pList->currentRow() == want;
}

bool CShowScriptDlg::DeleteSelected() {
    const int row = m_pList->currentRow();
    if (row < 0)
        return false;
    // takeItem hands the item over to the caller, so it must be deleted here. The following row
    // then moves into the same index and is selected. After removing the last row nothing is
    // selected and the result is false, although the row is gone.
    delete m_pList->takeItem(row);
    m_pList->setCurrentRow(row < m_pList->count() ? row : -1);
    return m_pList->currentRow() == row;
}

int CShowScriptDlg::Count() const { return m_pList->count(); }
int CShowScriptDlg::Selected() const { return m_pList->currentRow(); }
void CShowScriptDlg::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

// Reading the flag also sets it again, so one press of the stop button is reported once.
bool CShowScriptDlg::TakeContinue() {
    const bool c = m_bContinue;
    m_bContinue = true;
    return c;
}

void CShowScriptDlg::OnDeleteStep() {
    const int row = m_pList->currentRow();
    // The script deletes its current step, so it must first be moved to the selected row; if the
    // seek fails, nothing is deleted.
    if (row >= 0 && m_pScript->SeekStep(row))
        m_pScript->DeleteCurrentStep();
}

void CShowScriptDlg::Close() {
    // The script has let go already.
    m_pScript = nullptr;
    Clear();
    hide();
    deleteLater();
}

// The user's way out, also taken by Escape and the title bar. The script is told first, and
// clearing the pointer then keeps the destructor from telling it a second time.
void CShowScriptDlg::reject() {
    Clear();
    if (m_pScript)
        m_pScript->WindowGone(this);
    m_pScript = nullptr;
    hide();
    deleteLater();
}

} // namespace dlv
