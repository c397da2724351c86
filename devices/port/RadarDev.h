#pragma once
// The radar device object: the two routines that carry every exchange with
// the radar unit (device 1) and its control unit (device 3). A command is a
// WriteRequest followed by ReadAnswer, under the port lock held by the
// caller; neither routine locks by itself.
#include "AntennaTable.h"
#include "RadarFrame.h"
#include "SerPort.h"

#include <atomic>
#include <cstdint>

namespace dlv {

// Error codes of an exchange, in bits 0..3 of a command's error word.
namespace radarerr {
inline constexpr int kNoHeader = 2;    // bytes came, but no answer tag
inline constexpr int kWrongDevice = 3; // answered by another device
inline constexpr int kRefused = 4;     // status below 16 where the caller checks it
inline constexpr int kTransport = 7;   // the transport brought nothing for a non-trace command
inline constexpr int kNoLink = 9;      // zeros only, or nothing at all
} // namespace radarerr

// Operation codes, in bits 4..7 of a command's error word.
namespace radarop {
inline constexpr int kStop = 0x10;
inline constexpr int kIdentify = 0x30;
inline constexpr int kDeviceParams = 0x40;
inline constexpr int kFilter = 0x50;
inline constexpr int kReceiveParams = 0x60;
inline constexpr int kTrace = 0x70;
inline constexpr int kExtIdentify = 0x80;
inline constexpr int kMemoryBlock = 0x90;
inline constexpr int kMemoryParams = 0xA0;
inline constexpr int kMemoryVerify = 0xB0;
inline constexpr int kChannelChange = 0xC0;
inline constexpr int kTraceBlock = 0xD0;
inline constexpr int kCounters = 0xE0;
inline constexpr int kDeviceString = 0xF0;
} // namespace radarop

class CRadarDev : public CSerPort {
public:
    // Minimum spacing of two requests of any device in the process.
    static constexpr double kMinRequestGap = 0.002;

    // Bytes the port accepted, 0 when nothing was sent.
    int WriteRequest(uint8_t device, uint8_t command, const void *payload, uint16_t length);
    // Bytes consumed (at least 12) with *outLength = min(payload, capacity);
    // 0 on failure. errorWord, when given, gets the error code (and the
    // notification window hears of it) or 0 on success. In emulator mode the
    // result is the status byte, that is the command of the request read.
    int ReadAnswer(uint8_t device, uint8_t checkStatus, void *buffer, int capacity, int *outLength,
                   int *errorWord);
    static int SumBytes(const uint8_t *bytes, int count);
    // The built-in parameters of an antenna code.
    static int GetDefaultAntenna(int code, CAntennaRecord *out) { return dlv::GetDefaultAntenna(code, out); }

    int m_nReadTimeout = 100; // ms, for the block reads of the buffered kinds
    bool m_bEmulator = false; // plays the radar's side: tags swapped, no checks
    uint8_t m_nLastStatus = 0;
    uint32_t m_nLastFilterSum = 0;
    bool m_bControlUnit = true;
    std::atomic<bool> m_bLongWait{false};

private:
    void SetError(int *errorWord, int code);
    // Reads up to n bytes of the answer: from the line on the direct kinds,
    // else from the in-buffer and, on the buffered serial kind, then the line.
    int ReadPart(uint8_t *buffer, int n);
};

} // namespace dlv
