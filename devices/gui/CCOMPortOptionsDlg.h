#pragma once
// CCOMPortOptionsDlg: the modal COM-port options of the GPS window: the
// speed and the serial line's control block. ComPortOptions maps onto
// termios where a counterpart exists; the others are kept as given.
#include <QDialog>

#include <cstdint>

struct termios;
class QCheckBox;
class QComboBox;
class QSpinBox;

namespace dlv {

struct ComPortOptions {
    int baud = 4800;
    bool fParity = false, fOutxCtsFlow = false, fOutxDsrFlow = false, fDsrSensitivity = false, fNull = false;
    int iParity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int rtsControl = 0;  // kept: the line's RTS is the driver's
    int dtrControl = 0;  // kept
    int stopBits = 1;    // 0 one, 1 one and a half, 2 two
    int byteSize = 8;
};

// Speed, parity, stop bits, byte size and CTS flow into t; false when the
// speed has no termios counterpart (t keeps its speed then). DSR flow and
// sensitivity, null stripping and the RTS/DTR modes have none on Linux.
bool ApplyComPortOptions(const ComPortOptions &o, termios *t);

class CCOMPortOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCOMPortOptionsDlg(QWidget *parent = nullptr);
    // Copied in before exec, read back after OK.
    ComPortOptions m_opt;

    int exec() override;
    void accept() override;
    QCheckBox *Box(int i) const { return m_pBoxes[i]; } // Null, CTS, DSR, DsrSensitivity, Parity
    QSpinBox *Spin(int id) const;                       // 1555, 1553, 1561, 1557, 1559
    QComboBox *Speeds() const { return m_pSpeeds; }

private:
    void Fill();
    QCheckBox *m_pBoxes[5] = {};
    QSpinBox *m_pParity, *m_pRts, *m_pDtr, *m_pStop, *m_pBytes;
    QComboBox *m_pSpeeds; // 1331
};

} // namespace dlv
