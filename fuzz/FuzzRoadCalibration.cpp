// The road survey's calibration file.
#include "AsphaltCalibration.h"
#include "FuzzSupport.h"

#include <vector>

// Passes the input through a scratch file, since the reader takes a path; the table, step and
// error text are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".cal");
    std::vector<float> table;
    double step = 0;
    std::string error;
    dlv::ReadAsphaltCalibration(path, table, step, &error);
    return 0;
}
