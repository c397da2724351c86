#pragma once
// Whether a pseudo-terminal is still held exclusive (TIOCEXCL) by a program
// that has closed it. A privileged test process opens it regardless, so the
// flag itself is asked for: a user's program would find the line refused.
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dlv::test {

inline bool LeftExclusive(const std::string &ttyPath) {
    const int fd = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // refused: held
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return !asked || exclusive != 0;
}

} // namespace dlv::test
