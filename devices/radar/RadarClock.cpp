// GPS fixes from the radar, and the rule by which a GPS time may set the
// computer's clock.
#include "FileUtil.h"
#include "MessageSink.h"
#include "PortChooser.h"
#include "RadarBytes.h"
#include "RadarDev.h"
#include "Settings.h"

#include <cstdio>
#include <memory>

namespace dlv {

using namespace radarbytes;

// Needs at least 13 bytes. A shorter form than 22 bytes has no time, so the fix gets the
// computer's own; otherwise the two-digit year counts from 2000, 24 giving 2024.
GPSFix CRadarDev::MakeGpsFix(const uint8_t *d, int length, const char *clockErrorText) {
    GPSFix fix{};
    fix.longitude = int32_t(Le32(d));
    fix.latitude = int32_t(Le32(d + 4));
    fix.third = int32_t(Le32(d + 8));
    fix.count = d[12];
    FileTime when = FileTimeNow();
    if (length >= 22) {
        const UtcDateTime utc{2000 + d[14], d[15], d[16], d[17], d[18], d[19], int(Le16(d + 20))};
        when = ToFileTimeUtc(utc);
        // At most once between two stops, from the first time of 2020 or later.
        if (clockErrorText && d[14] >= 20 && !m_bClockSyncTried.exchange(true)) {
            // The one try is spent here, even if the setting or the missing privilege then
            // prevents it. The exchange stands last in the condition, so unsuitable fixes do not
            // use it up. An installed setter needs no privilege check.
            auto &rs = ReceiveState();
            const auto setter = rs.SetClock.load();
            if (GetProfileInt(kCommSection, "SetClockFromGPS", 0) == 0) {
                Log("GPS clock: not enabled", nullptr, 0);
            } else if (!setter && !HasClockPrivilege()) {
                std::fprintf(stderr, "Delvora32: the clock was not set from GPS: no CAP_SYS_TIME\n");
                Log("GPS clock: no privilege", nullptr, 0);
            } else {
                const int err = setter ? setter(utc) : SetSystemClockUtc(utc);
                if (err == 0)
                    m_bClockSet = true;
                else
                    ShowMessage(std::string(clockErrorText) + ErrnoText(err), "SetSystemTime error",
                                MsgIcon::Warning);
            }
        }
    }
    fix.time = Split(when);
    return fix;
}

// Each try hands over a fresh copy, because the pointer passed is given away. After three refusals
// the fix is dropped; without a receiver nothing happens.
void CRadarDev::PostGpsFix(const GPSFix &fix, int source) {
    if (IPortNotify *wnd = m_hGpsWnd.load())
        for (int attempt = 0; attempt < 3; ++attempt)
            if (wnd->PostGpsFix(std::make_unique<GPSFix>(fix), source))
                break;
}

} // namespace dlv
