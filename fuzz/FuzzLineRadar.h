#pragma once
// A radar device on one end of a socket pair, as on a serial line: the fuzz
// input plays the unit at the other end.
#include "RadarDev.h"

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

} // namespace dlv::fuzz
