/*
 * Reads a serial GPS receiver on a thread of its own. Open prepares the port and starts Run, which
 * polls the port and a wake-up eventfd, copies the raw bytes to an optional log and passes
 * finished lines to the callback. Close wakes the thread, joins it and only then closes the
 * descriptors. The raw log pointer is the one member guarded by a mutex.
 */
#include "NmeaReceiver.h"

#include "PortChooser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dlv {

namespace {
// An empty poll waits this long; five in a row drop a line begun.
constexpr int kPollMs = 10;
} // namespace

// "COM3" and "COM3:" both mean port 3, since one converted value is enough. "COM0" or
// "/dev/ttyUSB0" is returned unchanged.
std::string GpsDevicePath(const std::string &portName) {
    int n = 0;
    char colon = 0;
    if (std::sscanf(portName.c_str(), "COM%d%c", &n, &colon) >= 1 && n > 0 && n < 100)
        return SerialDevicePath(n);
    return portName;
}

int CNmeaReceiver::Open(const std::string &path, const std::function<bool(termios *)> &configure, LineFn onLine) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    termios t{};
    // The lock keeps a second reader of this program off the line also
    // where TIOCEXCL does not (a privileged process).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0) {
        err = errno;
    } else {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        // With both at 0 a read returns at once with what is there; the waiting is done by poll in
        // Run.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (configure && !configure(&t))
            err = EINVAL;
        else if (::tcsetattr(fd, TCSANOW, &t) != 0)
            err = errno;
    }
    const int wake = err ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!err && wake < 0)
        err = errno;
    if (err) {
        CloseSerialDevice(fd);
        return err;
    }
    ::tcflush(fd, TCIOFLUSH);
    // The members are set before the thread starts, because Run and the callback use them without
    // a lock.
    m_fd = fd;
    m_wake = wake;
    m_onLine = std::move(onLine);
    m_run = true;
    m_thread = std::thread([this] { Run(); });
    return 0;
}

// The join must come before the closes, or Run could poll a descriptor number already used for
// something else. It also means that the line callback must not call Close, as a thread cannot
// join itself.
void CNmeaReceiver::Close() {
    if (m_thread.joinable()) {
        m_run = false;
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    CloseSerialDevice(m_fd);
    m_wake = m_fd = -1;
}

void CNmeaReceiver::SetRawLog(std::FILE *f) {
    // Once this returns, the reader no longer uses the former file, so the caller may then close
    // it.
    std::lock_guard<std::mutex> lk(m_rawLock);
    m_raw = f;
}

void CNmeaReceiver::Run() {
    NmeaLineAssembler lines;
    uint8_t buf[4096];
    bool gone = false; // the far end hung up: only the wake-up is waited on
    while (m_run) {
        // The wake-up stands first so that a count of 1 leaves the port out after a hang-up; a
        // hung-up port would make poll return at once, over and over.
        pollfd p[2] = {{m_wake, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int r = ::poll(p, gone ? 1 : 2, kPollMs);
        if (r < 0 && errno != EINTR)
            break;
        if (p[0].revents & POLLIN)
            break;
        if (r <= 0 || gone) {
            lines.Empty();
            continue;
        }
        const ssize_t k = ::read(m_fd, buf, sizeof buf);
        if (k <= 0) {
            if (k < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Hang-up: a pty's master closed, a USB receiver pulled.
            gone = (p[1].revents & (POLLHUP | POLLERR)) != 0 || k < 0;
            lines.Empty();
            continue;
        }
        {
            std::lock_guard<std::mutex> lk(m_rawLock);
            if (m_raw) {
                std::fwrite(buf, 1, size_t(k), m_raw);
                std::fflush(m_raw);
            }
        }
        // One time serves the whole block, so lines begun in the same read share it.
        const FileTime now = FileTimeNow();
        for (ssize_t i = 0; i < k; ++i)
            if (lines.Push(buf[i], now) && lines.Line().size() > 30 && m_onLine)
                m_onLine(lines.Line(), lines.LineTime());
    }
}

} // namespace dlv
