#pragma once
#include <QDialog>

class QLineEdit;

namespace dlv {

// The tape measure: depth difference and distance between the point where the
// right-button drag started and the pointer.
class CRuletkaDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRuletkaDlg(QWidget* owner = nullptr);
    // Horizontal positions and depths in centimetres.
    void ShowMeasure(double x0, double d0, double x1, double d1);
    QLineEdit* m_pDepth;
    QLineEdit* m_pDistance;
    QWidget* m_pOwner;
    int m_nAnchorX = 0, m_nAnchorY = 0;

protected:
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
};

} // namespace dlv
