#pragma once
// The antenna-unit parameter record and the built-in table of the 38 antenna
// codes that a radar can report.
#include <cstdint>
#include <string>

namespace dlv {

inline constexpr int kAntennaCodes = 38;

// Thirty slots: 29 integers, then the name.
struct CAntennaRecord {
    int32_t Ant_Kod = 0;
    int32_t Fzgpn = 0;
    int32_t AddTPZ0 = 0;
    int32_t AddPTZ1 = 0;
    int32_t MulDD = 0;
    int32_t PorogDD = 0;
    int32_t MyRaz = 0;      // base sweep, ns
    int32_t Fa = 0;         // lower band edge, MHz
    int32_t Fb = 0;         // upper band edge, MHz
    int32_t La = 0;         // antenna base, mm
    int32_t nModule = 0;
    int32_t C27 = 0;
    int32_t DinDiap = 0;
    int32_t InvPhase = 0;
    int32_t nAdcBits = 0;     // ADC bits (block byte 2)
    int32_t MultiPoint = 0;
    int32_t nHwDelay = 0;     // hardware delay (block byte 58)
    uint16_t wCapabilities = 0;
    uint16_t wCapabilities2 = 0;
    int32_t nTraceLength = 0; // samples a trace (block bytes 54, 55)
    int32_t nMemoryKind = 0;
    int32_t nAntSerial = 0;   // antenna serial number (block bytes 3..6)
    int32_t nUnitKind = 0;
    int32_t nSerial = 0;
    int32_t BitRateADSP = 0;
    int32_t nSlot24 = 0;
    // The BIOS creation time (FILETIME halves) given to the writing.
    int32_t nCreateTimeLow = 0;
    int32_t nCreateTimeHigh = 0;
    // The BIOS write time, local (FILETIME halves).
    uint32_t dwWriteTimeLow = 0;
    uint32_t dwWriteTimeHigh = 0;
    std::string AntName;
};

// Copies the built-in entry of code (clamped to 0..37) into out; returns its
// position in the built-in list, -1 when no entry has the code.
int GetDefaultAntenna(int code, CAntennaRecord* out);

} // namespace dlv
