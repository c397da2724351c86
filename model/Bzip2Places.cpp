#include "Bzip2Places.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>
#include <cstring>
#include <memory>

namespace dlv {
namespace {

constexpr size_t kScanChunk = 1 << 20;
// Small: one input buffer per decoding thread is all the load holds of the
// compressed file.
constexpr size_t kInput = 256 << 10;
// "BZh9"; the block magic's first byte makes the "BZh91" that begins a stream.
constexpr char kSignatureBzip2Places[] = "BZh9";
constexpr size_t kSignatureSizeBzip2Places = 4;
constexpr uint8_t kBlockMagicBzip2Places[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr uint8_t kEndMagicBzip2Places[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
constexpr size_t kLook = kSignatureSizeBzip2Places + sizeof kBlockMagicBzip2Places;

} // namespace

std::vector<int64_t> FindBzip2Streams(const CFile& file, int64_t from, int64_t to) {
    std::vector<int64_t> at;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kScanChunk]);
    // Each chunk overlaps the next by the bytes a hit looks at.
    for (int64_t pos = from; pos + int64_t(kSignatureSizeBzip2Places) <= to;) {
        const size_t want = size_t(std::min<int64_t>(int64_t(kScanChunk), to - pos));
        const size_t got = file.ReadAt(pos, buf.get(), want);
        if (got < kSignatureSizeBzip2Places)
            break;
        const bool last = pos + int64_t(got) >= to || got < want;
        const size_t scan = last ? got : got - kLook + 1; // starts looked at in this chunk
        for (size_t p = 0; p < scan;) {
            const void* hit = std::memchr(buf.get() + p, 'B', scan - p);
            if (!hit)
                break;
            p = size_t(static_cast<const uint8_t*>(hit) - buf.get());
            if (p + kLook <= got && std::memcmp(buf.get() + p, kSignatureBzip2Places, kSignatureSizeBzip2Places) == 0 &&
                (std::memcmp(buf.get() + p + kSignatureSizeBzip2Places, kBlockMagicBzip2Places, 6) == 0 ||
                 std::memcmp(buf.get() + p + kSignatureSizeBzip2Places, kEndMagicBzip2Places, 6) == 0)) {
                at.push_back(pos + int64_t(p));
                p += kSignatureSizeBzip2Places;
            } else {
                ++p;
            }
        }
        if (last)
            break;
        pos += int64_t(scan);
    }
    return at;
}

Bzip2StreamEnd DecodeBzip2Stream(const CFile& file, int64_t at, int64_t to, IBzip2Places& places) {
    Bzip2StreamEnd result;
    result.end = at;
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
        result.code = BZ_MEM_ERROR;
        return result;
    }
    std::unique_ptr<char[]> in(new (std::nothrow) char[kInput]);
    if (!in) {
        BZ2_bzDecompressEnd(&bz);
        result.code = BZ_MEM_ERROR;
        return result;
    }
    int64_t inPos = at;
    uint64_t out = 0;
    int code = 0;
    for (;;) {
        if (bz.avail_in == 0 && inPos < to) {
            const size_t got = file.ReadAt(inPos, in.get(), size_t(std::min<int64_t>(int64_t(kInput), to - inPos)));
            bz.next_in = in.get();
            bz.avail_in = unsigned(got);
            inPos += int64_t(got);
            if (got == 0)
                to = inPos; // the file is shorter than it was
        }
        uint8_t* room = nullptr;
        const size_t size = std::min<size_t>(places.Room(out, &room), UINT_MAX / 2);
        bz.next_out = reinterpret_cast<char*>(room);
        bz.avail_out = unsigned(size);
        // With no room left libbz2 still reads on to the end of the stream,
        // when that is all that follows.
        const int r = BZ2_bzDecompress(&bz);
        const size_t produced = size - bz.avail_out;
        if (produced > 0) {
            places.Placed(out, out + produced);
            out += produced;
        }
        if (r == BZ_STREAM_END)
            break;
        if (r != BZ_OK) {
            code = r;
            break;
        }
        if (size == 0) {
            code = BZ_OUTBUFF_FULL;
            break;
        }
        if (bz.avail_in == 0 && inPos >= to && bz.avail_out > 0) {
            code = BZ_UNEXPECTED_EOF;
            break;
        }
    }
    result.code = code;
    result.end = inPos - int64_t(bz.avail_in);
    result.bytes = out;
    BZ2_bzDecompressEnd(&bz);
    return result;
}

} // namespace dlv
