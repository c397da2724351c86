#pragma once
// "Выбор BT устройства": one of the Bluetooth devices the control unit
// reports. A device line is its 17-character address, a separator, the
// name and one final character.
#include "RadarDev.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

namespace dlv {

class CSelectBTDev : public QDialog {
    Q_OBJECT
public:
    explicit CSelectBTDev(QWidget *parent = nullptr);
    QListWidget *m_List;
    const QStringList *m_pLines = nullptr; // set before exec(); null lists nothing
    QString m_strName;                     // in: the name to preselect; out: the chosen name, empty after Cancel
    int exec() override;
    void accept() override;
    void reject() override;

private:
    void TakeSelection();
};

// The chooser the radar's Bluetooth command runs: the dialog, opening on
// the preselected name.
class CBluetoothChooser : public IBluetoothChooser {
public:
    CBluetoothChooser(QWidget *parent, QString preselect) : m_pParent(parent), m_strPreselect(std::move(preselect)) {}
    bool Choose(const std::vector<std::string> &lines, std::string *chosen) override;

private:
    QWidget *m_pParent;
    QString m_strPreselect;
};

} // namespace dlv
