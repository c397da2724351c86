#pragma once
// An NMEA receiver on a serial line: the port and the thread that reads it.
// The thread only assembles lines and hands each one (longer than 30
// characters) to the callback, on the reader's thread; the callback posts
// it on. Close stops the thread through its wake-up and joins it.
#include "FileTime.h"
#include "GpsNmea.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct termios;

namespace dlv {

class CNmeaReceiver {
public:
    using LineFn = std::function<void(const std::string &line, FileTime rxTime)>;
    CNmeaReceiver() = default;
    CNmeaReceiver(const CNmeaReceiver &) = delete;
    CNmeaReceiver &operator=(const CNmeaReceiver &) = delete;
    ~CNmeaReceiver() { Close(); }

    // Opens the device for this process alone, sets the line by configure
    // (raw mode is set before; false from configure fails the open with
    // EINVAL) and starts reading. 0, or the errno of the failed step.
    int Open(const std::string &path, const std::function<bool(termios *)> &configure, LineFn onLine);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Every byte read also goes to f (not owned; null: none). Any thread.
    void SetRawLog(std::FILE *f);

private:
    void Run();
    int m_fd = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    LineFn m_onLine;
    std::mutex m_rawLock;
    std::FILE *m_raw = nullptr;
};

// The device of a port name: "COMn:" by the port settings, else a path.
std::string GpsDevicePath(const std::string &portName);

} // namespace dlv
