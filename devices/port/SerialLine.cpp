/*
 * Moves single bytes over a serial device in raw 8-bit mode, without parity or flow control. Open
 * drops any earlier connection, claims the device and keeps the descriptor only once the settings
 * are applied; it returns 0 or an errno value. The other calls share that descriptor and do
 * nothing, or return false, while it is negative.
 */
#include "SerialLine.h"

#include "PortChooser.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dlv {

namespace {

bool SpeedOf(int baud, speed_t &s) {
    switch (baud) {
    case 1200: s = B1200; return true;
    case 2400: s = B2400; return true;
    case 4800: s = B4800; return true;
    case 9600: s = B9600; return true;
    case 19200: s = B19200; return true;
    case 38400: s = B38400; return true;
    case 57600: s = B57600; return true;
    case 115200: s = B115200; return true;
    case 230400: s = B230400; return true;
    default: return false;
    }
}

} // namespace

std::string CSerialLine::DevicePath(const std::string &portName) {
    std::string name = portName;
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    int n = 0, used = 0;
    // "COM3:" loses its colon and maps to port 3; "COM3x" is not used up by the scan and is
    // returned as a path unchanged.
    if (std::sscanf(name.c_str(), "COM%d%n", &n, &used) == 1 && size_t(used) == name.size() && n > 0 && n < 256)
        return SerialDevicePath(n);
    return name;
}

int CSerialLine::Open(const std::string &portName, int baud) {
    Close();
    const std::string path = DevicePath(portName);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    termios t{};
    int err = 0;
    // The lock and TIOCEXCL keep other programs out; a device already locked fails at once instead
    // of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0) {
        err = errno;
    } else {
        ::cfmakeraw(&t);
        t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        // With both at 0 a read never waits; the waiting is left to poll in ReadByte.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t s;
        // A rate outside the table leaves the speed the device already had.
        if (SpeedOf(baud, s)) {
            ::cfsetispeed(&t, s);
            ::cfsetospeed(&t, s);
        }
        if (::tcsetattr(fd, TCSANOW, &t) != 0)
            err = errno;
    }
    if (err) {
        CloseSerialDevice(fd);
        return err;
    }
    // DTR and RTS off: the instruments take their power elsewhere.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_path = path;
    return 0;
}

void CSerialLine::Close() {
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIOFLUSH);
    CloseSerialDevice(m_fd);
    m_fd = -1;
}

bool CSerialLine::ReadByte(uint8_t &b, int timeoutMs) {
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0 || !(p.revents & POLLIN))
        return false;
    return ::read(m_fd, &b, 1) == 1;
}

bool CSerialLine::WriteByte(uint8_t b) {
    if (m_fd < 0)
        return false;
    return ::write(m_fd, &b, 1) == 1;
}

void CSerialLine::Purge() {
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIOFLUSH);
}

} // namespace dlv
