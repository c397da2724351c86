// The device switches and fetch modes the extra settings panel asks for.
// The radar's switches and the fetch commands are the worker's: a request
// waits in one atomic word until the worker takes it before its next trace.
#include "AcqEngine.h"

namespace dlv {

int CAcqEngine::ModesOfDevice() const {
    return (m_radar.m_bScanFlagB ? kModeNoise : 0) | (m_radar.m_bDynamicRange ? kModeDynamicRange : 0) |
           (m_radar.m_bFilterSwitch ? kModeFilter : 0) | (m_radar.m_bScanFlagA ? 0 : kModeFilter2) |
           (m_bBlockRead ? kModeBlock : 0) | (m_bCommand9 ? kModeCommand9 : 0) | (m_bCommand6 ? kModeCommand6 : 0);
}

void CAcqEngine::TakeDeviceModes() {
    const int r = m_nModeRequest.exchange(-1);
    if (r >= 0) {
        m_radar.m_bScanFlagB = r & kModeNoise;
        m_radar.m_bDynamicRange = r & kModeDynamicRange;
        m_radar.m_bFilterSwitch = r & kModeFilter;
        m_radar.m_bScanFlagA = !(r & kModeFilter2);
        m_bBlockRead = r & kModeBlock;
        m_bCommand9 = r & kModeCommand9;
        m_bCommand6 = r & kModeCommand6;
        if (r & kModeReprogram) {
            m_radar.m_bFilterSent = false;
            m_radar.m_bReprogram = true;
        }
    }
    const int now = ModesOfDevice();
    if (m_nModesInForce.exchange(now) != now && r < 0)
        m_events.DeviceModesChanged(now);
}

} // namespace dlv
