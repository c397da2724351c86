#pragma once
// The UDP link: socket and addresses, the connection, receive, request and
// simulator threads, the watchdog, and the link procedures they run.
//
// Every thread stops on a flag and is joined by StopNetwork; every wait of a
// procedure wakes early when its answer arrives or the network stops.
#include "Pulsebridge.h"

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

namespace plb {

inline constexpr int kReceiveBuffer = 10000;
inline constexpr uint16_t kDefaultPcPortField = 0xB105;
inline constexpr uint16_t kRadarPortField = 0x1A70;

// Reads "DlvOptions.ini": the user's copy that the Ethernet setup writes,
// else the shipped one of the program folder; false when neither is there
// (the values last read stay).
bool ReadDlvOptions();
// Reads "EternetOptions.bin"; false when missing or short.
bool ReadEthernetOptions();
// Writes the user's copy (8 bytes: PC then radar address, network byte
// order), complete or not at all.
bool WriteEthernetOptions(uint32_t pcAddress, uint32_t radarAddress);
// Where it is read: the user's copy, else the one beside the library.
std::string EthernetOptionsPath();

// The local port as configured (before it goes into the port field unswapped).
int32_t PcPort();
void SetPcPort(int32_t port);

// The network dialog shown before a mode 2 start; installed by the window
// part of the library, absent in a build without windows.
using NetworkDialog = void (*)();
void SetNetworkDialog(NetworkDialog dialog);

int StartNetwork(int mode, PlbChannelRecord* records);
void StopNetwork();
void RunParameterProcedure();

// ---- seams for tests and the host's own transport ----
// Periods that real radars need but tests may shorten (or lengthen).
struct NetTimings {
    int watchdogMs = 12000;
    int socketRetryMs = 500;
    // The wait for an identification or re-initialisation answer.
    int answerWaitMs = 10000;
};
NetTimings& Timings();

// Sees every datagram before it is sent; returning true means it was taken
// and is not sent. Used to capture the address-change broadcast.
using SendHook = std::function<bool(const sockaddr_in& to, const uint8_t* data, int length)>;
void SetSendHook(SendHook hook);

// The address of the local socket as bound (port field as stored), and the
// peer every request goes to.
sockaddr_in BoundAddress();
sockaddr_in Destination();
bool NetworkStarted();
bool WatchdogArmed();

// The 12-byte address-change datagram for the configured radar address.
void BuildIpChange(uint8_t out[12]);

} // namespace plb
