// The scan parameters dialog's button 1223: the displacement-sensor dialog
// on copies of the members; only its OK hands them back.
#include "CScanParDlg.h"
#include "CWheelPropertes.h"
#include "StringTable.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>

namespace dlv {

void CScanParDlg::MakeWheelButton(QBoxLayout *into) {
    m_pWheel = new QPushButton(QString::fromStdString(LoadString(65741)), this);
    m_pWheel->setObjectName("1223");
    m_pWheel->setAutoDefault(false);
    into->addWidget(m_pWheel);
    connect(m_pWheel, &QPushButton::clicked, this, &CScanParDlg::OnWheelProperties);
}

void CScanParDlg::OnWheelProperties() {
    CWheelPropertes d(this);
    d.m_nWheelPulses = m_nWheelPulses;
    d.m_nWheelDiameter = m_nWheelDiameter;
    d.m_nTapeBase = m_nTapeBase;
    d.m_nSensorType = m_nSensorType;
    d.m_pRadar = m_pRadar;
    d.m_bRevers = m_bRevers;
    d.m_bPulseInputs = m_bPulseInputs;
    d.m_nSensorInput = m_nSensorInput;
    d.m_nInputMask = m_nInputMask;
    // The device list and the active sensor belong to the caller and may be null; the dialog then
    // keeps what it was constructed with.
    if (m_pDeviceList)
        d.m_DeviceList = *m_pDeviceList;
    d.m_bGpsOn = m_bGpsOn;
    d.m_nUnitType = m_nUnitType;
    if (m_pActiveSensor)
        d.m_ActiveSensor = *m_pActiveSensor;
    if (d.exec() == QDialog::Accepted) {
        m_bGpsOn = d.m_bGpsOn;
        m_nWheelPulses = d.m_nWheelPulses;
        m_nWheelDiameter = d.m_nWheelDiameter;
        m_nTapeBase = d.m_nTapeBase;
        m_nSensorType = d.m_nSensorType;
        m_bRevers = d.m_bRevers;
        // The sign of the pulse count carries the direction: reversed, 32 becomes -32, and abs
        // keeps an already negative count from flipping back.
        if (m_bRevers)
            m_nWheelPulses = -std::abs(m_nWheelPulses);
        m_nSensorInput = d.m_nSensorInput;
        // A sensor whose c2 is not positive is not handed back, so the caller's record stays as it
        // was.
        if (m_pActiveSensor && d.m_ActiveSensor.c2 > 0)
            *m_pActiveSensor = d.m_ActiveSensor;
    }
    // Runs after Cancel too. The smallest step is three diameters, roughly the circumference, over
    // the pulses: 3 * 215 / 32 gives 20. The divisor is held to at least 1, and Qt raises a step
    // value below the new minimum.
    const int pulses = std::max(std::abs(m_nWheelPulses), 1);
    m_pStep->setMinimum(std::max(1, 3 * m_nWheelDiameter / pulses));
}

} // namespace dlv
