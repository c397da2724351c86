#include "Bzip2Blocks.h"

#include "ParallelTeam.h"

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <omp.h>

namespace dlv {
namespace {

constexpr int kBlockSize = 9;
constexpr int kWorkFactor = 30;
// libbz2 closes a block once its packed form holds this many bytes.
constexpr int64_t kBlockFull = 100000 * kBlockSize - 19;
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
// A block's stream never comes near this; it grows when it must.
constexpr size_t kPackedRoom = 100000 * kBlockSize + 100000 * kBlockSize / 50 + 4096;
constexpr size_t kOutBuffer = 1 << 20;

// The compressor's arrays, kept for the thread's next block so that every
// block does not map and clear them again.
class Arena {
public:
    ~Arena() {
        for (Slot& s : m_slots)
            std::free(s.p);
    }
    static void* Alloc(void* opaque, int items, int size) {
        auto* a = static_cast<Arena*>(opaque);
        const size_t bytes = size_t(items) * size_t(size);
        for (Slot& s : a->m_slots)
            if (!s.used && s.bytes == bytes) {
                s.used = true;
                return s.p;
            }
        void* p = std::malloc(bytes);
        if (p)
            a->m_slots.push_back({p, bytes, true});
        return p;
    }
    static void Free(void* opaque, void* p) {
        for (Slot& s : static_cast<Arena*>(opaque)->m_slots)
            if (s.p == p)
                s.used = false;
    }

private:
    struct Slot {
        void* p;
        size_t bytes;
        bool used;
    };
    std::vector<Slot> m_slots;
};

// Bits of b from bit pos on (the first bit is the top one of b[0]).
uint64_t GetBits(const uint8_t* b, uint64_t pos, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++pos)
        v = (v << 1) | ((b[pos >> 3] >> (7 - (pos & 7))) & 1u);
    return v;
}

struct Packed {
    std::unique_ptr<uint8_t[]> bytes; // a stream of this one block
    uint64_t bits = 0;                // of the block, from bit 32 on
    uint32_t crc = 0;
    uint64_t input = 0;
};

// Compresses [from, to) of input as a stream of its own and finds the block in it.
Packed CompressBlock(const Bzip2Input& input, uint64_t from, uint64_t to, Arena& arena) {
    Packed out;
    out.input = to - from;
    if (to == from)
        return out;
    bz_stream bz{};
    bz.bzalloc = &Arena::Alloc;
    bz.bzfree = &Arena::Free;
    bz.opaque = &arena;
    const int init = BZ2_bzCompressInit(&bz, kBlockSize, 0, kWorkFactor);
    if (init == BZ_MEM_ERROR)
        throw std::bad_alloc();
    if (init != BZ_OK)
        throw CBzip2Error{init};
    struct End {
        bz_stream* bz;
        ~End() { BZ2_bzCompressEnd(bz); }
    } end{&bz};

    size_t room = kPackedRoom;
    out.bytes.reset(new uint8_t[room]);
    auto ensureRoom = [&] {
        const size_t used = size_t(bz.total_out_lo32) | (size_t(bz.total_out_hi32) << 32);
        if (used < room)
            return used;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[room * 2]);
        std::memcpy(bigger.get(), out.bytes.get(), used);
        out.bytes = std::move(bigger);
        room *= 2;
        return used;
    };
    auto run = [&](int action) {
        const size_t used = ensureRoom();
        bz.next_out = reinterpret_cast<char*>(out.bytes.get() + used);
        bz.avail_out = unsigned(std::min<size_t>(room - used, UINT_MAX / 2));
        return BZ2_bzCompress(&bz, action);
    };
    for (uint64_t pos = from; pos < to;) {
        const uint8_t* data = nullptr;
        const size_t n = std::min<uint64_t>({input.at(pos, &data), to - pos, UINT_MAX / 2});
        bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
        bz.avail_in = unsigned(n);
        while (bz.avail_in > 0)
            if (const int r = run(BZ_RUN); r != BZ_RUN_OK)
                throw CBzip2Error{r};
        pos += n;
    }
    for (;;) {
        const int r = run(BZ_FINISH);
        if (r == BZ_STREAM_END)
            break;
        if (r != BZ_FINISH_OK)
            throw CBzip2Error{r};
    }
    const uint64_t size = uint64_t(bz.total_out_lo32) | (uint64_t(bz.total_out_hi32) << 32);
    // "BZh9", the block (its magic, then its CRC), the end magic, the
    // stream's CRC (here the block's) and up to 7 bits of padding.
    const uint8_t* b = out.bytes.get();
    if (size < 4 + 10 + 10 || GetBits(b, 32, 48) != kBlockMagic)
        throw CBzip2Error{BZ_SEQUENCE_ERROR};
    out.crc = uint32_t(GetBits(b, 80, 32));
    for (int pad = 0; pad < 8; ++pad) {
        const uint64_t endBits = size * 8 - uint64_t(pad);
        if ((b[size - 1] & ((1u << pad) - 1)) == 0 && GetBits(b, endBits - 80, 48) == kEndMagic &&
            GetBits(b, endBits - 32, 32) == out.crc) {
            out.bits = endBits - 80 - 32;
            return out;
        }
    }
    throw CBzip2Error{BZ_SEQUENCE_ERROR};
}

// Bits into the file through a buffer.
class BitWriter {
public:
    explicit BitWriter(CFile& file) : m_file(file), m_buf(new uint8_t[kOutBuffer]) {}
    void Bits(uint64_t v, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = uint8_t(m_acc | (((v >> i) & 1u) << (7 - m_n)));
            if (++m_n == 8)
                PutByte();
        }
    }
    // count bits of src from its first bit on.
    void Append(const uint8_t* src, uint64_t count) {
        uint64_t whole = count / 8;
        while (whole > 0) {
            if (m_used == kOutBuffer)
                Flush();
            const size_t n = size_t(std::min<uint64_t>(whole, kOutBuffer - m_used));
            uint8_t* dst = m_buf.get() + m_used;
            if (m_n == 0) {
                std::memcpy(dst, src, n);
            } else {
                const int n1 = m_n, n2 = 8 - m_n;
                unsigned acc = m_acc;
                for (size_t i = 0; i < n; ++i) {
                    dst[i] = uint8_t(acc | (src[i] >> n1));
                    acc = uint8_t(src[i] << n2);
                }
                m_acc = uint8_t(acc);
            }
            m_used += n;
            src += n;
            whole -= n;
        }
        if (const int rest = int(count % 8))
            Bits(uint64_t(*src >> (8 - rest)), rest);
    }
    void Align() {
        if (m_n > 0)
            PutByte();
    }
    void Flush() {
        if (m_used > 0)
            m_file.Write(m_buf.get(), m_used);
        m_used = 0;
    }

private:
    void PutByte() {
        if (m_used == kOutBuffer)
            Flush();
        m_buf[m_used++] = m_acc;
        m_acc = 0;
        m_n = 0;
    }
    CFile& m_file;
    std::unique_ptr<uint8_t[]> m_buf;
    size_t m_used = 0;
    uint8_t m_acc = 0; // the first m_n bits of the byte being made
    int m_n = 0;
};

} // namespace

uint64_t Bzip2BlockEnd(const Bzip2Input& input, uint64_t pos) {
    // libbz2's first packing: runs of 4 to 255 equal bytes become the 4 bytes
    // and a count. A run is packed when the byte after it differs (or at
    // 255); the block is full when that has made it reach kBlockFull, and the
    // byte that closed the run opens the next block.
    int ch = 256, len = 0;
    int64_t packed = 0;
    uint64_t p = pos;
    while (p < input.size) {
        const uint8_t* d = nullptr;
        const size_t n = size_t(std::min<uint64_t>(input.at(p, &d), input.size - p));
        for (size_t i = 0; i < n; ++i) {
            if (packed >= kBlockFull)
                return p + i - 1;
            const int c = d[i];
            if (c != ch && len == 1) {
                ++packed;
                ch = c;
            } else if (c != ch || len == 255) {
                if (ch < 256)
                    packed += len < 4 ? len : 5;
                ch = c;
                len = 1;
            } else {
                ++len;
            }
        }
        p += n;
    }
    return packed >= kBlockFull ? input.size - 1 : input.size;
}

void WriteBzip2Streams(CFile& file, const std::vector<Bzip2Input>& streams, int threads,
                       const std::function<void(uint64_t)>& progress) {
    threads = std::max(1, threads);
    // Blocks compressed but not yet written stay below this many ahead of
    // the one the file waits for.
    const uint64_t window = uint64_t(threads) + uint64_t(threads + 1) / 2;

    struct Done {
        Packed packed;
        size_t stream;
        bool first, last;
    };
    std::mutex mutex;
    std::condition_variable wake;
    size_t nextStream = 0;
    uint64_t nextPos = 0;
    uint64_t taken = 0, written = 0;
    std::map<uint64_t, Done> ready;
    bool writing = false, failed = false;
    uint64_t bytesWritten = 0;
    uint32_t combined = 0;
    BitWriter out(file);

    auto work = [&](int k) {
        Arena arena;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return failed || nextStream == streams.size() || taken - written < window; });
            if (failed || nextStream == streams.size())
                return;
            const Bzip2Input& in = streams[nextStream];
            const uint64_t seq = taken++;
            const size_t s = nextStream;
            const uint64_t from = nextPos;
            const uint64_t to = in.size == 0 ? 0 : Bzip2BlockEnd(in, from);
            const bool first = from == 0;
            const bool last = to >= in.size;
            if (last) {
                ++nextStream;
                nextPos = 0;
            } else {
                nextPos = to;
            }
            lock.unlock();
            Packed packed = CompressBlock(in, from, to, arena);
            lock.lock();
            ready.emplace(seq, Done{std::move(packed), s, first, last});
            if (!writing) {
                writing = true;
                for (auto it = ready.find(written); it != ready.end() && !failed; it = ready.find(written)) {
                    Done d = std::move(it->second);
                    ready.erase(it);
                    lock.unlock();
                    if (d.first) {
                        out.Bits(0x425A68u, 24); // "BZh"
                        out.Bits(uint64_t('0' + kBlockSize), 8);
                        combined = 0;
                    }
                    if (d.packed.bits > 0) {
                        out.Append(d.packed.bytes.get() + 4, d.packed.bits);
                        combined = ((combined << 1) | (combined >> 31)) ^ d.packed.crc;
                    }
                    if (d.last) {
                        out.Bits(kEndMagic, 48);
                        out.Bits(combined, 32);
                        out.Align();
                    }
                    d.packed.bytes.reset();
                    lock.lock();
                    ++written;
                    bytesWritten += d.packed.input;
                    wake.notify_all();
                }
                writing = false;
            }
            if (k == 0 && progress) {
                const uint64_t done = bytesWritten;
                lock.unlock();
                progress(done);
                lock.lock();
            }
        }
    };

    CTeamErrors errors;
#pragma omp parallel num_threads(threads)
    {
        CTeamAffinity affinity;
        errors.Run([&] {
            try {
                work(omp_get_thread_num());
            } catch (...) {
                {
                    std::lock_guard guard(mutex);
                    failed = true;
                    wake.notify_all();
                }
                throw;
            }
        });
    }
    errors.Rethrow();
    out.Flush();
}

} // namespace dlv
