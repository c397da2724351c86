#pragma once
// A serial line read and written a byte at a time, for the small instruments
// beside the radar (bar-code scanner, junction detector). termios, raw,
// 8 data bits, no parity, one stop bit, no flow control. One thread uses an
// open line at a time; the owner serialises Open and Close against it.
#include <cstdint>
#include <string>

namespace dlv {

class CSerialLine {
public:
    CSerialLine() = default;
    CSerialLine(const CSerialLine &) = delete;
    CSerialLine &operator=(const CSerialLine &) = delete;
    ~CSerialLine() { Close(); }

    // The device of a stored port name: "COM12" or "COM3:" (the colon goes)
    // by the port settings, anything else taken as a path.
    static std::string DevicePath(const std::string &portName);
    // Opens the port for this process alone at the speed (a speed termios
    // lacks keeps the line's); 0, or the errno of the failed step.
    int Open(const std::string &portName, int baud);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // One byte within timeoutMs; false on a time-out, an error or a closed line.
    bool ReadByte(uint8_t &b, int timeoutMs);
    bool WriteByte(uint8_t b);
    // Drops what waits in both directions.
    void Purge();
    const std::string &Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace dlv
