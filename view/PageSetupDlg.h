/*
 * Declares the page setup dialog: fill m_settings, run exec(), and read m_settings back when it
 * returns Accepted.
 */
#pragma once
#include "PrintLayout.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace dlv {

class CPageSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPageSetupDlg(QWidget* parent = nullptr);
    int exec() override;
    PrintLayout m_settings;
    QSpinBox *m_pTop, *m_pBottom, *m_pLeft, *m_pRight;
    QCheckBox *m_pTable, *m_pScale, *m_pFlip;
    void accept() override;
};

} // namespace dlv
