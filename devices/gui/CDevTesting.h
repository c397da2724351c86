#pragma once
// CDevTesting: the service dialog "Проверка георадара". It owns the radar
// device of its checks and runs each long check on one worker thread of its
// own; the checks' lines, captions and busy window reach the dialog as
// posted calls on the GUI thread. A check is stopped by the device's stop
// flag and joined before the device is replaced or the dialog goes.
#include "EthernetSetup.h"
#include "RadarDev.h"
#include "RadarTestCatalogue.h"

#include <QDialog>

#include <map>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace dlv {

class CBProgressDlg;

class CDevTesting : public QDialog, private IRadarTestView {
    Q_OBJECT
public:
    // Runs the borehole panel modally on the dialog's radar (null: the
    // panel opens its own); set by the program, the button is off without it.
    static inline std::function<void(QWidget *, CRadarDev *)> s_boreholePanel;
    explicit CDevTesting(QWidget *parent = nullptr);
    ~CDevTesting() override;

    // The control of a resource id (the list 1332, the buttons, the address fields).
    QWidget *Control(int id) const;
    QStringList Lines() const;
    CBProgressDlg *BusyWindow() const { return m_pBusy; }
    // The check that runs (its button id), 0 when none.
    int Running() const { return m_nRunButton; }
    bool WorkerAlive() const { return m_worker.joinable(); }
    int LinkKind() const { return m_nLinkKind; }

    void done(int r) override;

private:
    // IRadarTestView, called from the worker: each posts on.
    void AddLine(const std::string &text, bool selected) override;
    void AppendCaption(int control, const std::string &suffix) override;
    void BusyStart(const std::string &title, int blocks, int intervalMs) override;
    void BusyStop() override;
    void Message(const std::string &text) override;

    void BuildControls();
    void RefreshAdapters();
    void ShowAdapter(int i);
    void OnInterface(int kind);
    void OnAdapterSelected(int i);
    void OnAuto(bool checked);
    void OnRadarFromAdapter();
    void OnCheck(int button);
    void OnAdapterCheck(bool checked);
    void OnTest();
    void OnDetailed(bool on);
    void OnSave();
    void OnOk();
    void StartCheck(int button, int check);
    void StopCheck();
    // The worker ended by itself.
    void CheckEnded(int button);
    void JoinWorker();
    void NewDevice();
    void Lock(int button);
    void Unlock();
    void StoreRadarAddress();
    uint32_t RadarAddress() const; // first octet high
    QPushButton *Button(int id) const;

    std::map<int, QWidget *> m_controls;
    QListWidget *m_pList = nullptr;
    QLineEdit *m_pRadarAddr = nullptr, *m_pAdapterAddr = nullptr, *m_pAdapterMask = nullptr;
    QComboBox *m_pAdapters = nullptr;
    QCheckBox *m_pAuto = nullptr, *m_pFilter = nullptr, *m_pDetailed = nullptr;
    QRadioButton *m_pEthernet = nullptr, *m_pCom = nullptr, *m_pUsb = nullptr;
    CBProgressDlg *m_pBusy = nullptr; // child, goes with the dialog

    int m_nRadarPort = 6768, m_nProgramPort = 6767;
    uint32_t m_nRadarIP = 0x0A0000C8;
    std::vector<NetAdapter> m_adapters; // combo position i shows entry i
    int m_nCurAdapter = 0;
    bool m_bAutoAddress = true;
    int m_nBlockLength = 1;
    bool m_bUdpDebug = false;
    int m_nLinkKind = 3;

    std::unique_ptr<CRadarDev> m_pDevice;
    CRadarTestCatalogue m_checks{*this};
    std::thread m_worker;
    int m_nRunButton = 0, m_nRunCheck = 0;
};

} // namespace dlv
