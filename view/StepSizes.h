#pragma once
#include <QDialog>

class QListWidget;
class QSpinBox;

namespace dlv {

class CF4Profile;

// "Таблица распределения расстояний между трассами".
class CStepSizes : public QDialog {
    Q_OBJECT
public:
    explicit CStepSizes(QWidget* parent = nullptr);
    int exec() override;
    CF4Profile* m_pProfile = nullptr;
    int m_nStepWidth = 10, m_nRows = 22;
    QListWidget* m_pList;
    QSpinBox *m_pWidthSpin, *m_pRowsSpin;
    // Empty without a profile (the caller then says so).
    bool OnInitDialog();
    void OnApply();
};

} // namespace dlv
