#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QSpinBox;

namespace dlv {

// "Выбрать видимый участок": first and last trace and the section size.
class CSelectWinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectWinDlg(QWidget* parent = nullptr);
    int exec() override;
    int m_nTotal = 0, m_nLast = 0, m_nFirst = 0, m_nSize = 0;
    QString m_strText;
    static constexpr int kMaxSize = 250000;
    QSpinBox* m_pFirst; // first trace of the section
    QSpinBox* m_pLast;  // last trace of the section
    QSpinBox* m_pSize;  // section size

    void OnInitDialog();
    void accept() override;

private:
    void OnFirstChanged(int v);
    void OnLastChanged(int v);
    void OnSizeChanged(int v);
    QLabel* m_pText;
};

} // namespace dlv
