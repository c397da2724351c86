/*
 * Lets a program call the library through pointers looked up at run time, with no link-time
 * dependency on it. FTD2XX_ENTRIES applies a given macro to each name, so one list can produce the
 * pointers and their lookups in the same order. Both implementations include this header too,
 * which keeps the numbers equal on the two sides of the library boundary.
 */
#pragma once
// The call shapes of the FTDI D2XX library as the port and the USB test
// bind them by name, with the status codes and flags they use.
#include <cstdint>

extern "C" {
using FT_HANDLE = void *;
using FT_STATUS = uint32_t;

// Zero is the only success value. The numbers cross the library boundary, so they are written out;
// 5 has no name here.
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
};
// Separate sets share this enum: 1 is FT_OPEN_BY_SERIAL_NUMBER to FT_OpenEx but FT_PURGE_RX to
// FT_Purge. The purge values are bits, so 3 asks for both directions.
enum : uint32_t {
    FT_OPEN_BY_SERIAL_NUMBER = 1,
    FT_OPEN_BY_DESCRIPTION = 2,
    FT_LIST_NUMBER_ONLY = 0x80000000u,
    FT_PURGE_RX = 1,
    FT_PURGE_TX = 2,
};

using FT_WriteFn = FT_STATUS (*)(FT_HANDLE, const void *, uint32_t, uint32_t *);
using FT_ReadFn = FT_STATUS (*)(FT_HANDLE, void *, uint32_t, uint32_t *);
using FT_OpenFn = FT_STATUS (*)(int, FT_HANDLE *);
using FT_OpenExFn = FT_STATUS (*)(const void *, uint32_t, FT_HANDLE *);
using FT_ListDevicesFn = FT_STATUS (*)(void *, void *, uint32_t);
using FT_CloseFn = FT_STATUS (*)(FT_HANDLE);
using FT_ResetDeviceFn = FT_STATUS (*)(FT_HANDLE);
using FT_PurgeFn = FT_STATUS (*)(FT_HANDLE, uint32_t);
using FT_SetTimeoutsFn = FT_STATUS (*)(FT_HANDLE, uint32_t, uint32_t);
using FT_GetQueueStatusFn = FT_STATUS (*)(FT_HANDLE, uint32_t *);
using FT_SetBaudRateFn = FT_STATUS (*)(FT_HANDLE, uint32_t);
using FT_SetDataCharacteristicsFn = FT_STATUS (*)(FT_HANDLE, uint8_t, uint8_t, uint8_t);
using FT_SetResetPipeRetryCountFn = FT_STATUS (*)(FT_HANDLE, uint32_t);
using FT_SetLatencyTimerFn = FT_STATUS (*)(FT_HANDLE, uint8_t);
using FT_SetUSBParametersFn = FT_STATUS (*)(FT_HANDLE, uint32_t, uint32_t);
}

// The 15 names in the order they are bound.
#define FTD2XX_ENTRIES(X)                                                                                          \
    X(FT_Write) X(FT_Read) X(FT_Open) X(FT_OpenEx) X(FT_ListDevices) X(FT_Close) X(FT_ResetDevice) X(FT_Purge)      \
    X(FT_SetTimeouts) X(FT_GetQueueStatus) X(FT_SetBaudRate) X(FT_SetDataCharacteristics)                          \
    X(FT_SetResetPipeRetryCount) X(FT_SetLatencyTimer) X(FT_SetUSBParameters)
