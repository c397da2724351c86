#pragma once
// A network namespace of the test's own: ports it binds, the radar's and the
// program's fixed ones included, and adapters it changes are nobody else's
// on the machine.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace dlv::test {

// Exit code of InNamespace when no namespace may be made here (the test skips).
inline constexpr int kNoNamespace = 77;

namespace detail {
inline bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}
} // namespace detail

// Moves the calling thread (and what it starts later) into a fresh network
// namespace with its loopback adapter up. Without the right to make one
// directly it makes a user namespace of its own first, keeping the user and
// group ids (that needs a single-threaded process). False, with the reason
// in why, where the kernel forbids both.
inline bool EnterNetNamespace(std::string* why = nullptr) {
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            if (why)
                *why = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
        detail::WriteProcFile("/proc/self/setgroups", "deny");
        if (!detail::WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !detail::WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            if (why)
                *why = std::string("user namespace ids: ") + std::strerror(errno);
            return false;
        }
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &r) == 0 &&
                    (r.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &r) == 0);
    if (!up && why)
        *why = std::string("loopback adapter: ") + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return up;
}

// Runs body in a child inside a fresh network namespace with its loopback
// adapter up; the child's exit code (body's value), -1/-2 when the child
// could not run or did not end by itself, kNoNamespace when none may be made.
inline int InNamespace(const std::function<int()> &body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::string why;
        if (!EnterNetNamespace(&why)) {
            std::fprintf(stderr, "no network namespace: %s\n", why.c_str());
            ::_exit(why.rfind("unshare", 0) == 0 ? kNoNamespace : 3);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Whether this whole test program runs in a network namespace of its own
// (it links dlv_privatenet, which moves it there before main).
bool InPrivateNetwork();

} // namespace dlv::test
