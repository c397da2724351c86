// The height table import over a small layer set with a profile.
#include "FuzzSupport.h"
#include "HeightTable.h"
#include "LayersProf.h"

// Feeds the input as table text to the import, against a layer set made anew each time with one
// boundary inserted on all eight traces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    // Built on the first input and shared by the later ones; the traces sit at positions 500 to
    // 2250.
    static dlv::CF4Profile profile = [] {
        dlv::CF4Profile p(false);
        p.AllocTraces(8, 64, true);
        p.m_header.nTimeRange = 32;
        p.m_header.fEpsilon = 4.0f;
        p.m_header.llStartCoordinate = 100000;
        for (int t = 0; t < 8; ++t)
            p.m_pTraceHeaders[size_t(t)].nPosition = 500 + t * 250;
        return p;
    }();
    dlv::CLayersProf layers(&profile);
    int id = -1;
    for (int t = 0; t < 8; ++t)
        layers.InsertBoundary(t, 300, 0, &id, nullptr);
    dlv::ImportHeightTable(layers, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
