#pragma once
// A radar device on one end of a socket pair, as on a serial line: the fuzz
// input plays the unit at the other end.
#include "RadarDev.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

namespace dlv::fuzz {

class LineRadar : public CRadarDev {
public:
    explicit LineRadar(int fd) {
        m_hPort = fd;
        m_nKind = kLinkCom1;
    }
    // The socket is the harness's to close.
    ~LineRadar() { m_hPort = -1; }
};

// The unit's end of the line: it sends the given bytes and ends, and reads
// away what the device asks, as the unit would — a command that asks again
// and again must not fill the line and wait.
class UnitLine {
public:
    UnitLine(const uint8_t *data, size_t size) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds) != 0) {
            m_fds[0] = m_fds[1] = -1;
            return;
        }
        for (size_t off = 0; off < size;) {
            const ssize_t k = ::write(m_fds[1], data + off, size - off);
            if (k <= 0)
                break;
            off += size_t(k);
        }
        ::shutdown(m_fds[1], SHUT_WR);
        m_drain = std::thread([fd = m_fds[1]] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    ~UnitLine() {
        if (m_fds[0] < 0)
            return;
        ::shutdown(m_fds[0], SHUT_WR);
        m_drain.join();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    UnitLine(const UnitLine &) = delete;
    UnitLine &operator=(const UnitLine &) = delete;
    bool Ok() const { return m_fds[0] >= 0; }
    // The device's end.
    int DeviceFd() const { return m_fds[0]; }

private:
    int m_fds[2];
    std::thread m_drain;
};

} // namespace dlv::fuzz
