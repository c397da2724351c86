/*
 * Keeps a profile's samples either in one memory block or in a temporary file, behind the same
 * trace calls. Rows are normally one stride apart, a power of two, with zeros behind the last
 * sample. In file mode reads prefer a read-only map, writes go through SeekTransfer, and edits of
 * single samples gather in a cache of one trace until it is flushed. The map must be dropped
 * before the file is resized. SetStorage moves the rows from one home to the other.
 */
#include "F4Profile.h"

#include "File.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dlv {
namespace {

constexpr unsigned IDS_NO_DATA = 33064;
// The chunk size sets both the number of flags in MappedFile and the index into them in ReadRows.
constexpr size_t kPopulateChunk = size_t(4) << 20;

int64_t PhysicalMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page = ::sysconf(_SC_PAGE_SIZE);
    // Assumes 1 GB when the system gives no answer.
    return (pages > 0 && page > 0) ? int64_t(pages) * page : int64_t(1) << 30;
}

void ShowFileError(const std::string& path, int err) { ReportFileError(path, err); }

// Large sample blocks in 2 MB pages where the system offers them: filling a
// fresh block then takes a few hundred page faults, not a fault per 4 KB.
void AdviseLargePages(void* p, size_t bytes) {
    constexpr uintptr_t kLarge = 2u << 20;
    // Start is rounded up and end down, so only whole large pages inside the block are advised: 3
    // MB starting at address 1 MB gives the range from 2 to 4 MB. A block holding no whole page is
    // left alone.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

// Doubles from 256 until n fits: 600 gives 1024, and 1024 stays 1024. n must not exceed 2^30, the
// largest power of two an int can hold.
int CF4Profile::CalcStride(int n) {
    int s = 256;
    while (s < n)
        s <<= 1;
    return s;
}

bool CF4Profile::SeekTransfer(void* buf, size_t bytes, int64_t offset, bool write) {
    if (m_tempFile.Transfer(buf, bytes, offset, write))
        return true;
    // Only failed writes are shown to the user; a failed read is told by the return value alone.
    if (write && errno != 0)
        ShowFileError(m_tempFile.Path(), errno);
    return false;
}

const char* CF4Profile::MappedFile() {
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // mapped size and the chunk flags, without taking the lock.
    if (const char* p = m_pMapped.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    // Looked at again because another thread may have made the map while this one waited.
    if (const char* p = m_pMapped.load(std::memory_order_relaxed))
        return p;
    struct stat st{};
    // An empty file cannot be mapped. Returning null is no error: ReadRows then uses ordinary file
    // reads.
    if (!m_tempFile.IsOpen() || ::fstat(m_tempFile.Fd(), &st) != 0 || st.st_size <= 0)
        return nullptr;
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, m_tempFile.Fd(), 0);
    if (p == MAP_FAILED)
        return nullptr;
    m_nMappedBytes = size_t(st.st_size);
    // Rounded up so that a partial last chunk has a flag too: 9 MB needs three. All flags start
    // false.
    m_pPopulated = std::make_unique<std::atomic<bool>[]>((m_nMappedBytes + kPopulateChunk - 1) / kPopulateChunk);
    // Published last, when the size and the flags are in place.
    m_pMapped.store(static_cast<const char*>(p), std::memory_order_release);
    return static_cast<const char*>(p);
}

// Takes no lock, so no other thread may be inside ReadRows while the map goes away.
void CF4Profile::Unmap() {
    if (const char* p = m_pMapped.exchange(nullptr))
        ::munmap(const_cast<char*>(p), m_nMappedBytes);
    m_nMappedBytes = 0;
    m_pPopulated.reset();
}

// A range not wholly inside the map goes through SeekTransfer. For mapped ranges each touched
// chunk is populated once: the plain load keeps the usual case cheap, and the exchange lets one
// thread win. Relaxed order is enough, as a thread that gets ahead of the winner merely takes page
// faults.
bool CF4Profile::ReadRows(void* buf, size_t bytes, int64_t offset) {
    // The map and the file's writes share the system's cache: what was
    // written is what the map shows.
    if (const char* map = MappedFile())
        if (offset >= 0 && uint64_t(offset) + bytes <= m_nMappedBytes) {
            // Pages come in by the chunk, in one call: a fault per page costs
            // far more.
            for (size_t c = size_t(offset) / kPopulateChunk; c * kPopulateChunk < size_t(offset) + bytes; ++c)
                if (!m_pPopulated[c].load(std::memory_order_relaxed) &&
                    !m_pPopulated[c].exchange(true, std::memory_order_relaxed))
                    ::madvise(const_cast<char*>(map) + c * kPopulateChunk,
                              std::min(kPopulateChunk, m_nMappedBytes - c * kPopulateChunk), MADV_POPULATE_READ);
            std::memcpy(buf, map + offset, bytes);
            return true;
        }
    return SeekTransfer(buf, bytes, offset, false);
}

// The stride, trace count and sample count change only at the end, once both samples and headers
// have their space. With clear set, a dirty cached trace is dropped, since its contents are to be
// wiped anyway.
bool CF4Profile::AllocTraces(int traces, int samples, bool clear) {
    const int stride = CalcStride(samples);
    const int64_t bytes = int64_t(std::max(traces, 0)) * stride * int64_t(sizeof(float));
    // A dirty cached trace reaches the file before the storage changes.
    if (m_bInFile && m_bCacheDirty && !clear)
        FlushCache();
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    if (m_bInFile) {
        if (!m_tempFile.IsOpen())
            return false;
        Unmap(); // a shorter file would leave the map's end without pages
        // With clear the old rows go; without it they keep their bytes (which
        // still are the same traces only when the stride is unchanged).
        if ((clear && !m_tempFile.Resize(0)) || !m_tempFile.Resize(bytes)) {
            ShowFileError(m_tempFile.Path(), errno);
            return false;
        }
    } else {
        // A memory block needs at least one trace, while the temporary file may be empty.
        if (traces < 1) {
            ShowMessage(LoadString(IDS_NO_DATA));
            return false;
        }
        // The original's 32-bit block limit, computed for this machine's memory.
        if (bytes >= PhysicalMemory()) {
            ShowMessage("Very large profile!");
            return false;
        }
        const int64_t oldBytes = int64_t(m_nBlockBytes);
        // A block that grows past most of what it keeps is taken fresh from
        // the system, which hands it out zeroed page by page as it is first
        // written: no pass of our own over it (a loader then writes each
        // byte once).
        const bool fresh = bytes > oldBytes && (clear || oldBytes < bytes / 4);
        void* p = fresh ? std::calloc(size_t(bytes), 1) : std::realloc(m_pSamples, size_t(bytes));
        // The old block is still valid here, as neither a failed calloc nor a failed realloc
        // touches it.
        if (!p) {
            m_nMaxTraces = EstimateMaxTraces(m_header.nSamples);
            ShowMessage(LoadString(70051));
            return false;
        }
        if (fresh) {
            // The kept samples must be copied before the old block is freed.
            if (!clear && oldBytes > 0)
                std::memcpy(p, m_pSamples, size_t(oldBytes));
            std::free(m_pSamples);
        }
        m_pSamples = static_cast<float*>(p);
        m_nBlockBytes = size_t(bytes);
        AdviseLargePages(p, size_t(bytes));
        // Only a block from realloc needs this; calloc has already zeroed a fresh one.
        if (clear && !fresh)
            std::memset(m_pSamples, 0, size_t(bytes));
        else if (!fresh && bytes > oldBytes) // new traces start silent, as in the file
            std::memset(reinterpret_cast<char*>(m_pSamples) + oldBytes, 0, size_t(bytes - oldBytes));
    }
    // Headers added by the resize start empty already: clear wipes the kept ones.
    const size_t keptHeaders = std::min(m_pTraceHeaders.size(), size_t(std::max(traces, 0)));
    try {
        if (int(m_pTraceHeaders.size()) != traces)
            m_pTraceHeaders.resize(size_t(std::max(traces, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_nStride = stride;
    m_header.nTraces = traces;
    m_header.nSamples = samples;
    m_nMaxTraces = EstimateMaxTraces(samples);
    if (clear)
        std::fill_n(m_pTraceHeaders.begin(), keptHeaders, F4TraceHeader{});
    return true;
}

int CF4Profile::EstimateMaxTraces(int samples) {
    // The original probed its 32-bit address space; this 64-bit process
    // estimates from the memory the machine has, with the same clamp.
    const int64_t r = int64_t(CalcStride(samples)) * 4 + 44;
    const int64_t mem = PhysicalMemory();
    // On a machine with 1 GB and 2092 bytes per trace this gives 468150, returned as 468000. The
    // second quotient matters when memory is so small that the lower clamp of 10000 would promise
    // more than fits.
    int64_t a = std::clamp<int64_t>((mem - (int64_t(90) << 20)) / r, 10000, 640000);
    int64_t b = mem / r;
    int result = int(std::min(a, b) / 1000 * 1000);
    // Asking about another sample count leaves the profile's own limit untouched.
    if (samples == m_header.nSamples)
        m_nMaxTraces = result;
    return result;
}

bool CF4Profile::OpenTempFile() {
    if (!m_tempFile.Open("Dlv")) {
        // Saved first, since building the message may change errno.
        int err = errno;
        ShowMessage(StrFormat("Temporary file %s could not open: %s", m_tempFile.Path().c_str(), ErrnoText(err).c_str()),
                    {}, MsgIcon::Error);
        return false;
    }
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    return true;
}

bool CF4Profile::CloseTempFile() {
    // The map goes before the file is closed. If closing fails, a later read can map it again.
    Unmap();
    if (!m_tempFile.Close())
        return true;
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    return true;
}

// With n at zero or below a whole stride is read. Otherwise n is both the length and the row
// spacing, so trace 3 with n = 256 starts at sample 768.
bool CF4Profile::ReadTrace(float* buf, int trace, int n) {
    if (n <= 0)
        n = m_nStride;
    if (trace < 0 || trace >= m_header.nTraces)
        return false;
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        // Rows are addressed with the requested length, as callers expect.
        const int64_t start = int64_t(trace) * n;
        // Keeps odd lengths inside the block: 10 traces of stride 512 hold 5120 samples, so trace
        // 9 with n = 600 would end at 6000 and is refused.
        if (start + n > int64_t(m_header.nTraces) * m_nStride)
            return false;
        std::memcpy(buf, m_pSamples + start, size_t(n) * sizeof(float));
        return true;
    }
    const int64_t offset = int64_t(trace) * n * int64_t(sizeof(float));
    if (buf != m_cache) {
        // The cache must not hide a newer version of this trace.
        if (m_bCacheDirty && m_nCachedTrace == trace) {
            std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
            // Checked again under the lock, because another thread may have flushed or replaced
            // the cache since the first look.
            if (m_bCacheDirty && m_nCachedTrace == trace) {
                std::memcpy(buf, m_cache, size_t(std::min(n, m_nStride)) * sizeof(float));
                return true;
            }
        }
        return ReadRows(buf, size_t(n) * sizeof(float), offset);
    }
    // The mutex is recursive because this path is also entered from LoadCache, which already holds
    // it, and FlushCache takes it once more.
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    // Edits to another trace must reach the file before its place in the cache is overwritten.
    if (m_bCacheDirty && m_nCachedTrace != trace)
        FlushCache();
    const bool ok = ReadRows(buf, size_t(n) * sizeof(float), offset);
    // After a failed read the cache contents belong to no trace.
    m_nCachedTrace = ok ? trace : -1;
    m_bCacheDirty = false;
    return ok;
}

bool CF4Profile::WriteTrace(const float* buf, int trace, int n) {
    if (n <= 0)
        n = m_nStride;
    if (trace < 0 || trace >= m_header.nTraces)
        return false;
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        const int64_t start = int64_t(trace) * n;
        if (start + n > int64_t(m_header.nTraces) * m_nStride)
            return false;
        // The source may lie inside the block itself, so overlap has to be allowed.
        std::memmove(m_pSamples + start, buf, size_t(n) * sizeof(float));
        return true;
    }
    // Under the lock, so that the cache and the file agree for this trace.
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    bool ok = SeekTransfer(const_cast<float*>(buf), size_t(n) * sizeof(float),
                           int64_t(trace) * n * int64_t(sizeof(float)), true);
    if (m_nCachedTrace == trace) {
        // When the cache itself is written, a failure leaves it dirty so that a later flush can
        // try again.
        if (buf == m_cache)
            m_bCacheDirty = !ok;
        else if (ok) {
            // Keep the cache equal to what is on disk now.
            std::memcpy(m_cache, buf, size_t(std::min(n, m_nStride)) * sizeof(float));
            m_bCacheDirty = false;
        }
    }
    return ok;
}

bool CF4Profile::StoreTrace(const float* values, int count, int trace) {
    if (trace < 0 || trace >= m_header.nTraces || count < 0)
        return false;
    // Values beyond the stride are cut off; a shorter row is filled up with zeros, so 600 values
    // at stride 1024 are followed by 424 zeros.
    const size_t n = size_t(std::min(count, m_nStride));
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        float* row = m_pSamples + size_t(trace) * size_t(m_nStride);
        // Moved before the padding is zeroed, as values may point into this same row.
        std::memmove(row, values, n * sizeof(float));
        std::fill(row + n, row + m_nStride, 0.0f);
        return true;
    }
    // Each thread keeps its own buffer, which is reused from call to call.
    thread_local std::vector<float> row;
    row.assign(size_t(m_nStride), 0.0f);
    std::copy(values, values + n, row.begin());
    return WriteTrace(row.data(), trace);
}

bool CF4Profile::FlushCache() {
    if (!m_bInFile)
        return true;
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    if (!m_bCacheDirty || m_nCachedTrace < 0)
        return true;
    bool ok = SeekTransfer(m_cache, size_t(m_nStride) * sizeof(float),
                           int64_t(m_nCachedTrace) * m_nStride * int64_t(sizeof(float)), true);
    // A failed write keeps the cache dirty, so the edits are not forgotten.
    if (ok)
        m_bCacheDirty = false;
    return ok;
}

bool CF4Profile::LoadCache(int trace) {
    if (!m_bInFile) {
        m_nCachedTrace = trace;
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    if (trace == m_nCachedTrace)
        return true;
    // If the old trace cannot be saved the load is refused, as it would overwrite unsaved edits.
    if (!FlushCache())
        return false;
    return ReadTrace(m_cache, trace);
}

float CF4Profile::GetSample(int trace, int sample) {
    if (trace < 0 || trace >= m_header.nTraces || sample < 0 || sample >= m_header.nSamples)
        return 0.0f;
    m_nCachedTrace.store(trace, std::memory_order_relaxed);
    if (!m_bInFile)
        return m_pSamples[int64_t(trace) * m_nStride + sample];
    return m_cache[sample];
}

bool CF4Profile::SetSample(int trace, int sample, float v) {
    // The limit is the stride, not the sample count, so the padding behind the last sample can be
    // written too.
    if (trace < 0 || trace >= m_header.nTraces || sample < 0 || sample >= m_nStride)
        return false;
    if (!m_bInFile) {
        m_pSamples[int64_t(trace) * m_nStride + sample] = v;
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    // Loading first keeps the other samples of the trace right when the whole row is written back
    // later.
    if (m_nCachedTrace != trace && !LoadCache(trace))
        return false;
    m_cache[sample] = v;
    m_bCacheDirty = true;
    return true;
}

// Empties the contents but keeps the size: trace count, sample count and stride stay, while
// headers and marks are reset.
void CF4Profile::ClearData() {
    m_fDisplayMin = m_fDisplayMax = 0;
    if (!m_bInFile) {
        if (m_pSamples)
            std::memset(m_pSamples, 0, size_t(m_header.nTraces) * m_nStride * sizeof(float));
    } else {
        std::vector<float> zero(size_t(m_nStride), 0.0f);
        for (int t = 0; t < m_header.nTraces; ++t)
            WriteTrace(zero.data(), t);
        m_bCacheDirty = false;
        m_nCachedTrace = -1;
    }
    std::fill(m_pTraceHeaders.begin(), m_pTraceHeaders.end(), F4TraceHeader{});
    if (!m_pMarks.empty()) {
        m_header.nMarks = 0;
        m_pMarks.clear();
    }
}

// The old storage is released only after every row has been copied, so a failure leaves the
// profile where it was. Rows go through SeekTransfer because ReadTrace and WriteTrace follow
// m_bInFile, which names the old storage until the end.
bool CF4Profile::SetStorage(bool inFile) {
    if (inFile == m_bInFile)
        return true;
    const int traces = m_header.nTraces;
    const size_t row = size_t(m_nStride);
    if (inFile) {
        if (!m_tempFile.IsOpen() && !OpenTempFile())
            return false;
        // A map of the earlier size would not fit the resized file.
        Unmap();
        if (!m_tempFile.Resize(int64_t(traces) * int64_t(row * sizeof(float)))) {
            ShowFileError(m_tempFile.Path(), errno);
            CloseTempFile();
            return false;
        }
        bool ok = true;
        for (int t = 0; t < traces && ok; ++t)
            ok = SeekTransfer(m_pSamples + t * row, row * sizeof(float), int64_t(t) * int64_t(row * sizeof(float)),
                              true);
        if (!ok) {
            CloseTempFile();
            return false;
        }
        std::free(m_pSamples);
        m_pSamples = nullptr;
        m_nBlockBytes = 0;
        m_bInFile = true;
    } else {
        // The copy below reads only the file, so edits still in the cache must be written first.
        FlushCache();
        // At least one byte is requested, since malloc may return null for zero and that would be
        // taken for a lack of memory.
        float* block = static_cast<float*>(std::malloc(std::max<size_t>(1, size_t(traces) * row * sizeof(float))));
        if (!block) {
            ShowMessage(LoadString(70051));
            return false;
        }
        bool ok = true;
        for (int t = 0; t < traces && ok; ++t)
            ok = SeekTransfer(block + t * row, row * sizeof(float), int64_t(t) * int64_t(row * sizeof(float)), false);
        if (!ok) {
            std::free(block);
            return false;
        }
        std::free(m_pSamples);
        m_pSamples = block;
        m_nBlockBytes = size_t(traces) * row * sizeof(float);
        CloseTempFile();
        m_bInFile = false;
    }
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    return true;
}

// The stores take the present trace and sample counts; AllocTraces does not resize them later. A
// zero or negative n adds nothing and counts as success.
bool CF4Profile::AddTraceStores(int n) {
    size_t before = m_ppStores.size();
    for (int i = 0; i < n; ++i)
        m_ppStores.push_back(std::make_unique<CTraceStore>(m_header.nTraces, m_header.nSamples));
    return m_ppStores.size() == before + size_t(std::max(n, 0));
}

void CF4Profile::FreeTraceStores() { m_ppStores.clear(); }

} // namespace dlv
