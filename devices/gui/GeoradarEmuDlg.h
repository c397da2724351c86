#pragma once
// The radar emulator dialog "Эмуляция георадара": makes this computer answer
// another copy of the program as a radar would, serving the traces of the
// profile given by the opener.
#include "GeoradarEmulator.h"
#include "KeepAwake.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTimer;

namespace dlv {

class CF4Profile;

class CGeoradarEmuDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGeoradarEmuDlg(QWidget *parent = nullptr);
    ~CGeoradarEmuDlg() override;

    // Set by the opener before exec(); borrowed, it must outlive the dialog.
    CF4Profile *m_profile = nullptr;

    CGeoradarEmulator *Emulator() const { return m_emulator.get(); }

    int exec() override;

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    void OnInitDialog();
    void OnAnswering(bool on);
    void OnResetCounters();
    void OnGlobalObject(bool on);
    void ShowCounters();
    void Finish();

    std::unique_ptr<IEmuTraceSource> m_source;
    std::unique_ptr<CGeoradarEmulator> m_emulator;
    std::unique_ptr<IKeepAwake> m_keepAwake;
    QCheckBox *m_answering = nullptr;
    QCheckBox *m_globalObject = nullptr;
    QSpinBox *m_antennaCode = nullptr;
    QSpinBox *m_motionStep = nullptr;
    QSpinBox *m_emulatorPort = nullptr;
    QSpinBox *m_programPort = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_port = nullptr; // the port the emulator serves, as the other copy must choose it
    QLabel *m_values[11] = {};
    QTimer *m_timer = nullptr;
};

} // namespace dlv
