#pragma once
// Request datagrams and the parse of the radar's answers. Every request is a
// 6-byte prefix followed by one radar control-unit frame; answers are found
// by their "GRA" tag anywhere in the received bytes.
#include <cstdint>

namespace plb {

inline constexpr int kPrefixSize = 6;
inline constexpr int kTracePayload = 1040;
inline constexpr int kIpChangeSize = 12;

// Command 10 (cmd 10) or 15 (cmd 15) for channel 1..6, or 0 for the record
// of the current channel (mode 18 then cycles the channels).
int BuildTraceRequest10(uint8_t command, unsigned char* buffer, int32_t* length, int channel);

// RecvRadarData for a buffer that holds capacity bytes from data on (the
// in-place float records of the older modes may need more than the answer).
int RecvRadarDataIn(uint8_t* data, int length, int capacity);

// Offset of the byte after the first "GRA" followed by at least one more
// byte, or -1.
int FindAnswer(const uint8_t* data, int length);

// The 64 filter coefficients for a unit band and sampling (exposed for tests).
void FilterCoefficients(int32_t fa, int32_t fb, int32_t timeRange, int32_t rangeFactor, int16_t out[64]);

} // namespace plb
