/*
 * Reads a label set from a chosen text file and lists its entries. OnOpen asks for the path, Load
 * replaces the entries and codes, and FillList rebuilds the list widget from them. Entry and code
 * belong together by index, so both have to change together.
 */
#include "CLabSettingDlg.h"
#include "LabelSetFile.h"

#include "Codepage.h"
#include "FileFilter.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dlv {

CLabSettingDlg::CLabSettingDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(314));
    auto *v = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setObjectName("1389");
    v->addWidget(m_pList);
    auto *row = new QHBoxLayout;
    auto *open = new QPushButton(LoadQString(66716), this);
    open->setObjectName("1390");
    auto *save = new QPushButton(LoadQString(66717), this);
    save->setObjectName("1328");
    save->setEnabled(false); // the set is only read
    row->addWidget(open);
    row->addWidget(save);
    v->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    connect(open, &QPushButton::clicked, this, &CLabSettingDlg::OnOpen);
}

// Drops everything up to the first space: "12 Bridge" gives "Bridge". An entry without a space
// comes back whole, an index out of range gives an empty string.
std::string CLabSettingDlg::Name(int i) const {
    if (i < 0 || i >= int(m_Entries.size()))
        return {};
    const std::string &e = m_Entries[size_t(i)];
    const size_t at = e.find(' ');
    return at == std::string::npos ? e : e.substr(at + 1);
}

bool CLabSettingDlg::Load(const std::string &path) {
    LabelSet set;
    m_nCodes.fill(0);
    if (!ReadLabelSet(path, set))
        return false; // the list keeps what it had
    m_Entries = std::move(set.entries);
    m_nCodes = set.codes;
    FillList();
    return true;
}

void CLabSettingDlg::FillList() {
    m_pList->clear();
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        // Constructing the item with the list as parent also appends it, so rows keep the order of
        // m_Entries.
        auto *item = new QListWidgetItem(QString::fromStdString(m_Entries[i]), m_pList);
        item->setData(Qt::UserRole, m_nCodes[i]);
    }
    m_nEntryCount = m_pList->count();
}

// Rebuilding on show also drops the current selection, since FillList clears the widget first.
void CLabSettingDlg::showEvent(QShowEvent *e) {
    FillList();
    QDialog::showEvent(e);
}

void CLabSettingDlg::OnOpen() {
    QFileDialog d(this, LoadQString(314), QString(), QString::fromStdString(DialogFilter(LoadString(51600))));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setDefaultSuffix("txt");
    if (!m_strFileName.empty())
        d.selectFile(QString::fromStdString(m_strFileName));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return;
    // The path is kept whether or not the load succeeds, and the next dialog starts with it
    // selected.
    m_strFileName = d.selectedFiles().front().toStdString();
    Load(m_strFileName);
}

} // namespace dlv
