// The distance readout's calibration text (".cal"): thresholds, table rows
// and polynomial, then a correction through what was read.
#include "DistanceMath.h"
#include "FuzzSupport.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    dlv::metrology::CalValues v;
    dlv::metrology::ReadCalText(in, v, 100);
    bool undefined = false;
    for (int type : {0, 1})
        dlv::metrology::ApplyCalibration(1.5f, type, v.table, v.pol, &undefined);
    return 0;
}
