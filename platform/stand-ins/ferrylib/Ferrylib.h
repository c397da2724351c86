#pragma once
// The call shapes of the Ethernet transport library, as the port binds them
// by name. A message handed to a callback is the whole datagram: its header
// starts at byte 8, its data at byte 12 (FerryWire.h).
#include <cstdint>

extern "C" {
using FerryDataFn = void (*)(void *transport, int client, const uint8_t *message, int length);
using FerryAnswerFn = void (*)(void *transport, const uint8_t *message, int length);
using FerryAckFn = void (*)(void *transport, const uint8_t *message, int length);
using FerryNotifyFn = void (*)(void *transport, int client, int event);

using InitWinSocketsFn = int (*)();
using DoneWinSocketsFn = void (*)();
using IsValidTransportFn = int (*)(void *);
// (parent, program port in network order, flags, client mask, local address record, record length)
using CreateTransportFn = void *(*)(void *, uint16_t, int, int, const void *, int);
using DestroyTransportFn = void (*)(void *);
using SetTransportParentFn = void (*)(void *, void *);
using SetTransportBoundsFn = void (*)(void *, int, int, int, int);
using ShowTransportFn = int (*)(void *, int);
using SetTransportRemoteAddrFn = int (*)(void *, int, uint32_t);
using GetTransportRemoteAddrFn = uint32_t (*)(void *, int);
using SetTransportRemoteAddrStrFn = int (*)(void *, int, const char *);
using GetTransportRemoteAddrStrFn = int (*)(void *, int, char *, int);
using SetTransportRemotePortFn = int (*)(void *, int, uint16_t);
using GetTransportRemotePortFn = uint16_t (*)(void *, int);
using SetTransportWaitMultFn = int (*)(void *, int, int);
using GetTransportWaitMultFn = int (*)(void *, int, int *);
using GetClientCountFn = int (*)(void *);
using ConnectClientFn = int (*)(void *, int, FerryDataFn, FerryAnswerFn, FerryAckFn, FerryNotifyFn, void *, int);
using RemoveClientFn = int (*)(void *, int);
// (transport, client, time-out argument, command, answer mode, length, data, out result)
using WaitAndSendMessageFn = int (*)(void *, int, int, uint16_t, int, int, const void *, int *);
using SendAnswerFn = int (*)(void *, int, uint32_t, int, const void *, int *);
using CancelTransportFn = int (*)(void *, int);
using SynchronizeFn = int (*)(void *, int);
using ExtractMessageIDFn = uint32_t (*)(const void *);
using BuildMessageIDFn = uint32_t (*)(uint32_t, uint32_t);
using IncMessageIDDWORDFn = void (*)(uint32_t *);
using IncMessageIDFn = void (*)(void *);
using RealDataLength_ferryFn = int (*)(const void *);
using BuildDataLengthFn = void (*)(void *, int);
using ClientServerBufLengthFn = int (*)();
using UDPBufLength_ferryFn = int (*)();
using GetSockBufSizeFn = void (*)(int *, int *, int *);
using SetSockBufSizeFn = void (*)(int, int, int);
}
