#pragma once
// Pulsebridge: the Ethernet radar link library. A host initialises one link,
// the library finds and configures the radar's channels over UDP and hands
// every trace to the host as a RadarTraceRecord through its callback (or
// keeps it in a ring for polling).
//
// Threading: the exports run on the host's threads; the callback runs on the
// library's receive thread and must copy what it needs before it returns.
// DlvUnInit returns only after every thread of the library has ended.
#include <cstddef>
#include <cstdint>

// The Windows original uses the standard calling convention; x86-64 Linux has
// one convention only, so the marker is empty.
#define PLB_CALL
#if defined(PULSEBRIDGE_BUILD)
#define PLB_API __attribute__((visibility("default")))
#else
#define PLB_API
#endif

#pragma pack(push, 1)
// One received trace (modes 13, 18, 25 layout; mode 7 fills the first eight
// bytes differently and modes 7, 13 and 18 put the samples at offset 8).
struct RadarTraceRecord {
    uint32_t traceNumber;     // payload bytes 1032..1035 of the trace answer
    uint16_t status2;         // status word 2
    uint16_t channelPosition; // 1 + bit number of the enabled channel
    uint16_t sampleCount;     // 511
    uint16_t counter;         // trace counter
    uint16_t reserved;
    uint16_t rawChannel;      // raw channel byte; 0 means channel 1
    int16_t samples[512];     // sample 511 is status word 1
};
#pragma pack(pop)
static_assert(sizeof(RadarTraceRecord) == 1040);
static_assert(offsetof(RadarTraceRecord, status2) == 4);
static_assert(offsetof(RadarTraceRecord, channelPosition) == 6);
static_assert(offsetof(RadarTraceRecord, counter) == 10);
static_assert(offsetof(RadarTraceRecord, rawChannel) == 14);
static_assert(offsetof(RadarTraceRecord, samples) == 16);

// Per-channel record; record k describes the k-th enabled channel. The six
// records live in static storage and outlive the link state.
struct PlbChannelRecord {
    char unitName[256];
    int32_t unitCode;
    int32_t timeRange;
    int32_t delayLow;
    int32_t delayHigh;
    int32_t stepCode;
    int32_t rangeFactor;
    int32_t gainCode;
    int32_t channelCount; // record 0's only
    int32_t param4;
    int32_t param4High;
    int32_t channelMask;  // record 0's only: bit n = channel n + 1 enabled
    int32_t connected;    // record 0's only
    int32_t autoOffset;
    uint8_t param8;
    uint8_t param10;
};
static_assert(offsetof(PlbChannelRecord, unitCode) == 256);
static_assert(offsetof(PlbChannelRecord, param8) == 308);
static_assert(sizeof(PlbChannelRecord) == 312);

extern "C" {

typedef void(PLB_CALL* RadarDataCallback)(RadarTraceRecord* record);

PLB_API extern int32_t nPulsebridge;

// Link state and initialisation.
PLB_API void PLB_CALL PLBRInit(int32_t mode, char* name);
PLB_API int32_t PLB_CALL DlvInit2(RadarDataCallback cb);
PLB_API int32_t PLB_CALL DlvInit(RadarDataCallback cb);
// Polling forms of DlvInit2 and DlvInit (modes 20 and 4): a ring of count records.
PLB_API int32_t PLB_CALL DlvInit2Polling(int32_t count);
PLB_API int32_t PLB_CALL DlvInitPolling(int32_t count);
PLB_API int32_t PLB_CALL DlvInitStandart(RadarDataCallback cb, int32_t channels);
PLB_API int32_t PLB_CALL DlvInitNotRJD(RadarDataCallback cb, int32_t channels);
PLB_API int32_t PLB_CALL DlvInitTest(RadarDataCallback cb);
PLB_API int32_t PLB_CALL DlvInitNoWSA(RadarDataCallback cb);
PLB_API int32_t PLB_CALL DlvInit2Test(int32_t unused);
PLB_API void PLB_CALL DlvUnInit();
PLB_API int32_t PLB_CALL DlvReadData(void* out);
PLB_API int32_t PLB_CALL GetData(void* out);

// Channel parameters.
PLB_API bool PLB_CALL PLBRGetParami(int32_t id, int32_t channel, int32_t* value);
PLB_API bool PLB_CALL PLBRGetParamiv(int32_t id, int32_t* values, int32_t firstChannel, int32_t count);
PLB_API bool PLB_CALL PLBRSetParami(int32_t id, int32_t channel, int32_t value);
// The two-argument form of PLBRSetParami: the value goes to all six records.
PLB_API void PLB_CALL PLBRSetParamiAll(int32_t id, int32_t value);
PLB_API void PLB_CALL PLBRSetParamiv(int32_t id, int32_t* values, int32_t firstChannel, int32_t count);
PLB_API bool PLB_CALL CreateGPRFile(char* name, int32_t unused);
PLB_API void PLB_CALL PLBROptionsDlg();
// Closes the file being written with its trace count; the next file starts a new series.
PLB_API void PLB_CALL PLBRDetach();
// The link log's folder; 0 when logging is on. The wide form takes a
// wchar_t text (C has no overloads).
PLB_API int32_t PLB_CALL SetFolderForLogFile(char* folder);
PLB_API int32_t PLB_CALL SetFolderForLogFileW(wchar_t* folder);
// Drawing parameters of the host's trace pictures (1 moving average, 2
// background removal, 3 envelope, 5 brightness, 6 contrast, 7 linear and 8
// exponential gain).
PLB_API void PLB_CALL PlbSetDrawingParam(uint32_t id, int32_t value);
PLB_API void PLB_CALL PlbGetDrawingParam(uint32_t id, int32_t* value);
PLB_API void PLB_CALL PlbEnable(uint32_t id, int32_t unused);
PLB_API void PLB_CALL PlbDisable(uint32_t id);
PLB_API bool PLB_CALL PlbisEnable(uint32_t id);
// A rectangle of the host's paint device.
struct PlbRect {
    int32_t left, top, right, bottom;
};
// Draws count traces of 512 doubles into the host's painter (a QPainter*) as
// one grey picture; 0 when nothing new was drawn, 1 after a new picture, -1
// when memory runs out.
PLB_API int32_t PLB_CALL DrawTraces(void* painter, PlbRect rect, double* traces, int32_t count, bool recompute,
                                    bool writeBack);
// Scrolls the painter's picture count columns left and draws the new traces
// at the right edge of rect; 1 after drawing, -1 when memory runs out.
PLB_API int32_t PLB_CALL AddTracesToFastDrawing(void* painter, PlbRect rect, double* traces, int32_t count,
                                                bool writeBack);
// The trace window "Принимаемые трассы" (opened once; later calls do nothing
// while it exists) and a trace of 512 samples for one of its channels 1..6.
PLB_API void PLB_CALL OpenTraceWindow(void* module);
PLB_API void PLB_CALL AddTraceToWindow(const int16_t* samples, int32_t channel);

// Request builders: length is the buffer size on entry and the datagram
// size on return; 0 on success, -1 (nothing written) without a link state or
// with too small a buffer.
PLB_API int32_t PLB_CALL ParametersMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL PowerOffMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL TraceRequestMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL TraceRequestMessage10Normal(unsigned char* buffer, int32_t* length);
// The per-channel form of TraceRequestMessage10Normal (channel 1..6).
PLB_API int32_t PLB_CALL TraceRequestMessage10NormalChannel(unsigned char* buffer, int32_t* length,
                                                             int32_t channel);
PLB_API int32_t PLB_CALL TraceRequestMessage10(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL TestMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL InitMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL ReInitMessage(unsigned char* buffer, int32_t* length);
PLB_API int32_t PLB_CALL ChangeChannelMessage(unsigned char* buffer, int32_t* length, int32_t channel);

// Answer parsers.
PLB_API int32_t PLB_CALL ParametersAnswerMessage(unsigned char* data, int32_t length);
PLB_API PlbChannelRecord* PLB_CALL InitAnswerMessage(unsigned char* data, int32_t length);
PLB_API PlbChannelRecord* PLB_CALL ReInitAnswerMessage(unsigned char* data, int32_t length);
PLB_API int32_t PLB_CALL RecvRadarData(void* data, int32_t length);
PLB_API int32_t PLB_CALL FindFirstArrival(unsigned char* data, int32_t length);

// Link commands.
PLB_API int32_t PLB_CALL StartDataReceivingTimeContinues();
PLB_API void PLB_CALL StopDataReceivingTimeContinues();
PLB_API void PLB_CALL SendStopMessage();
PLB_API void PLB_CALL SendReInitMessage();

} // extern "C"

// Exported for hosts that link the class; it does nothing.
class PLB_API CPulsebridge {
public:
    CPulsebridge();
    CPulsebridge& operator=(const CPulsebridge&);
};
