// The acquisition window's label-set file ("Набор меток").
#include "FuzzSupport.h"
#include "LabelSetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::ParseLabelSet(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
