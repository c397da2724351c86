/*
 * Turns a body of back-to-back bzip2 streams into decoded chunks on the heap. Decode first tries
 * every place FindSignatures returns on a team of threads, which share the atomic byte budget
 * while each result goes into its own slot. One thread then walks from stream end to stream start,
 * taking ready results or calling DecodeOne on the spot. Accepted chunks move into m_outputs, and
 * m_segments points into them with running offsets that CopyAt searches. A new Decode drops the
 * chunks, so earlier segment pointers end with it.
 */
#include "Bzip2Chain.h"

#include "ParallelTeam.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <omp.h>

namespace dlv {
namespace {

constexpr size_t kFirstChunk = 64 * 1024;
constexpr size_t kMaxChunk = 8 * 1024 * 1024;
constexpr size_t kNextStreamMin = 11;
constexpr char kSignature[] = "BZh91";
constexpr size_t kSignatureSize = 5;

std::vector<size_t> FindSignatures(const uint8_t* data, size_t size, size_t start) {
    std::vector<size_t> at;
    size_t p = start;
    while (p + kSignatureSize <= size) {
        // Only positions with a whole signature behind them are searched: with size 20 and p 0
        // that is 16 bytes, so the last possible hit is 15 and memcmp stays inside the data.
        const void* hit = std::memchr(data + p, 'B', size - p - kSignatureSize + 1);
        if (!hit)
            break;
        p = size_t(static_cast<const uint8_t*>(hit) - data);
        if (std::memcmp(data + p, kSignature, kSignatureSize) == 0) {
            at.push_back(p);
            p += kSignatureSize;
        } else {
            ++p;
        }
    }
    return at;
}

} // namespace

namespace {

// Takes up to want bytes from the budget; how many it got.
size_t Reserve(std::atomic<int64_t>* budget, size_t want) {
    if (!budget)
        return want;
    int64_t left = budget->load(std::memory_order_relaxed);
    // A failed exchange reloads left, so the share is worked out again from what the other threads
    // left over.
    for (;;) {
        const int64_t take = std::min<int64_t>(left, int64_t(want));
        if (take <= 0)
            return 0;
        if (budget->compare_exchange_weak(left, left - take, std::memory_order_relaxed))
            return size_t(take);
    }
}

void GiveBack(std::atomic<int64_t>* budget, size_t n) {
    if (budget && n > 0)
        budget->fetch_add(int64_t(n), std::memory_order_relaxed);
}

} // namespace

// Output goes into chunks that double from 64 KB up to 8 MB and are never reallocated, so bytes
// already written stay where they are. Room is reserved before each libbz2 call and the unused
// part returned after it, which keeps all decoders together within the budget.
CBzip2Chain::StreamOutput CBzip2Chain::DecodeOne(const uint8_t* data, size_t size, size_t start,
                                                 std::atomic<int64_t>* budget) {
    StreamOutput out;
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
        out.code = BZ_MEM_ERROR;
        out.end = start;
        return out;
    }
    size_t inPos = start;
    size_t chunkSize = kFirstChunk;
    int code = 0;
    try {
        for (;;) {
            if (bz.avail_in == 0 && inPos < size) {
                const size_t part = std::min<size_t>(size - inPos, UINT_MAX / 2);
                bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + inPos));
                bz.avail_in = unsigned(part);
                inPos += part;
            }
            if (out.chunks.empty() || out.chunks.back().used == out.chunks.back().capacity) {
                Chunk c;
                c.bytes = std::make_unique_for_overwrite<uint8_t[]>(chunkSize);
                c.capacity = chunkSize;
                out.chunks.push_back(std::move(c));
                chunkSize = std::min(chunkSize * 2, kMaxChunk);
            }
            Chunk& c = out.chunks.back();
            const size_t want = std::min<size_t>(c.capacity - c.used, UINT_MAX / 2);
            const unsigned room = unsigned(Reserve(budget, want));
            bz.next_out = reinterpret_cast<char*>(c.bytes.get() + c.used);
            bz.avail_out = room;
            // With no room left libbz2 still reads on to the end of the
            // stream, when that is all that follows.
            const int r = BZ2_bzDecompress(&bz);
            const size_t produced = room - bz.avail_out;
            c.used += produced;
            GiveBack(budget, room - produced);
            if (r == BZ_STREAM_END)
                break;
            if (r != BZ_OK) {
                code = r;
                break;
            }
            if (room == 0) {
                code = BZ_OUTBUFF_FULL;
                break;
            }
            // Input is used up and libbz2 still left room, so it has nothing more to give. With
            // the room full it may hold further output, and the loop goes round again.
            if (bz.avail_in == 0 && inPos >= size && bz.avail_out > 0) {
                code = BZ_UNEXPECTED_EOF;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        code = BZ_MEM_ERROR;
    }
    out.code = code;
    // Input handed over but not consumed belongs to whatever follows: with inPos 1000 and 300
    // bytes left, the stream ended at 700.
    out.end = inPos - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    if (code != 0) {
        // Nothing of a stream that did not end properly is used.
        for (const Chunk& c : out.chunks)
            GiveBack(budget, c.used);
        out.chunks.clear();
    }
    // A chunk is added only when the one before is full, so only the last can be empty, as when
    // the output filled its predecessor exactly.
    if (!out.chunks.empty() && out.chunks.back().used == 0)
        out.chunks.pop_back();
    return out;
}

void CBzip2Chain::Decode(const uint8_t* data, size_t size, size_t start, int threads, uint64_t limit) {
    m_pData = data;
    m_nSize = size;
    m_nEnd = std::min(start, size);
    m_nResult = 0;
    m_nStreams = 0;
    m_nDecoded = 0;
    m_outputs.clear();
    m_segments.clear();
    if (start >= size)
        return;

    // Every place a stream may begin, decoded in parallel.
    std::vector<size_t> at = FindSignatures(data, size, start);
    std::vector<StreamOutput> tried(at.size());
    // Clamped because the default limit, UINT64_MAX, would turn into -1 as a signed number and
    // Reserve would then grant nothing.
    std::atomic<int64_t> budget{int64_t(std::min<uint64_t>(limit, uint64_t(INT64_MAX)))};
    const int n = int(at.size());
    if (n > 0) {
        const int team = std::max(1, std::min(threads, n));
#pragma omp parallel num_threads(team)
        {
            CTeamAffinity affinity;
#pragma omp for schedule(dynamic, 1)
            for (int i = 0; i < n; ++i) {
                tried[size_t(i)] = DecodeOne(data, size, at[size_t(i)], &budget);
                if (tried[size_t(i)].code != 0)
                    tried[size_t(i)].end = at[size_t(i)];
            }
        }
    }

    // Follow the chain from the start of the body.
    size_t pos = start;
    for (;;) {
        StreamOutput s;
        // The places were found in ascending order, which the binary search relies on. A result
        // can be moved out because pos only grows, so no place is asked for twice.
        auto it = std::lower_bound(at.begin(), at.end(), pos);
        if (it != at.end() && *it == pos)
            s = std::move(tried[size_t(it - at.begin())]);
        else
            s = DecodeOne(data, size, pos, &budget);
        const bool first = m_nStreams == 0;
        // At the first stream a wrong magic is an error; later it only ends the chain, with m_nEnd
        // still at the end of the last good stream.
        if (s.code == BZ_DATA_ERROR_MAGIC && !first)
            break; // plain data follows the last stream
        ++m_nStreams;
        // The pointers stay valid when s moves into m_outputs, since only the owners move and not
        // the arrays. A failed stream has no chunks and adds nothing here.
        for (const Chunk& c : s.chunks) {
            m_segments.push_back({c.bytes.get(), c.used, m_nDecoded});
            m_nDecoded += c.used;
        }
        if (s.code != 0) {
            m_nResult = s.code;
            m_outputs.push_back(std::move(s));
            break;
        }
        pos = s.end;
        m_nEnd = pos;
        m_outputs.push_back(std::move(s));
        if (size - pos < kNextStreamMin)
            break;
    }
}

size_t CBzip2Chain::CopyAt(uint64_t pos, void* dst, size_t n) const {
    if (pos >= m_nDecoded || n == 0)
        return 0;
    // Finds the first segment that starts after pos, then steps back to the one holding it. The
    // first offset is 0 and pos is below m_nDecoded, so there is always one to step back to. With
    // segments of 100 and 50 bytes, 20 bytes from pos 90 come as 10 from the first and 10 from the
    // second.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), pos,
                               [](uint64_t p, const Segment& s) { return p < s.offset; });
    --it;
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    for (; it != m_segments.end() && done < n; ++it) {
        const size_t skip = size_t(pos + done - it->offset);
        const size_t part = std::min(n - done, it->size - skip);
        std::memcpy(out + done, it->data + skip, part);
        done += part;
    }
    return done;
}

} // namespace dlv
