// The radar control-unit frame: the buffer parser and the byte-by-byte tag scanner.
#include "RadarFrame.h"

// Runs the same bytes through both readers, once for each tag kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (dlv::RadarFrameTag tag : {dlv::RadarFrameTag::Answer, dlv::RadarFrameTag::Request}) {
        dlv::RadarFrameFields fields;
        if (dlv::ParseRadarFrame(data, size, tag, &fields) == dlv::RadarFrameParse::Ok) {
            // An accepted frame must end inside the input, with its payload reaching exactly to
            // that end; a breach traps, so the fuzzer sees a crash.
            if (fields.end > size || fields.payloadOffset + fields.length != fields.end)
                __builtin_trap();
            (void)dlv::RadarFrameSum(fields.status, data + fields.payloadOffset, fields.length);
        }
        dlv::RadarTagScanner scan(tag);
        for (size_t i = 0; i < size && !scan.Exhausted(); ++i)
            scan.Feed(data[i] != 0xFF, data[i]);
    }
    return 0;
}
