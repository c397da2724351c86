#pragma once
// The pulse input of the control unit for the sensor: channel 1 or 2,
// internal or external, or the control unit's own input; only the inputs in
// the mask can be chosen.
#include <QDialog>

#include <cstdint>

class QButtonGroup;
class QRadioButton;

namespace dlv {

class CDPISelection : public QDialog {
    Q_OBJECT
public:
    explicit CDPISelection(QWidget *parent = nullptr);
    uint16_t m_nSelection = 0; // the chosen input bit: 1, 2, 4, 8 or 16
    uint16_t m_nMask = 0;      // the available inputs
    int exec() override;
    QRadioButton *Radio(uint16_t bit) const;

private:
    QButtonGroup *m_pGroup;
};

} // namespace dlv
