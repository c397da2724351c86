#pragma once
// The port choice for the Ethernet link kind: the set-up dialog, fed with
// the stored choice and handing it back on OK.
#include "PortChooser.h"

class QWidget;

namespace dlv {

class CEthernetPortChooser : public IPortChooser {
public:
    explicit CEthernetPortChooser(QWidget* parent = nullptr) : m_pParent(parent) {}
    // False (Cancel) for the other link kinds, whose chooser is not here.
    bool Choose(PortChoice& choice) override;

private:
    QWidget* m_pParent;
};

// Writes the choice back to "Communication settings".
void SavePortChoice(const PortChoice& choice);

} // namespace dlv
