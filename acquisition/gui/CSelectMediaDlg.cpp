/*
 * Lists the parameter sets of the settings file and returns the chosen row and name in m_nSel and
 * m_strChosenName. exec() fills the list through OnInitDialog(), and accept() reads the result
 * back. In edit mode the buttons change the list and the file in the same step, so Cancel undoes
 * nothing. A list row is also the section number in the file, and m_nCount has to match the number
 * of rows, since it is the number the next new set gets.
 */
#include "CSelectMediaDlg.h"

#include "FileUtil.h"
#include "IniFile.h"
#include "MessageSink.h"
#include "ParameterSets.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dlv {

namespace {
} // namespace

CSelectMediaDlg::CSelectMediaDlg(QWidget *parent) : QDialog(parent) {
    setObjectName("176");
    setWindowTitle(LoadQString(66000));
    m_pList = new QListWidget(this);
    m_pList->setObjectName("1233");
    m_pName = new QLineEdit(this);
    m_pName->setObjectName("1237");
    m_pNew = new QPushButton(LoadQString(66001), this);
    m_pNew->setObjectName("1234");
    m_pDelete = new QPushButton(LoadQString(66002), this);
    m_pDelete->setObjectName("1235");
    m_pRename = new QPushButton(LoadQString(66003), this);
    m_pRename->setObjectName("1236");
    m_pApply = new QCheckBox(LoadQString(66004), this);
    m_pApply->setObjectName("1243");
    for (QWidget *w : std::initializer_list<QWidget *>{m_pName, m_pNew, m_pDelete, m_pRename})
        w->setVisible(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *edit = new QHBoxLayout;
    edit->addWidget(m_pNew);
    edit->addWidget(m_pRename);
    edit->addWidget(m_pDelete);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pName);
    layout->addLayout(edit);
    layout->addWidget(m_pApply);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectMediaDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectMediaDlg::reject);
    connect(m_pNew, &QPushButton::clicked, this, &CSelectMediaDlg::OnNew);
    connect(m_pRename, &QPushButton::clicked, this, &CSelectMediaDlg::OnRename);
    connect(m_pDelete, &QPushButton::clicked, this, &CSelectMediaDlg::OnDelete);
    connect(m_pList, &QListWidget::currentRowChanged, this, &CSelectMediaDlg::OnSelection);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CSelectMediaDlg::accept);
}

std::string CSelectMediaDlg::GetSetFilePath() { return ParameterSetFilePath(); }

std::string CSelectMediaDlg::SectionName(int index) { return ParameterSetSection(index); }

// The file is read on the first call only; a later exec() of the same object shows the list as it
// was left. The input members must be set before that first call.
int CSelectMediaDlg::exec() {
    if (!m_bInit)
        OnInitDialog();
    return QDialog::exec();
}

// Counts as one row although the file has no set, so callers can read item(0) right after.
// m_bPlaceholder tells them that the row has no section yet.
void CSelectMediaDlg::ShowPlaceholder() {
    m_pList->clear();
    m_pList->addItem(LoadQString(51594));
    m_nCount = 1;
    m_nSel = 0;
    m_bPlaceholder = true;
}

void CSelectMediaDlg::OnInitDialog() {
    m_bInit = true;
    m_pApply->setChecked(m_bApply);
    const std::vector<std::string> names = ParameterSetNames(IniFile(GetSetFilePath()));
    // Row 0 stays chosen when no set has the wanted name; of several equal names the last one
    // wins.
    m_nSel = 0;
    m_pList->clear();
    m_bPlaceholder = false;
    for (size_t i = 0; i < names.size(); ++i) {
        // Case counts: "b" is not the set "B".
        if (!m_strSetName.empty() && names[i] == m_strSetName)
            m_nSel = int(i);
        m_pList->addItem(QString::fromStdString(names[i]));
    }
    m_nCount = int(names.size());
    if (m_nCount == 0)
        ShowPlaceholder();
    m_pList->setCurrentRow(m_nSel);
    if (m_bEditMode) {
        m_pName->setText(m_pList->item(m_nSel)->text());
        for (QWidget *w : std::initializer_list<QWidget *>{m_pName, m_pNew, m_pDelete, m_pRename})
            w->setVisible(true);
        m_pApply->setVisible(false);
    }
}

void CSelectMediaDlg::OnSelection() {
    if (!m_bEditMode || m_pList->currentRow() < 0)
        return;
    m_nSel = m_pList->currentRow();
    m_pName->setText(m_pList->currentItem()->text());
}

void CSelectMediaDlg::Report(int err) {
    if (err)
        ShowMessage(GetSetFilePath() + " " + ErrnoText(err), LoadString(66005), MsgIcon::Information);
}

void CSelectMediaDlg::OnNew() {
    const QString name = m_pName->text();
    if (name.isEmpty())
        return;
    const std::string path = GetSetFilePath();
    if (m_bPlaceholder) {
        // The first set of an empty file takes the place of "New": a set
        // behind a section without a name would never be listed.
        m_bPlaceholder = false;
        m_pList->item(0)->setText(name);
        m_nSel = 0;
        m_pList->setCurrentRow(0);
        Report(CopyParameterSet(path, -1, 0, name.toStdString()));
        return;
    }
    // The new set starts as a copy of the selected one.
    const int from = m_pList->currentRow();
    m_pList->addItem(name);
    // The copy goes to section m_nCount, the first one after the existing sets: with rows 0 to 2
    // taken, the new set is row and section 3. The count is raised only after both uses.
    const int err = CopyParameterSet(path, from, m_nCount, name.toStdString());
    m_nSel = m_nCount;
    m_pList->setCurrentRow(m_nSel);
    ++m_nCount;
    Report(err);
}

void CSelectMediaDlg::OnRename() {
    const QString name = m_pName->text();
    const int sel = m_pList->currentRow();
    if (name.isEmpty() || sel < 0)
        return;
    m_nSel = sel;
    m_pList->item(sel)->setText(name);
    m_pList->setCurrentRow(sel);
    // Naming the "New" entry makes it a real set in section 0. With the flag still set, the next
    // OnNew() would replace this row instead of adding one.
    if (m_bPlaceholder && sel == 0)
        m_bPlaceholder = false;
    Report(WriteParameterSetName(GetSetFilePath(), sel, name.toStdString()));
}

void CSelectMediaDlg::OnDelete() {
    const int sel = m_pList->currentRow();
    if (sel < 0)
        return;
    // takeItem() hands the item over to the caller, who must delete it. It can also move the
    // current row, which is why sel was read first.
    delete m_pList->takeItem(sel);
    // The count passed still includes the set being removed: deleting row 1 of 3 passes 1 and 3.
    // The "New" entry has no section, so the file is left alone.
    const int err = m_bPlaceholder ? 0 : DeleteParameterSet(GetSetFilePath(), sel, m_nCount);
    --m_nCount;
    if (m_nCount <= 0)
        ShowPlaceholder();
    m_pList->setCurrentRow(0);
    m_nSel = 0;
    m_pName->setText(m_pList->item(0)->text());
    Report(err);
}

void CSelectMediaDlg::accept() {
    // A name typed and not yet taken: the set of that name, a new one when
    // the list has none, never the selected set under its old name.
    const QString typed = m_pName->text().trimmed();
    const int row = m_pList->currentRow();
    if (m_bEditMode && !typed.isEmpty() && (row < 0 || m_pList->item(row)->text() != typed)) {
        const auto found = m_pList->findItems(typed, Qt::MatchExactly);
        // Of several sets with the typed name the first is taken. The "New" entry does not count
        // as a match, so OnNew() gets to store it as the first set.
        if (!found.isEmpty() && !(m_bPlaceholder && m_pList->row(found[0]) == 0)) {
            m_pList->setCurrentItem(found[0]);
        } else {
            m_pName->setText(typed);
            OnNew();
        }
    }
    m_nSel = m_pList->currentRow();
    m_bApply = m_pApply->isChecked();
    m_strChosenName = m_nSel >= 0 ? m_pList->item(m_nSel)->text().toStdString() : std::string();
    // A set saved over "New" gets that name, so that the list shows it.
    if (m_bEditMode && m_bPlaceholder && m_nSel == 0) {
        // If OnNew() above has stored the name, it has cleared the flag too, and the name is not
        // written twice. Outside edit mode "New" is returned as set 0 and nothing is written.
        m_bPlaceholder = false;
        Report(WriteParameterSetName(GetSetFilePath(), 0, m_pList->item(0)->text().toStdString()));
    }
    QDialog::accept();
}

} // namespace dlv
