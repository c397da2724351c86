/*
 * Lets the operator edit a set of serial line options and translates such a set into termios
 * flags. The caller fills m_opt and runs exec, which loads the controls from it; OK copies them
 * back. ApplyComPortOptions is separate from the dialog and changes only the structure it is
 * given, so the caller still has to set that on the port.
 */
#include "CCOMPortOptionsDlg.h"

#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <termios.h>

namespace dlv {

namespace {

// The labels are lines of a single string, picked by position; a missing line gives an empty
// label.
QString ListText(int i) {
    const QStringList l = QString::fromStdString(LoadString(64994)).split('\n');
    return i < l.size() ? l[i] : QString();
}

speed_t SpeedOf(int baud) {
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 marks a rate without a constant here, such as the 256000 that the dialog offers.
    default: return B0;
    }
}

} // namespace

bool ApplyComPortOptions(const ComPortOptions &o, termios *t) {
    // Every bit this function may set is cleared first, so an option that is off does not survive
    // from the port's earlier state.
    t->c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR | CSTOPB | CSIZE | CRTSCTS);
    t->c_iflag &= ~tcflag_t(INPCK);
    if (o.fParity && o.iParity != 0) {
        t->c_cflag |= PARENB;
        t->c_iflag |= INPCK;
        // PARODD has two uses: alone it selects odd parity, and together with CMSPAR it selects
        // mark. So 1 sets PARODD, 2 neither, 3 both and 4 only CMSPAR.
        if (o.iParity == 1 || o.iParity == 3)
            t->c_cflag |= PARODD;
        if (o.iParity >= 3)
            t->c_cflag |= CMSPAR; // mark or space
    }
    // One and a half stop bits exist only for 5-bit bytes: two it is.
    if (o.stopBits != 0)
        t->c_cflag |= CSTOPB;
    t->c_cflag |= o.byteSize == 6 ? CS6 : o.byteSize == 7 ? CS7 : CS8;
    if (o.fOutxCtsFlow)
        t->c_cflag |= CRTSCTS;
    const speed_t s = SpeedOf(o.baud);
    // By now the framing and flow bits are already in t; only the speed is left as it was.
    if (s == B0)
        return false;
    cfsetispeed(t, s);
    cfsetospeed(t, s);
    return true;
}

CCOMPortOptionsDlg::CCOMPortOptionsDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(64993)));
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_pSpeeds = new QComboBox(this);
    m_pSpeeds->setObjectName("1331");
    form->addRow(ListText(10), m_pSpeeds);
    for (int i = 0; i < 5; ++i) {
        m_pBoxes[i] = new QCheckBox(ListText(i), this);
        form->addRow(m_pBoxes[i]);
    }
    auto spin = [&](int id, int label, int lo, int hi) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::number(id));
        s->setRange(lo, hi);
        form->addRow(ListText(label), s);
        return s;
    };
    // The ranges also clamp what Fill loads: a byte size of 5 would show as 6, and OK would store
    // 6.
    m_pParity = spin(1555, 5, 0, 4);
    m_pRts = spin(1553, 6, 0, 3);
    m_pDtr = spin(1561, 7, 0, 2);
    m_pStop = spin(1557, 8, 0, 2);
    m_pBytes = spin(1559, 9, 6, 8);
    v->addLayout(form);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked fires for the operator but not for setChecked, so Fill can load even parity (2)
    // without this handler resetting it to 1.
    connect(m_pBoxes[4], &QCheckBox::clicked, this, [this](bool on) {
        m_pParity->setEnabled(on);
        m_pParity->setValue(on ? 1 : 0);
        m_opt.iParity = on ? 1 : 0;
    });
    // activated also reports only the operator's choice, so clearing and refilling the list in
    // Fill leaves m_opt.baud alone.
    connect(m_pSpeeds, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_opt.baud = m_pSpeeds->itemData(i).toInt(); });
}

QSpinBox *CCOMPortOptionsDlg::Spin(int id) const {
    for (QSpinBox *s : {m_pParity, m_pRts, m_pDtr, m_pStop, m_pBytes})
        if (s->objectName() == QString::number(id))
            return s;
    return nullptr;
}

void CCOMPortOptionsDlg::Fill() {
    m_pSpeeds->clear();
    for (int rate : {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000}) {
        m_pSpeeds->addItem(QString::asprintf("%d", rate), rate);
        if (rate == m_opt.baud)
            m_pSpeeds->setCurrentIndex(m_pSpeeds->count() - 1);
    }
    const bool flags[5] = {m_opt.fNull, m_opt.fOutxCtsFlow, m_opt.fOutxDsrFlow, m_opt.fDsrSensitivity, m_opt.fParity};
    for (int i = 0; i < 5; ++i)
        m_pBoxes[i]->setChecked(flags[i]);
    m_pParity->setEnabled(m_opt.fParity);
    m_pParity->setValue(m_opt.iParity);
    m_pRts->setValue(m_opt.rtsControl);
    m_pDtr->setValue(m_opt.dtrControl);
    m_pStop->setValue(m_opt.stopBits);
    m_pBytes->setValue(m_opt.byteSize);
}

// The controls are reloaded on every run, so changes the caller made to m_opt since the last one
// are shown.
int CCOMPortOptionsDlg::exec() {
    Fill();
    return QDialog::exec();
}

// The speed is not read here because the list's handler has already put it into m_opt.
void CCOMPortOptionsDlg::accept() {
    m_opt.fNull = m_pBoxes[0]->isChecked();
    m_opt.fOutxCtsFlow = m_pBoxes[1]->isChecked();
    m_opt.fOutxDsrFlow = m_pBoxes[2]->isChecked();
    m_opt.fDsrSensitivity = m_pBoxes[3]->isChecked();
    m_opt.fParity = m_pBoxes[4]->isChecked();
    m_opt.iParity = m_pParity->value();
    m_opt.rtsControl = m_pRts->value();
    m_opt.dtrControl = m_pDtr->value();
    m_opt.stopBits = m_pStop->value();
    m_opt.byteSize = m_pBytes->value();
    QDialog::accept();
}

} // namespace dlv
