#include "Bzip2Blocks.h"

#include "ParallelTeam.h"
#include "Paths.h"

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
#include <string>
#include <unistd.h>

namespace dlv {
namespace {

constexpr int kBlockSize = 9;
constexpr int kWorkFactor = 30;
// libbz2 closes a block once its packed form holds this many bytes.
constexpr int64_t kBlockFull = 100000 * kBlockSize - 19;
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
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


// One thread's compressor: a block is compressed as a stream of its own and
// left in the compressor (libbz2 keeps the compressed block in its arrays)
// until the file takes it, so that a block costs no memory of its own.
class BlockCompressor {
public:
    BlockCompressor() = default;
    ~BlockCompressor() { End(); }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    void Compress(const Bzip2Input& input, uint64_t from, uint64_t to) {
        End();
        m_bz = bz_stream{};
        m_bz.bzalloc = &Arena::Alloc;
        m_bz.bzfree = &Arena::Free;
        m_bz.opaque = &m_arena;
        const int init = BZ2_bzCompressInit(&m_bz, kBlockSize, 0, kWorkFactor);
        if (init == BZ_MEM_ERROR)
            throw std::bad_alloc();
        if (init != BZ_OK)
            throw CBzip2Error{init};
        m_open = true;
        for (uint64_t pos = from; pos < to;) {
            const uint8_t* data = nullptr;
            const size_t n = std::min<uint64_t>({input.at(pos, &data), to - pos, UINT_MAX / 2});
            m_bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
            m_bz.avail_in = unsigned(n);
            while (m_bz.avail_in > 0)
                if (const int r = Step(BZ_RUN, m_out, sizeof m_out); r != BZ_RUN_OK)
                    throw CBzip2Error{r};
            pos += n;
        }
        // The block is made here; of the stream only a byte leaves it.
        m_have = 0;
        m_code = Step(BZ_FINISH, m_out, 1);
        if (m_code != BZ_FINISH_OK && m_code != BZ_STREAM_END)
            throw CBzip2Error{m_code};
        m_have = 1;
    }

    // Joins the block's bits behind those in out (the file's BitWriter or a
    // HeldBlock); gives the block's CRC.
    template <class Sink> uint32_t Drain(Sink& out) {
        // The stream: "BZh9", the block (its magic, then its CRC), the end
        // magic, the stream's CRC (here the block's) and up to 7 bits of
        // padding. The last kTail bytes are held back until the end is known.
        constexpr size_t kTail = 11;
        uint64_t total = 0; // stream bytes that left m_out
        uint8_t head[14] = {};
        size_t held = m_have;
        uint8_t* buf = m_out;
        for (;;) {
            // buf[0, held) are stream bytes total.. not yet passed on.
            for (size_t i = 0; i < held && total + i < sizeof head; ++i)
                head[total + i] = buf[i];
            if (m_code == BZ_STREAM_END)
                break;
            m_code = Step(BZ_FINISH, buf + held, sizeof m_out - held);
            if (m_code != BZ_FINISH_OK && m_code != BZ_STREAM_END)
                throw CBzip2Error{m_code};
            const size_t got = sizeof m_out - held - m_bz.avail_out;
            for (size_t i = held; i < held + got && total + i < sizeof head; ++i)
                head[total + i] = buf[i];
            held += got;
            if (held > kTail) {
                const size_t pass = held - kTail;
                const size_t skip = total < 4 ? size_t(std::min<uint64_t>(4 - total, pass)) : 0;
                out.Append(buf + skip, uint64_t(pass - skip) * 8);
                std::memmove(buf, buf + pass, kTail);
                total += pass;
                held = kTail;
            }
        }
        const uint64_t size = total + held;
        if (size < 4 + 10 + kTail || total < 4 || held != kTail || GetBits(head, 32, 48) != kBlockMagic)
            throw CBzip2Error{BZ_SEQUENCE_ERROR};
        const uint32_t crc = uint32_t(GetBits(head, 80, 32));
        for (int pad = 0; pad < 8; ++pad) {
            const uint64_t endBits = kTail * 8 - uint64_t(pad);
            if ((buf[kTail - 1] & ((1u << pad) - 1)) == 0 && GetBits(buf, endBits - 80, 48) == kEndMagic &&
                GetBits(buf, endBits - 32, 32) == crc) {
                // The block's last bits are at the start of the held bytes.
                out.Append(buf, uint64_t(8 - pad));
                End();
                return crc;
            }
        }
        throw CBzip2Error{BZ_SEQUENCE_ERROR};
    }

private:
    int Step(int action, uint8_t* to, size_t room) {
        m_bz.next_out = reinterpret_cast<char*>(to);
        m_bz.avail_out = unsigned(room);
        return BZ2_bzCompress(&m_bz, action);
    }
    void End() {
        if (m_open)
            BZ2_bzCompressEnd(&m_bz);
        m_open = false;
    }

    Arena m_arena;
    bz_stream m_bz{};
    bool m_open = false;
    int m_code = 0;
    size_t m_have = 0;
    uint8_t m_out[64 << 10];
};


// Where compressed blocks wait whose turn has not come: an unlinked
// temporary file, so that they sit in the system's cache, not in the
// process. Each block has a slot of its own, reused once it is written.
struct SpillFull {};

class SpillFile {
public:
    ~SpillFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // False when no temporary file can be had (blocks then wait in their
    // compressors).
    bool Open() {
        std::string path;
        m_fd = CreateTempFile("Dlv", path);
        if (m_fd >= 0)
            ::unlink(path.c_str());
        return m_fd >= 0;
    }
    // Call with the team's lock held.
    uint64_t TakeSlot() {
        if (!m_free.empty()) {
            const uint64_t at = m_free.back();
            m_free.pop_back();
            return at;
        }
        const uint64_t at = m_end;
        m_end += kSlot;
        return at;
    }
    void FreeSlot(uint64_t at) { m_free.push_back(at); }
    void WriteAt(uint64_t at, const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t done = ::pwrite(m_fd, p, n, off_t(at));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw SpillFull{};
            p += done;
            at += uint64_t(done);
            n -= size_t(done);
        }
    }
    // A file error names the target, whose save fails.
    void ReadAt(uint64_t at, uint8_t* p, size_t n, const std::string& target) const {
        while (n > 0) {
            const ssize_t done = ::pread(m_fd, p, n, off_t(at));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw CFileException(done < 0 ? errno : EIO, target);
            p += done;
            at += uint64_t(done);
            n -= size_t(done);
        }
    }
    // Far more than a block of size 9 compresses to.
    static constexpr uint64_t kSlot = 2u << 20;

private:
    int m_fd = -1;
    uint64_t m_end = 0;
    std::vector<uint64_t> m_free;
};

// A compressed block on its way into a slot of the spill file.
struct HeldBlock {
    SpillFile* file = nullptr;
    uint64_t at = 0;
    uint64_t bits = 0;
    // Whole bytes until the last call.
    void Append(const uint8_t* src, uint64_t count) {
        const uint64_t bytes = (count + 7) / 8;
        if ((bits + 7) / 8 + bytes > SpillFile::kSlot)
            throw CBzip2Error{BZ_SEQUENCE_ERROR};
        file->WriteAt(at + bits / 8, src, size_t(bytes));
        bits += count;
    }
    // Joins the block behind what out holds, through buffer (of size room).
    void CopyTo(BitWriter& out, uint8_t* buffer, size_t room, const std::string& target) const {
        for (uint64_t done = 0; done < bits;) {
            const uint64_t part = std::min<uint64_t>(bits - done, uint64_t(room) * 8);
            file->ReadAt(at + done / 8, buffer, size_t((part + 7) / 8), target);
            out.Append(buffer, part);
            done += part;
        }
    }
};

// How many of the bytes d[1..most] in a row each differ from the byte
// before them.
size_t UnlikeRun(const uint8_t* d, size_t most) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t j = 0;
    while (j + 8 <= most) {
        uint64_t a, b;
        std::memcpy(&a, d + j + 1, 8);
        std::memcpy(&b, d + j, 8);
        const uint64_t x = a ^ b; // a zero byte where a byte repeats the one before
        const uint64_t zero = (x - kOnes) & ~x & kHighs;
        if (zero)
            return j + size_t(__builtin_ctzll(zero) / 8);
        j += 8;
    }
    while (j < most && d[j + 1] != d[j])
        ++j;
    return j;
}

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
            if (len == 1 && d[i] != ch) {
                // Sample data seldom repeat a byte: each byte unlike the one
                // before it counts one, found eight at a time.
                const size_t most = size_t(std::min<int64_t>(int64_t(n - i), kBlockFull - packed));
                const size_t t = 1 + UnlikeRun(d + i, most - 1);
                packed += int64_t(t);
                i += t - 1;
                ch = d[i];
                continue;
            }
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

    std::mutex mutex;
    std::condition_variable wake;
    size_t nextStream = 0;
    uint64_t nextPos = 0;
    uint64_t taken = 0, written = 0;
    bool failed = false;
    uint64_t bytesWritten = 0;
    uint32_t combined = 0;
    BitWriter out(file);

    // Blocks are taken in order; a thread compresses its block and joins it
    // to the file when all blocks before it are there.
    // A block whose turn has not come goes to the spill file, so that its
    // thread can go on with the next one; the thread that writes the block
    // before it writes it.
    struct Held {
        HeldBlock block;
        uint32_t crc;
        bool first, last;
        uint64_t input;
    };
    std::map<uint64_t, Held> held;
    SpillFile spill;
    bool spilling = threads > 1 && spill.Open(); // until a write to it fails
    auto emit = [&](bool first, bool last, bool empty, auto&& body) {
        if (first) {
            out.Bits(0x425A68u, 24); // "BZh"
            out.Bits(uint64_t('0' + kBlockSize), 8);
            combined = 0;
        }
        if (!empty)
            combined = ((combined << 1) | (combined >> 31)) ^ body();
        if (last) {
            out.Bits(kEndMagic, 48);
            out.Bits(combined, 32);
            out.Align();
        }
    };
    // With the lock held, once the block at written is in the file: counts
    // it and writes the waiting blocks that follow it.
    auto advance = [&](std::unique_lock<std::mutex>& lock, uint64_t input, std::vector<uint8_t>& buffer) {
        for (;;) {
            ++written;
            bytesWritten += input;
            wake.notify_all();
            const auto it = held.find(written);
            if (it == held.end() || failed)
                return;
            const Held h = it->second;
            held.erase(it);
            lock.unlock();
            if (buffer.empty())
                buffer.resize(64 << 10);
            emit(h.first, h.last, h.block.bits == 0, [&] {
                h.block.CopyTo(out, buffer.data(), buffer.size(), file.GetFilePath());
                return h.crc;
            });
            input = h.input;
            lock.lock();
            spill.FreeSlot(h.block.at);
        }
    };

    auto work = [&](int k) {
        BlockCompressor compressor;
        std::vector<uint8_t> buffer;
        std::unique_lock lock(mutex);
        while (!failed && nextStream < streams.size()) {
            const Bzip2Input& in = streams[nextStream];
            const uint64_t seq = taken++;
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
            if (to > from)
                compressor.Compress(in, from, to);
            lock.lock();
            if (failed)
                return;
            bool direct = written == seq || !spilling;
            if (!direct) {
                Held h{{&spill, spill.TakeSlot(), 0}, 0, first, last, to - from};
                lock.unlock();
                bool kept = true;
                try {
                    if (to > from)
                        h.crc = compressor.Drain(h.block);
                } catch (const SpillFull&) {
                    kept = false;
                }
                lock.lock();
                if (!kept) {
                    // Part of the block went into the spill file: it is made
                    // again and waits in its compressor, as do all from now on.
                    spilling = false;
                    direct = true;
                    lock.unlock();
                    compressor.Compress(in, from, to);
                    lock.lock();
                } else if (written != seq) {
                    held.emplace(seq, h);
                    continue;
                } else {
                    lock.unlock();
                    if (buffer.empty())
                        buffer.resize(64 << 10);
                    emit(first, last, to == from, [&] {
                        h.block.CopyTo(out, buffer.data(), buffer.size(), file.GetFilePath());
                        return h.crc;
                    });
                    lock.lock();
                    spill.FreeSlot(h.block.at);
                }
            }
            if (direct) {
                wake.wait(lock, [&] { return failed || written == seq; });
                if (failed)
                    return;
                lock.unlock();
                emit(first, last, to == from, [&] { return compressor.Drain(out); });
                lock.lock();
            }
            advance(lock, to - from, buffer);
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
