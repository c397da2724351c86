#pragma once
// The borehole radar panel "Скважинный радар": the probe's depth in one or
// two boreholes and its rotation, the rotation motor moved a step at a time
// or continuously, a beep at each mark of a depth interval, and the
// borehole number. A polling thread asks the control unit for its three
// counters about every 150 ms. The acquisition window opens it beside
// itself; the radar test dialog runs it on its own radar.
//
// Threads: the GUI thread (buttons, spins), the poller (counters, motor
// state) and, while recording, the acquisition worker (the counters of each
// trace answer, the flags below). What they share is atomic; the mark test
// runs under its own lock. Closing stops the poller and joins it.
#include "AcqFeeds.h"
#include "RadarDev.h"

#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace dlv {

class CScanSkvaDlg : public QDialog, public IAcqBorehole {
    Q_OBJECT
public:
    // Scales of the read-outs: m per depth count, degrees per rotation count.
    static constexpr double kMetresPerCount = 0.00041739130434782616;
    static constexpr double kDegreesPerCount = 0.3977272727272727;

    // radar: the one to poll (not owned); null: the panel makes its own from
    // the connection settings and releases it when it closes.
    explicit CScanSkvaDlg(QWidget *parent, CRadarDev *radar, bool fromAcquisition);
    ~CScanSkvaDlg() override;

    // IAcqBorehole, for the device and the acquisition step (any thread).
    bool RotationOn() const override { return m_bRotation.load(); }
    bool ActiveWindow() const override { return m_bFromAcquisition; }
    bool DirectionUp() const override { return !m_bDown.load(); }
    bool OneHole() const override { return m_bOneHole.load(); }
    int DepthMax() const override { return m_nDepthMax.load(); }
    int ZeroRotation() const override { return m_nZeroRotation.load(); }
    int Zero1() const override { return m_nZero1.load(); }
    int Zero2() const override { return m_nZero2.load(); }
    void Counters(int rotation, int depth1, int depth2, std::chrono::steady_clock::time_point asked) override;
    int MotorCommand() const override { return m_nMotorCmd.load(); }
    void SetMotor(int command, bool continuous) override;
    int64_t HeaderStart() const override;

    // The read-outs and the mark test, from the current counters (any thread).
    void UpdateReadouts();
    void UpdateMotorButtons();
    // The three texts the read-outs show: rotation, depth 1, depth 2.
    QString RotationText() const;
    QString Depth1Text() const;
    QString Depth2Text() const;
    int Hole() const { return m_nHole.load(); }
    void SetHole(int hole);
    // Polls the poller made, for tests.
    int Polls() const { return m_nPolls.load(); }

    std::atomic<bool> m_bContinuousOn{false};
    std::atomic<bool> m_bStepOn{false};
    // The borehole number spin changed (the acquisition window's series).
    std::function<void(int)> m_onHole;
    // Re-bases the radar's position counter; the owner runs it between two
    // steps of its worker (null: at once).
    std::function<void(const std::function<void()> &)> m_onRebase;
    // Called once as the panel goes.
    std::function<void()> m_onGone;

    QLineEdit *m_pRotation = nullptr, *m_pDepth1 = nullptr, *m_pDepth2 = nullptr; // 1018 1019 1020
    QPushButton *m_pL2 = nullptr, *m_pL1 = nullptr, *m_pStop = nullptr, *m_pP1 = nullptr, *m_pP2 = nullptr;
    QRadioButton *m_pOneHole = nullptr, *m_pTwoHoles = nullptr, *m_pUp = nullptr, *m_pDown = nullptr;
    QCheckBox *m_pRotationMode = nullptr, *m_pSynchronous = nullptr;
    QPushButton *m_pClear = nullptr, *m_pClear1 = nullptr;
    QSpinBox *m_pViewInterval = nullptr, *m_pRotationStart = nullptr, *m_pStartDepth = nullptr;
    QSpinBox *m_pDepthMax = nullptr, *m_pDepthInterval = nullptr, *m_pHole = nullptr;

    // Cancel or the opening command again: the poller stops and the panel goes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void PollThread();
    bool Send(int command);
    void Sleep(int ms);
    void StopContinuous();
    void ReleaseMotorButtons(QPushButton *except = nullptr);
    void OnStep(QPushButton *b, int command);
    void OnContinuous(QPushButton *b, int command);
    void ApplyRotationMode();
    void ApplyHoleMode();
    // One borehole's mark state from its depth in cm; true when it beeps.
    static int MarkState(double d, double interval, double start, std::atomic<bool> &arm, bool armFar);
    void Shut();

    bool m_bFromAcquisition;
    CRadarDev *m_pRadar;
    std::unique_ptr<CRadarDev> m_pOwnRadar;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bMotorRun{false};
    std::atomic<int16_t> m_nDepth1{0}, m_nRotation{0}, m_nDepth2{0};
    // A trace asked before the last poll's read carries older counters than
    // the poll's: it must not put the probe back where it was.
    std::mutex m_csCounters;
    std::chrono::steady_clock::time_point m_tPolled{};
    std::atomic<int16_t> m_nPrevRotation{0};
    std::atomic<int> m_nZero1{0}, m_nZeroRotation{0}, m_nZero2{0};
    std::atomic<int16_t> m_nMotorCmd{0};
    std::atomic<int> m_nStallCount{0};
    std::atomic<bool> m_bOneHole{true}, m_bRotation{true}, m_bDown{true};
    std::atomic<int> m_nDepthMax{100}, m_nDepthInterval{10}, m_nStartDepth{0}, m_nViewInterval{20},
        m_nRotationStart{0};
    std::atomic<int> m_nHole{1};
    std::mutex m_csMarks;
    int m_nMark1 = 256, m_nMark2 = 256;
    std::atomic<bool> m_bArm1{true}, m_bArm2{true};
    std::atomic<int> m_nPolls{0};
    std::atomic<bool> m_bShowQueued{false};
    std::mutex m_csWait;
    std::condition_variable m_wake;
    std::atomic<bool> m_bShut{false}; // the worker's read-outs look at it
    bool m_bRebase = false; // the mode switched by the operator re-bases the position
};

} // namespace dlv
