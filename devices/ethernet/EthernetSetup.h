#pragma once
// What the Ethernet connection setup needs of the machine: the network
// adapters with an IPv4 address, subnet tests, an address added to an adapter
// (rtnetlink, only with the right to administer the network) and the options
// file that the Ethernet link library reads.
#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

struct NetAdapter {
    std::string name;
    int index = 0;           // interface index
    uint32_t address = 0;    // first IPv4 address, network byte order
    uint32_t mask = 0;
};

// Adapters with at least one IPv4 address, at most 16, in the system's order.
std::vector<NetAdapter> ListAdapters();
std::string DottedAddress(uint32_t address);
// 0 for a text that is no dotted address.
uint32_t ParseAddress(const std::string& text);
// True when radar and address agree in every bit that mask has set.
bool InAdapterSubnet(uint32_t radar, uint32_t address, uint32_t mask);
// The radar address in the adapter's subnet: the adapter's first three bytes
// and 253, or 153 when the adapter's own last byte is 253.
uint32_t RadarAddressForAdapter(uint32_t adapter);
// Whether this process may change the network's configuration.
bool CanAdministerNetwork();
// Adds address/prefix to the adapter (0, or an errno value; EEXIST when the
// adapter has it already) and removes one it had (the same results).
int AddAdapterAddress(int index, uint32_t address, int prefix);
int RemoveAdapterAddress(int index, uint32_t address, int prefix);

// Gives the adapter an address beside the radar's: the radar's with its last
// byte lowered by 2, then by 2 more while that one is taken elsewhere on this
// machine, 6 tries at most, mask 255.255.255.0. 0 (or EEXIST: the adapter
// has it already) with *added the address put on, else the errno value.
int AddRadarSubnetAddress(int index, uint32_t radar, uint32_t* added);

// Drops the IPv4 neighbour entries of the interface (needs the right to
// administer the network); 0 or an errno value.
int FlushNeighbours(int index);

struct EthernetOptions {
    std::string pcAddress, radarAddress;
    int programPort = 0, radarPort = 0;
};
// "DlvOptions.ini" in folder, created anew; false when it cannot be written.
bool WriteDlvOptions(const std::string& folder, const EthernetOptions& o);

} // namespace dlv
