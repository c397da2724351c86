#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace dlv {

// The one- or two-value prompt of a processing command, "Введи параметр".
class CInputParametr : public QDialog {
    Q_OBJECT
public:
    explicit CInputParametr(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    QString m_strCaption, m_strLabel1, m_strLabel2, m_strValue1, m_strValue2;
    QLabel *m_pLabel1, *m_pLabel2;
    QLineEdit *m_pValue1, *m_pValue2;
};

} // namespace dlv
