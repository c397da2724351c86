#pragma once
// A network namespace of the test's own, for what changes the machine's
// adapters: nothing outside the child is touched.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace dlv::test {

// Exit code of InNamespace when no namespace may be made here (the test skips).
inline constexpr int kNoNamespace = 77;

// Runs body in a child inside a fresh network namespace with its loopback
// adapter up; the child's exit code (body's value), -1/-2 when the child
// could not run or did not end by itself.
inline int InNamespace(const std::function<int()> &body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(kNoNamespace);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq r{};
        std::strcpy(r.ifr_name, "lo");
        ::ioctl(fd, SIOCGIFFLAGS, &r);
        r.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &r) != 0)
            ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

} // namespace dlv::test
