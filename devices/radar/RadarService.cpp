// The control unit's service commands: channel, counters, Bluetooth, device
// string, GPS fix and the displacement sensors.
#include "Codepage.h"
#include "PortChooser.h"
#include "RadarBytes.h"
#include "RadarDev.h"
#include "Settings.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace dlv {

using namespace radarbytes;

namespace {

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

bool CRadarDev::ChangeChannel(uint8_t channel, int *errorWord) {
    // The expected channel is recorded before the request goes out, so it is already in place when
    // the answer is read. It stays changed even if the exchange then fails.
    ReceiveState().ExpectedChannel = channel;
    if (IsLibraryLinked())
        return true;
    int got = 0;
    for (int pass = 0; pass < 3 && got <= 0 && !m_bSuspended; ++pass) {
        // The lock is taken anew for each pass, which lets a waiting thread use the port between
        // retries.
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        if (WriteRequest(3, 11, &channel, 1) > 0)
            got = ReadAnswer(3, 240, nullptr, 0, nullptr, errorWord);
    }
    m_nLastGroup = -1;
    if (errorWord)
        *errorWord |= radarop::kChannelChange;
    return got > 0;
}

// Asks for three signed 16-bit counters with command 12. The return value tells only that an
// answer came; the counters are filled just when it is exactly six bytes long and are zero
// otherwise. Null outputs are skipped.
bool CRadarDev::ReadCounters(uint8_t selector, int16_t *c1, int16_t *c2, int16_t *c3, int *errorWord) {
    uint8_t a[6] = {};
    int len = 0, got = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        for (int attempt = 0; attempt < 3 && got <= 0 && !m_bSuspended; ++attempt)
            if (WriteRequest(3, 12, &selector, 1) > 0)
                got = ReadAnswer(3, 240, a, sizeof a, &len, errorWord);
    }
    const bool whole = len == 6;
    if (c1)
        *c1 = whole ? S16(a) : 0;
    if (c2)
        *c2 = whole ? S16(a + 2) : 0;
    if (c3)
        *c3 = whole ? S16(a + 4) : 0;
    if (errorWord)
        *errorWord |= radarop::kCounters;
    return got > 0;
}

// Has the control unit list the Bluetooth devices it finds, picks one by name and stores it in the
// profile. Returns the address of the chosen device, or an empty string if no list came or nothing
// was chosen.
std::string CRadarDev::SelectBluetoothDevice(std::string deviceName, IBluetoothChooser *chooser) {
    std::vector<uint8_t> a(512, 0);
    int len = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        Log("SBT::", nullptr, 0);
        // Up to two searches are made, each read up to ten times with 2.5 s before every read, so
        // one search may take 25 s and more. The port lock is held all that time; a suspend ends
        // it at the next check.
        for (int pass = 0; pass < 2 && len <= 1 && !m_bSuspended; ++pass) {
            if (pass == 0 && m_nKind == kLinkEthernet)
                SetRadarAddress();
            if (WriteRequest(3, 13, nullptr, 0) <= 0)
                continue;
            m_bLongWait = true;
            for (int read = 0; read < 10 && len <= 1 && !m_bSuspended; ++read) {
                Sleep(2500);
                ReadAnswer(3, 240, a.data(), int(a.size()), &len, nullptr);
            }
            m_bLongWait = false;
        }
    }
    if (len <= 1)
        return {};
    // UTF-16 text, one device per line.
    std::u16string text;
    // The bound i + 1 < len leaves out an odd last byte, which is not a whole UTF-16 unit.
    for (int i = 0; i + 1 < len; i += 2)
        text.push_back(char16_t(Le16(a.data() + i)));
    std::vector<std::string> lines;
    std::string line;
    for (char16_t ch : text) {
        // Empty lines are dropped, so a carriage return followed by a line feed ends one line and
        // not two. A zero unit ends the whole list.
        if (ch == u'\r' || ch == u'\n' || ch == 0) {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            if (ch == 0)
                break;
        } else {
            line += Utf16ToUtf8(std::u16string(1, ch));
        }
    }
    if (!line.empty())
        lines.push_back(line);
    // The name passed in is tried first. If no line contains it, it is cleared and the chooser is
    // asked, again and again until a name matches or the chooser gives up.
    for (;;) {
        if (deviceName.empty() && (!chooser || !chooser->Choose(lines, &deviceName)))
            return {};
        if (deviceName.empty())
            return {};
        for (const auto &l : lines) {
            // The search starts at the second character, and the first line containing the name
            // wins. The address is the line's first 17 characters: six hex pairs and five
            // separators.
            if (l.size() > 1 && l.find(deviceName, 1) != std::string::npos) {
                const std::string address = l.substr(0, 17);
                WriteProfileString("Scanner Init", "BTDevName", deviceName);
                WriteProfileString("Scanner Init", "BTDevAddress", address);
                return address;
            }
        }
        deviceName.clear();
    }
}

// Sends up to 4096 bytes of the text in the ANSI code page and waits for a two-byte answer.
// Success means that the answer came, whatever its value.
bool CRadarDev::SendDeviceString(const std::string &text, int *errorWord) {
    const std::string bytes = Utf8ToAnsi(text);
    uint8_t a[2] = {};
    int len = 0, result = -1, err = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        if (WriteRequest(3, 14, bytes.data(), uint16_t(std::min<std::size_t>(bytes.size(), 4096))) > 0) {
            m_bLongWait = true;
            for (int read = 0; read < 12 && !m_bSuspended; ++read) {
                // Cleared before each read so that only the last read's code is reported. A
                // refusal ends the wait early; otherwise up to twelve reads with 2 s pauses are
                // made.
                err = 0;
                ReadAnswer(3, 240, a, 2, &len, &err);
                if (len == 2 || err == radarerr::kRefused)
                    break;
                Sleep(2000);
            }
            m_bLongWait = false;
        }
    }
    if (len == 2)
        result = Le16(a);
    // The word is assigned here, not added to, so earlier codes in it are lost.
    if (errorWord)
        *errorWord = err | radarop::kDeviceString;
    return result != -1;
}

// Asks for a GPS fix with command 37. The fix goes to out when the caller gives one; otherwise it
// is posted together with the request number.
bool CRadarDev::ReadGPSK37(uint8_t request, int *errorWord, GPSFix *out) {
    uint8_t a[22] = {};
    int len = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        m_nBlockIndex = 0;
        for (int pass = 1;; ++pass) {
            for (int attempt = 0; attempt < 100 && !m_bSuspended; ++attempt) {
                if (WriteRequest(3, 37, &request, 1) > 0)
                    ReadAnswer(3, 240, a, sizeof a, &len, errorWord);
                if (m_nLastStatus == radarframe::kStatusGpsFix)
                    break;
            }
            // Another round of up to 100 requests is made only with a control unit and an answer
            // under 9 bytes, and at most three times, so there are four rounds in all. A suspend
            // ends both loops.
            if (!(pass <= 3 && len < 9 && m_bControlUnit) || m_bSuspended)
                break;
        }
    }
    if (len < 12)
        return false;
    const GPSFix fix = MakeGpsFix(a, len, "Synchronizing K37 error: ");
    if (out)
        *out = fix;
    else
        PostGpsFix(fix, request);
    return true;
}

// Selects the active sensor with command 38. A null value is sent as 0, the channel is limited to
// 9, and the value travels low byte first, so 16 goes out as 16, 0. A zero answer byte counts as
// failure.
bool CRadarDev::SetActiveSensorK38(uint8_t channel, uint8_t device, int16_t *value, int *errorWord) {
    if (!m_bControlUnit)
        return false;
    m_nBlockIndex = 0;
    const int v = value ? *value : 0;
    const uint8_t p[3] = {uint8_t(std::min<int>(channel, 9)), uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF)};
    uint8_t a = 0;
    int len = 0;
    std::lock_guard<std::recursive_mutex> lk(PortLock());
    for (int attempt = 0; attempt < 4 && len < 1 && !m_bSuspended; ++attempt) {
        const int w = WriteRequest(device, 38, p, sizeof p);
        Sleep(400);
        if (w > 0)
            ReadAnswer(device, 0, &a, 1, &len, errorWord);
    }
    return len >= 1 && a != 0;
}

bool CRadarDev::PollSensorK39(uint8_t channel, uint8_t device, bool configure, int16_t *flags, int *errorWord) {
    if (device == 3 && !m_bControlUnit)
        return false;
    m_nBlockIndex = 0;
    // The limit also guards the sensor record arrays, which this number indexes below.
    channel = std::min<uint8_t>(channel, 9);
    uint8_t a[43] = {};
    int len = 0;
    for (int attempt = 0; attempt < 4 && len < 2 && !m_bSuspended; ++attempt) {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        uint8_t p[43] = {};
        const int f = flags ? *flags : 0;
        p[0] = channel;
        p[1] = configure ? 1 : 0;
        Put16(p + 2, unsigned(f));
        // Configuring sends 43 bytes with a stored 20-byte record at offset 8, record A if bit 2
        // of the flags is set and record B if not. A plain poll sends only the 8-byte head.
        if (configure)
            std::memcpy(p + 8, (f & 2) ? m_SensorRecA[channel] : m_SensorRecB[channel], 20);
        const int w = WriteRequest(device, 39, p, configure ? 43 : 8);
        Sleep(configure ? 2000 : 500);
        if (w > 0)
            ReadAnswer(device, 0, a, sizeof a, &len, errorWord);
    }
    if (len < 2)
        return false;
    const int16_t nf = len >= 4 ? S16(a + 2) : S16(a); // a 2-byte answer is the flags alone
    if (flags)
        *flags = nf;
    // A long answer brings a record back, and the flag byte says where it belongs. The value 2 is
    // tested before 4 and 4 before 1; the common record takes the 35 bytes left of 43 after the
    // head.
    if (len > 8) {
        if (a[2] & 2)
            std::memcpy(m_SensorRecA[channel], a + 8, 20);
        else if (a[2] & 4)
            std::memcpy(m_SensorRecB[channel], a + 8, 20);
        else if (a[2] & 1)
            std::memcpy(m_SensorCommon, a + 8, 35);
    }
    // The caller's flags are updated even when they are zero and the poll counts as failed.
    return nf != 0;
}

} // namespace dlv
