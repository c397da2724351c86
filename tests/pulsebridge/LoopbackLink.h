#pragma once
// Points the link at a fake radar on 127.0.0.1: "DlvOptions.ini" with a free
// program port, and a send hook that hands the radar's well-known port (and
// any address off the loopback) to the fake radar instead of the network.
#include "FakeRadar.h"
#include "Paths.h"
#include "PlbNetwork.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace plbtest {

inline void RouteLinkTo(FakeRadar& radar) {
    const uint16_t pcPort = FreeLoopbackPort();
    {
        const uint16_t swapped = SwappedPort(pcPort);
        std::ofstream f(dlv::JoinPath(dlv::ProgramDir(), "DlvOptions.ini"), std::ios::binary);
        f << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\nport pc = " << swapped << "\r\nport radar = 6768\r\n";
    }
    radar.SetPcPort(pcPort);
    plb::SetSendHook([&radar](const sockaddr_in& to, const uint8_t* d, int n) {
        if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(to.sin_port) == 28698) {
            if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
                radar.Deliver(d, n);
            return true;
        }
        return false;
    });
}

} // namespace plbtest
