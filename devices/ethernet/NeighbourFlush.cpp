// The IPv4 neighbour (ARP) entries of one interface dropped over rtnetlink,
// so that a radar given a new address is looked up afresh.
#include "EthernetSetup.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dlv {

// Works in two passes over one socket: the first reads the neighbour table and collects the
// addresses of this interface, the second asks for each to be deleted. Deleting starts after the
// reading has ended, so the table is not changed by this function while it is being walked.
int FlushNeighbours(int index) {
    if (index <= 0)
        return EINVAL;
    // Tested up front because the deletions below do not wait for the kernel's answers.
    if (!CanAdministerNetwork())
        return EPERM;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    struct {
        nlmsghdr h;
        ndmsg n;
        char attrs[32];
    } req{};
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    req.h.nlmsg_type = RTM_GETNEIGH;
    // NLM_F_DUMP asks for the whole IPv4 table, which is why entries of other interfaces have to
    // be filtered out below.
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.n.ndm_family = AF_INET;
    std::vector<uint32_t> targets;
    int result = 0;
    if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        result = errno;
    // A dump can span several messages and several reads, and NLMSG_DONE marks its end. The loop
    // is skipped when the request could not be sent, as no answer would come.
    for (bool done = result != 0; !done;) {
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // A read of zero bytes sets no errno, so EIO stands in for it.
            result = n < 0 ? errno : EIO;
            break;
        }
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            auto *nd = static_cast<ndmsg *>(NLMSG_DATA(h));
            if (h->nlmsg_type != RTM_NEWNEIGH || nd->ndm_ifindex != index)
                continue;
            // RTM_PAYLOAD subtracts an rtmsg, which has the same 12 bytes as the ndmsg used here,
            // so the rest is the length of the attributes.
            int alen = int(RTM_PAYLOAD(h));
            for (auto *a = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(nd) + NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(a, alen); a = RTA_NEXT(a, alen))
                if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4) {
                    uint32_t dst;
                    std::memcpy(&dst, RTA_DATA(a), 4);
                    targets.push_back(dst);
                }
        }
    }
    for (uint32_t dst : targets) {
        // The request buffer is cleared and used again, so no flag or attribute of the dump or of
        // the previous address remains.
        req = {};
        req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
        req.h.nlmsg_type = RTM_DELNEIGH;
        req.h.nlmsg_flags = NLM_F_REQUEST;
        req.n.ndm_family = AF_INET;
        req.n.ndm_ifindex = index;
        auto *rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&req) + NLMSG_ALIGN(req.h.nlmsg_len));
        rta->rta_type = NDA_DST;
        rta->rta_len = RTA_LENGTH(4);
        std::memcpy(RTA_DATA(rta), &dst, 4);
        // The header and ndmsg take 28 bytes, and the one address attribute makes it 36.
        req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_ALIGN(rta->rta_len);
        // A failed send is noted and the remaining addresses are still tried; the last such error
        // is the one returned.
        if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            result = errno;
    }
    ::close(fd);
    return result;
}

} // namespace dlv
