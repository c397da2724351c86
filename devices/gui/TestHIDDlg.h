#pragma once
// CTestHIDDlg: "Проверка FTD2xx", the throughput test of the FTDI USB link.
// It opens the first FTDI device by itself (its own binding of the D2XX
// calls, apart from the radar port), writes and reads raw packets and
// shows counts, times and rates; W/R can check that packets come back
// unchanged.
#include "Ftd2xx.h"

#include <QDialog>

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace dlv {

class CTestHIDDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTestHIDDlg(QWidget *parent = nullptr);
    ~CTestHIDDlg() override;

    int exec() override;
    void OnInitDialog();
    void OnRead();
    void OnWrite();
    void OnWriteRead();
    void OnReset();

    // Whole seconds of the test's clock (replaced by tests).
    std::function<int64_t()> m_now = [] { return int64_t(std::time(nullptr)); };

private:
    void Bind();
    std::vector<uint8_t> Packet();
    void Show(QLineEdit *e, int count, int64_t bytes);
    void Finish(int64_t start, double total, QLineEdit *count, int done, int64_t shown);
    uint32_t Read(uint8_t *buf, uint32_t n);
    uint32_t Write(const uint8_t *buf, uint32_t n);

    QSpinBox *m_length, *m_repeats;
    QCheckBox *m_check;
    QLineEdit *m_rate, *m_readCount, *m_writeCount, *m_dump;
    void *m_lib = nullptr;
    FT_HANDLE m_dev = nullptr;
    FT_WriteFn m_write = nullptr;
    FT_ReadFn m_read = nullptr;
    FT_OpenFn m_open = nullptr;
    FT_OpenExFn m_openEx = nullptr;
    FT_ListDevicesFn m_list = nullptr;
    FT_CloseFn m_close = nullptr;
    FT_ResetDeviceFn m_reset = nullptr;
    FT_PurgeFn m_purge = nullptr;
    FT_SetTimeoutsFn m_timeouts = nullptr;
    FT_GetQueueStatusFn m_queue = nullptr;
    uint16_t m_nPacket = 0, m_nReadNumber = 0;
    int64_t m_nReadTotal = 0, m_nWriteTotal = 0;
};

} // namespace dlv
