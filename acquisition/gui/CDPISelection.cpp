/*
 * Shows five pulse inputs as radio buttons whose ids in the button group are the input bits
 * themselves, so a click stores the id directly as m_nSelection. The caller sets m_nMask and
 * m_nSelection before exec(), which brings the buttons in line with both before the dialog opens.
 */
#include "CDPISelection.h"

#include "StringTable.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dlv {

namespace {
// Radio id, input bit, caption.
struct Input {
    int id;
    uint16_t bit;
    unsigned text;
};
constexpr Input kInputs[] = {{1295, 1, 65732}, {1296, 2, 65733}, {1297, 4, 65734}, {1298, 8, 65735}, {1299, 16, 65736}};
} // namespace

CDPISelection::CDPISelection(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(65731)));
    auto *layout = new QVBoxLayout(this);
    m_pGroup = new QButtonGroup(this);
    for (const Input &in : kInputs) {
        auto *r = new QRadioButton(QString::fromStdString(LoadString(in.text)), this);
        r->setObjectName(QString::number(in.id));
        m_pGroup->addButton(r, in.bit);
        layout->addWidget(r);
    }
    connect(m_pGroup, &QButtonGroup::idClicked, this, [this](int bit) { m_nSelection = uint16_t(bit); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QRadioButton *CDPISelection::Radio(uint16_t bit) const { return qobject_cast<QRadioButton *>(m_pGroup->button(bit)); }

int CDPISelection::exec() {
    for (const Input &in : kInputs) {
        QRadioButton *r = Radio(in.bit);
        r->setEnabled((m_nMask & in.bit) != 0);
        // Compared for equality, not as a mask: 4 checks the third button, while 0 matches none of
        // them. setChecked emits no idClicked, so m_nSelection is left alone here.
        r->setChecked(m_nSelection == in.bit);
    }
    return QDialog::exec();
}

} // namespace dlv
