// The TDL unit's "ver.txt" with its three coefficients.
#include "FuzzSupport.h"
#include "MetrologyMath.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    dlv::metrology::ReadTdlCoefficients(in);
    return 0;
}
