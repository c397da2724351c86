#pragma once
// CCalibrovkaWheel: the modeless displacement-sensor calibration window. The
// operator starts it, moves the wheel over a known distance and stops it;
// the step per pulse and the wheel diameter follow.
#include <QDialog>

#include <cstdint>

class QPushButton;
class QSpinBox;

namespace dlv {

// What the calibration needs of its owner (the acquisition window).
class ICalibrationOwner {
public:
    virtual ~ICalibrationOwner() = default;
    // 8: a device with two displacement counters.
    virtual int DeviceKind() const = 0;
    virtual int64_t DisplacementCount() const = 0;
    virtual void Counters(int64_t *a, int64_t *b) const = 0;
    virtual int WheelPulses() const = 0;
    // The new step (mm per pulse) and wheel diameter (mm).
    virtual void SetWheel(double step, int diameter) = 0;
    // The pulses per turn and diameter as the settings hold them (Cancel).
    virtual void RestoreWheel(int pulses, int diameter) = 0;
    virtual void CalibrationClosed() = 0;
};

class CCalibrovkaWheel : public QDialog {
    Q_OBJECT
public:
    CCalibrovkaWheel(QWidget *ownerWindow, ICalibrationOwner *owner);
    ~CCalibrovkaWheel() override;

    QSpinBox *Distance() const { return m_pSpin; }
    QPushButton *StartStop() const { return m_pStart; }
    double Step() const { return m_dStep; }
    int Diameter() const { return m_nDiameter; }

    void accept() override;
    void reject() override;

private:
    void OnStartStop(bool checked);
    int64_t Count() const;

    ICalibrationOwner *m_pOwner;
    QSpinBox *m_pSpin;      // 1284, its edit 1405
    QPushButton *m_pStart;  // 1285
    int m_nDistance = 1000; // cm
    int64_t m_nStart = 0, m_nEnd = 0;
    int64_t m_nStartA = 0, m_nStartB = 0;
    double m_dStep = 0;
    int m_nDiameter = 0;
};

} // namespace dlv
