/*
 * Opens two raw pseudo-terminal pairs and runs a thread that copies what it reads from each master
 * to the other one, so the two slaves behave like joined ports. The thread starts only once both
 * pairs are ready, and the destructor joins it before closing the descriptors it uses.
 */
#include "PtyBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace dlv::test {

PtyBridge::PtyBridge() {
    for (int i = 0; i < 2; ++i) {
        if (::openpty(&m_master[i], &m_slave[i], nullptr, nullptr, nullptr) != 0)
            return;
        m_path[i] = ::ttyname(m_slave[i]);
        termios t{};
        ::tcgetattr(m_slave[i], &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave[i], TCSANOW, &t);
    }
    m_thread = std::thread([this] { Run(); });
}

PtyBridge::~PtyBridge() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (int i = 0; i < 2; ++i) {
        if (m_master[i] >= 0)
            ::close(m_master[i]);
        if (m_slave[i] >= 0)
            ::close(m_slave[i]);
    }
}

void PtyBridge::Run() {
    uint8_t buf[4096];
    while (!m_stop) {
        pollfd p[2] = {{m_master[0], POLLIN, 0}, {m_master[1], POLLIN, 0}};
        // The 5 ms limit lets the loop look at m_stop again when both sides are silent, which
        // bounds the wait in the destructor.
        if (::poll(p, 2, 5) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            const ssize_t k = ::read(m_master[i], buf, sizeof buf);
            // Written whole: the far side's reader drains it.
            for (ssize_t done = 0; k > 0 && done < k && !m_stop;) {
                const ssize_t w = ::write(m_master[1 - i], buf + done, std::size_t(k - done));
                if (w > 0)
                    done += w;
                else
                    ::usleep(200);
            }
        }
    }
}

} // namespace dlv::test
