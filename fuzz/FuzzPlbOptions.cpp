// The Ethernet link's options of the program folder: "DlvOptions.ini" and
// the address file beside it, the same bytes as both.
#include "FuzzSupport.h"
#include "PlbNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::fuzz::ProgramFile(data, size, "DlvOptions.ini");
    plb::ReadDlvOptions();
    (void)plb::PcPort();
    dlv::fuzz::ProgramFile(data, size, "EternetOptions.bin");
    plb::ReadEthernetOptions();
    return 0;
}
