// Colour-set files (.cs) through the reader the palette windows use, then
// the palette built from whatever keys it accepted.
#include "ColorSet.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".cs");
    dlv::ColorSetKeys keys;
    std::string why;
    if (dlv::ReadColorSet(path, keys, &why)) {
        uint32_t pal[256];
        uint16_t pal16[256];
        dlv::PaletteFromKeys(keys, pal, pal16);
        if (!(dlv::KeysFromPalette(pal) == keys))
            __builtin_trap();
        if (dlv::SerializeColorSet(keys).size() != dlv::kColorSetBytes)
            __builtin_trap();
    }
    return 0;
}
