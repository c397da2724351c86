#pragma once
// A bzip2 body decoded straight to where its bytes belong, without a copy of
// the body in memory: the compressed bytes are read from the file through a
// small buffer, and libbz2 writes its output into the places the caller's
// layout gives (a profile's trace headers and sample rows). The streams of a
// body can so be decoded each on a thread of its own.
#include "File.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dlv {

// Where the decoded bytes of one stream go, by their offset in the stream.
class IBzip2Places {
public:
    virtual ~IBzip2Places() = default;
    // Points *at at the room for the bytes from pos on and gives its size; 0
    // ends the stream there (it then reports BZ_OUTBUFF_FULL).
    virtual size_t Room(uint64_t pos, uint8_t** at) = 0;
    // Bytes [from, to) of the stream are in place.
    virtual void Placed(uint64_t from, uint64_t to) = 0;
};

struct Bzip2StreamEnd {
    int code = 0;       // 0: ended properly; else libbz2's code (-7: the input ended)
    int64_t end = 0;    // file offset just after the stream's last byte
    uint64_t bytes = 0; // decoded bytes placed
};

// Where a stream of block size 9 may begin in [from, to) of the file: "BZh9"
// followed by the whole magic of a block or of the stream's end, which data
// inside a stream almost never hold by chance.
std::vector<int64_t> FindBzip2Streams(const CFile& file, int64_t from, int64_t to);

// Decodes the stream at file offset at (input ends at to) into places.
// Safe from several threads at once on one file.
Bzip2StreamEnd DecodeBzip2Stream(const CFile& file, int64_t at, int64_t to, IBzip2Places& places);

} // namespace dlv
