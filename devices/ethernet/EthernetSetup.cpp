/*
 * Reads the machine's IPv4 adapters, does the address arithmetic for placing a radar and a PC in
 * one subnet, and changes adapter addresses through the kernel. Addresses travel as 32-bit numbers
 * in network byte order, and only AddRadarSubnetAddress turns one to host order, to count down
 * from it. Adding and removing share AddressRequest, which opens a socket for one request and
 * waits for its answer.
 */
#include "EthernetSetup.h"

#include "AtomicFile.h"
#include "Paths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dlv {
namespace {

// One address request over rtnetlink; 0 or the errno value of the answer.
int AddressRequest(int type, int index, uint32_t address, int prefix) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    struct {
        nlmsghdr h;
        ifaddrmsg a;
        char attrs[64];
    } req{};
    // Counts header and ifaddrmsg only, 24 bytes; the two attributes below raise it to 32 and then
    // 40.
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    req.h.nlmsg_type = uint16_t(type);
    // NLM_F_ACK makes the kernel answer a success too, so the recv below has something to wait
    // for. NLM_F_EXCL turns an address already present into EEXIST instead of a silent
    // replacement.
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_EXCL : 0);
    req.h.nlmsg_seq = 1;
    req.a.ifa_family = AF_INET;
    req.a.ifa_prefixlen = uint8_t(prefix);
    req.a.ifa_index = uint32_t(index);
    // On an ordinary broadcast interface the local address and the interface address are the same,
    // so both attributes carry it.
    for (unsigned short kind : {IFA_LOCAL, IFA_ADDRESS}) {
        auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.h.nlmsg_len));
        rta->rta_type = kind;
        rta->rta_len = RTA_LENGTH(4);
        std::memcpy(RTA_DATA(rta), &address, 4);
        req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_ALIGN(rta->rta_len);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int result = 0;
    if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        result = errno;
    } else {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0)
            result = errno;
        else if (n >= ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
            auto* h = reinterpret_cast<nlmsghdr*>(buf);
            // An acknowledgement is an error message with code 0. Failures are negative errno
            // values, so -17 becomes 17, EEXIST.
            if (h->nlmsg_type == NLMSG_ERROR)
                result = -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
        }
    }
    ::close(fd);
    return result;
}

} // namespace

// getifaddrs gives an entry for each address, so later ones of a known adapter are skipped.
// Loopback is listed like the rest; a failed query gives an empty list.
std::vector<NetAdapter> ListAdapters() {
    std::vector<NetAdapter> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a && out.size() < 16; a = a->ifa_next) {
        // Interfaces without an address have a null pointer here.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        bool seen = false;
        for (const NetAdapter& n : out)
            seen = seen || n.name == a->ifa_name;
        if (seen)
            continue; // the first address of each adapter
        NetAdapter n;
        n.name = a->ifa_name;
        n.index = int(::if_nametoindex(a->ifa_name));
        n.address = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        // Without a netmask the mask stays 0, and InAdapterSubnet then accepts every radar
        // address.
        if (a->ifa_netmask)
            n.mask = reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        out.push_back(n);
    }
    ::freeifaddrs(list);
    return out;
}

std::string DottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

uint32_t ParseAddress(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

bool InAdapterSubnet(uint32_t radar, uint32_t address, uint32_t mask) { return ((radar ^ address) & mask) == 0; }

uint32_t RadarAddressForAdapter(uint32_t adapter) {
    auto* b = reinterpret_cast<uint8_t*>(&adapter);
    // In network order the fourth byte in memory is the last dotted number on any machine. The
    // second value keeps the radar off the adapter's own address.
    b[3] = b[3] == 253 ? 153 : 253;
    return adapter;
}

bool CanAdministerNetwork() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) {
            // The value is a hexadecimal bit set after the seven characters of the label;
            // 0000000000001000 has bit 12 set and gives true.
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            return (caps >> 12) & 1; // CAP_NET_ADMIN
        }
    // Reached only when the status has no such line; then root alone counts as entitled.
    return ::geteuid() == 0;
}

int AddAdapterAddress(int index, uint32_t address, int prefix) {
    return AddressRequest(RTM_NEWADDR, index, address, prefix);
}

int RemoveAdapterAddress(int index, uint32_t address, int prefix) {
    return AddressRequest(RTM_DELADDR, index, address, prefix);
}

int AddRadarSubnetAddress(int index, uint32_t radar, uint32_t* added) {
    *added = 0;
    uint32_t host = ntohl(radar);
    int err = 0;
    // For a radar ending in 200 the tries are 198, 196, 194, 192, 190 and 188. Success and errors
    // other than EADDRINUSE end the loop at once.
    for (int attempt = 0; attempt < 6; ++attempt) {
        host -= 2;
        err = AddAdapterAddress(index, htonl(host), 24);
        if (err == 0)
            *added = htonl(host);
        if (err != EADDRINUSE)
            break;
    }
    return err;
}

bool WriteDlvOptions(const std::string& folder, const EthernetOptions& o) {
    CAtomicFile file;
    int err = 0;
    if (!file.Open(JoinPath(folder, "DlvOptions.ini"), &err))
        return false;
    // Both addresses go in as text just as the caller passes them, and the lines end in CR LF.
    const std::string text = "Ip pc = " + o.pcAddress + "\r\nIp radar = " + o.radarAddress +
                             "\r\nport pc = " + std::to_string(o.programPort) +
                             "\r\nport radar = " + std::to_string(o.radarPort) +
                             "\r\nMedSubstruction Size = 500\r\nRadar Type 1 = 400\r\nRadar Type 2 = 400\r\n"
                             "Radar Type 3 = 400\r\n";
    file.Write(text.data(), text.size());
    return file.Commit();
}

} // namespace dlv
