#pragma once
// What the port layer tells its notification window (the acquisition window
// while it is open). Calls come from the device thread and from the network
// receive threads, so an implementation only queues them (posts).
#include "GpsFix.h"

#include <cstdint>
#include <memory>

namespace dlv {

inline constexpr unsigned WM_DEVICE_ERROR = 1133; // WM_USER+109
inline constexpr unsigned WM_GPS_FIX = 1138;      // WM_USER+114

// Sources of a GPS fix.
inline constexpr int kGpsFromTrace = 2;
inline constexpr int kGpsFromEthernet = 3;

class IPortNotify {
public:
    virtual ~IPortNotify() = default;
    // WM_DEVICE_ERROR: bits 0..3 the exchange's error code, bits 4..7 the operation.
    virtual bool PostDeviceError(uint32_t errorWord) = 0;
    // WM_GPS_FIX; the receiver owns the fix.
    virtual bool PostGpsFix(std::unique_ptr<GPSFix> fix, int source) = 0;
    // A transport send failed (the window gives up its focus state).
    virtual bool PostKillFocus() = 0;
};

} // namespace dlv
