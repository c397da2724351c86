// The FTDI kind of the port. Not bound in this build yet: its open fails
// back to the chooser and its transfers report failure.
#include "SerPort.h"

namespace dlv {

bool CSerPort::OpenD2xx() {
    return false;
}

void CSerPort::CloseD2xx() {
    m_bD2xxOpen = false;
}

bool CSerPort::WriteD2xx(int) {
    return false;
}

bool CSerPort::ReadD2xx(int, int) {
    m_nInPos = 0;
    m_nInLen = 0;
    return false;
}

} // namespace dlv
