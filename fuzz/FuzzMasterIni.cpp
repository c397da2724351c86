// "Master.ini" of the program folder, which lets the stored antenna settings
// override the built-in table.
#include "FuzzSupport.h"
#include "RadarDev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::fuzz::ProgramFile(data, size, "Master.ini");
    (void)dlv::CRadarDev::IsParamChangingEnabled();
    return 0;
}
