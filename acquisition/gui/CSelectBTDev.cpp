/*
 * Lets the user pick one device line from a list and returns the name cut out of it. Choose()
 * fills the dialog with the lines and runs it; a change of row and an accepted dialog both go
 * through TakeSelection(), which keeps m_strName in step with the list. m_strName goes in as the
 * name to preselect and comes out as the chosen one.
 */
#include "CSelectBTDev.h"

#include "StringTable.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace dlv {

CSelectBTDev::CSelectBTDev(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(65737)));
    auto *layout = new QVBoxLayout(this);
    m_List = new QListWidget(this);
    m_List->setObjectName("1448");
    layout->addWidget(m_List);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectBTDev::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectBTDev::reject);
    layout->addWidget(buttons);
    connect(m_List, &QListWidget::currentRowChanged, this, [this] { TakeSelection(); });
    connect(m_List, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
}

int CSelectBTDev::exec() {
    m_List->clear();
    int selected = -1;
    if (m_pLines) {
        for (const QString &line : *m_pLines) {
            m_List->addItem(line);
            // Empty: the last line ends selected; else the last line naming it after its first character.
            if (m_strName.isEmpty() || line.indexOf(m_strName, 1) > 0)
                selected = m_List->count() - 1;
        }
    }
    // Cleared before the row is set, because setting it calls TakeSelection(); with no match the
    // name stays empty.
    m_strName.clear();
    if (selected >= 0)
        m_List->setCurrentRow(selected);
    return QDialog::exec();
}

void CSelectBTDev::TakeSelection() {
    const QListWidgetItem *item = m_List->currentItem();
    if (!item)
        return;
    const QString line = item->text();
    // Drops the first 18 characters and the last one: a line of 25 gives the 6 at positions 18 to
    // 23, a line of 19 or fewer an empty name.
    m_strName = line.size() > 19 ? line.mid(18, line.size() - 19) : QString();
}

void CSelectBTDev::accept() {
    TakeSelection();
    QDialog::accept();
}

void CSelectBTDev::reject() {
    m_strName.clear();
    QDialog::reject();
}

bool CBluetoothChooser::Choose(const std::vector<std::string> &lines, std::string *chosen) {
    QStringList list;
    for (const std::string &l : lines)
        list << QString::fromStdString(l);
    CSelectBTDev d(m_pParent);
    d.m_pLines = &list;
    d.m_strName = m_strPreselect;
    if (d.exec() != QDialog::Accepted)
        return false;
    *chosen = d.m_strName.toStdString();
    return true;
}

} // namespace dlv
