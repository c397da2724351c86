/*
 * Keeps a stack of slices of sampled traces in one heap block or in a temporary file, and derives
 * gain curves, display values, filtered traces and first arrivals from them. Whole traces pass
 * through ReadSliceTrace and WriteSliceTrace; single samples in file mode go through one cached
 * trace of the current slice, written back when another trace or slice is needed. The current
 * slice and the last touched trace are shared state: reading a sample moves them, and the
 * automatic gain is worked out from the trace they name.
 */
#include "F4Volume.h"

#include "AppOptions.h"
#include "Codepage.h"
#include "Settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <omp.h>
#include <unistd.h>

namespace dlv {
namespace {

constexpr int kMaxSourceName = 511; // ANSI bytes without the terminator

// Falls back to 1 GiB when the system does not report its page count or page size.
int64_t PhysicalBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? int64_t(pages) * page : int64_t(1) << 30;
}

// The header is read by byte offset because blocks and profiles give the same bytes different
// meanings; memcpy avoids alignment and aliasing trouble.
int32_t GetI32(const F4ProfileHeader& h, size_t off) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&h) + off, 4);
    return v;
}
void SetI32(F4ProfileHeader& h, size_t off, int32_t v) { std::memcpy(reinterpret_cast<char*>(&h) + off, &v, 4); }
int64_t GetI64(const F4ProfileHeader& h, size_t off) {
    int64_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&h) + off, 8);
    return v;
}
void SetI64(F4ProfileHeader& h, size_t off, int64_t v) { std::memcpy(reinterpret_cast<char*>(&h) + off, &v, 8); }

} // namespace

int HeaderSlices(const F4ProfileHeader& h) { return GetI32(h, 52); }
void SetHeaderSlices(F4ProfileHeader& h, int slices) { SetI32(h, 52, slices); }
int HeaderSliceStep(const F4ProfileHeader& h) { return GetI32(h, 48); }
void SetHeaderSliceStep(F4ProfileHeader& h, int mm) { SetI32(h, 48, mm); }
int64_t HeaderStartLinear(const F4ProfileHeader& h) { return GetI64(h, 56); }
void SetHeaderStartLinear(F4ProfileHeader& h, int64_t mm) { SetI64(h, 56, mm); }
int64_t HeaderStartX(const F4ProfileHeader& h) { return GetI64(h, 64); }
void SetHeaderStartX(F4ProfileHeader& h, int64_t mm) { SetI64(h, 64, mm); }

CF4Volume::CF4Volume() : CF4Profile() { Init(m_bInFile); }

CF4Volume::CF4Volume(bool inFile) : CF4Profile(inFile) { Init(m_bInFile); }

// Reset comes before Allocate because it fills in the header from which S, T and N are read.
// ClearData follows because malloc leaves the samples undefined.
void CF4Volume::Init(bool) {
    // The profile's own one-trace block gives way to the slice storage.
    std::free(m_pSamples);
    m_pSamples = nullptr;
    m_nBlockBytes = 0;
    Reset();
    Allocate(S(), T(), N());
    ClearData();
}

CF4Volume::~CF4Volume() {
    // Reset reads this setting back, so the next block starts with the slice step of the last one
    // destroyed.
    WriteProfileInt("ProfSection", "Ddy", SliceStep());
    std::free(m_pBlock);
    m_pBlock = nullptr;
    m_pSamples = nullptr; // not the profile's to free
}

// ---------------------------------------------------------------- storage

int64_t CF4Volume::TraceOffset(int slice, int trace) const {
    return (int64_t(slice) * T() + trace) * m_nStride * int64_t(sizeof(float));
}

// Null whenever there is no heap block, which is the normal state in file mode; callers test for
// it.
float* CF4Volume::TraceInMemory(int slice, int trace) const {
    return m_pBlock ? m_pBlock + (size_t(slice) * size_t(T()) + size_t(trace)) * size_t(m_nStride) : nullptr;
}

// Gives the volume a new shape in its present storage mode. The samples are not cleared: a heap
// block with an unchanged float count is kept with its old contents, so callers clear or overwrite
// it.
bool CF4Volume::Allocate(int slices, int traces, int samples) {
    if (slices < 0 || traces < 0 || samples < 0 || samples > kMaxTraceSamples)
        return false;
    const int stride = CalcStride(samples);
    const int64_t count = int64_t(slices) * traces;
    if (count > INT32_MAX)
        return false;
    const int64_t floats = count * stride;
    // Only the heap block is held to the size of physical memory; file storage may be larger.
    if (!m_bInFile && floats * int64_t(sizeof(float)) > PhysicalBytes())
        return false;
    // The cached trace has to be written while the old stride, trace count and current slice still
    // give its offset.
    FlushSliceCache();
    m_nCurSlice = 0;
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    try {
        m_pTraceHeaders.assign(size_t(count), F4TraceHeader{});
    } catch (const std::bad_alloc&) {
        if (count != 0)
            return false;
    }
    if (m_bInFile) {
        // Cutting the file to nothing first discards the old samples instead of leaving them under
        // the new layout.
        if (!m_tempFile.IsOpen() || !m_tempFile.Resize(0) || !m_tempFile.Resize(floats * int64_t(sizeof(float))))
            return false;
    } else if (size_t(floats) != m_nBlockFloats) {
        std::free(m_pBlock);
        m_pBlock = nullptr;
        // The count goes to 0 together with the pointer, so that after a failed malloc a later
        // call with the old size still allocates.
        m_nBlockFloats = 0;
        if (floats > 0) {
            m_pBlock = static_cast<float*>(std::malloc(size_t(floats) * sizeof(float)));
            if (!m_pBlock)
                return false;
            m_nBlockFloats = size_t(floats);
        }
    }
    // The stride and slice count must be in place before SelectSlice, which uses them to clamp the
    // slice and to point m_pSamples into the block.
    m_nStride = stride;
    SetHeaderSlices(m_header, slices);
    m_header.nTraces = traces;
    m_header.nSamples = samples;
    m_nCurSlice = -1;
    SelectSlice(0);
    return true;
}

// True also when there is nothing to write. The offset is built from m_nCurSlice, so the flush has
// to come before the current slice changes. After a failed write the trace stays marked dirty.
bool CF4Volume::FlushSliceCache() {
    if (!m_bInFile || !m_bCacheDirty || m_nCachedTrace < 0)
        return true;
    const bool ok = m_tempFile.Transfer(m_cache, size_t(m_nStride) * sizeof(float),
                                        TraceOffset(m_nCurSlice, m_nCachedTrace), true);
    if (ok)
        m_bCacheDirty = false;
    return ok;
}

// Makes a slice current and returns the one really chosen: with 5 slices, asking for 9 selects 4.
// Selecting the slice that is already current keeps the cached trace.
int CF4Volume::SelectSlice(int slice) {
    if (slice != m_nCurSlice) {
        FlushSliceCache();
        m_nCachedTrace = -1;
        m_bCacheDirty = false;
    }
    const int s = S();
    slice = s <= 0 ? 0 : std::clamp(slice, 0, s - 1);
    m_nCurSlice = slice;
    // In memory mode profile-level code works on m_pSamples directly, so it must follow the slice.
    if (!m_bInFile)
        m_pSamples = s > 0 ? TraceInMemory(slice, 0) : nullptr;
    return slice;
}

bool CF4Volume::CacheTrace(int trace) {
    if (trace == m_nCachedTrace)
        return true;
    // There is a single buffer, so changes to the old trace must reach the file before it is
    // overwritten. If that fails, the old trace stays cached and dirty.
    if (!FlushSliceCache())
        return false;
    const bool ok = m_tempFile.Transfer(m_cache, size_t(m_nStride) * sizeof(float),
                                        TraceOffset(m_nCurSlice, trace), false);
    // A failed read may have overwritten part of the buffer, so no trace counts as cached
    // afterwards.
    m_nCachedTrace = ok ? trace : -1;
    m_bCacheDirty = false;
    return ok;
}

// Copies stride floats, padding included, so dst needs room for m_nStride values and not just N.
// The current slice and the cached trace stay as they are.
bool CF4Volume::ReadSliceTrace(int slice, float* dst, int trace) {
    if (slice < 0 || slice >= S() || trace < 0 || trace >= T())
        return false;
    if (!m_bInFile) {
        const float* p = TraceInMemory(slice, trace);
        if (!p)
            return false;
        std::memcpy(dst, p, size_t(m_nStride) * sizeof(float));
        return true;
    }
    // A dirty cached trace is newer than its place in the file.
    if (slice == m_nCurSlice && trace == m_nCachedTrace && m_bCacheDirty) {
        if (dst != m_cache)
            std::memcpy(dst, m_cache, size_t(m_nStride) * sizeof(float));
        return true;
    }
    return m_tempFile.Transfer(dst, size_t(m_nStride) * sizeof(float), TraceOffset(slice, trace), false);
}

bool CF4Volume::WriteSliceTrace(int slice, const float* src, int trace) {
    if (slice < 0 || slice >= S() || trace < 0 || trace >= T())
        return false;
    if (!m_bInFile) {
        float* p = TraceInMemory(slice, trace);
        if (!p)
            return false;
        // memmove, because src may itself point into the block.
        std::memmove(p, src, size_t(m_nStride) * sizeof(float));
        return true;
    }
    const bool ok = m_tempFile.Transfer(const_cast<float*>(src), size_t(m_nStride) * sizeof(float),
                                        TraceOffset(slice, trace), true);
    // The cached copy is brought up to date with the file; otherwise GetSample would return old
    // values, or a later flush would put them back over the new trace.
    if (ok && slice == m_nCurSlice && trace == m_nCachedTrace) {
        if (src != m_cache)
            std::memcpy(m_cache, src, size_t(m_nStride) * sizeof(float));
        m_bCacheDirty = false;
    }
    return ok;
}

// Moves all samples to the other storage. The old storage is released only after every trace has
// been copied, so a failed copy leaves the mode and the old samples as they were.
bool CF4Volume::SetStorageInFile(bool inFile) {
    if (inFile == m_bInFile)
        return true;
    // Selecting a slice and flushing first makes the temporary file complete before it is read as
    // a whole.
    SelectSlice(0);
    FlushSliceCache();
    const int s = S(), t = T();
    const size_t row = size_t(m_nStride);
    std::vector<float> buf(row);
    if (inFile) {
        if (!m_tempFile.IsOpen() && !OpenTempFile())
            return false;
        if (!m_tempFile.Resize(int64_t(s) * t * int64_t(row * sizeof(float)))) {
            CloseTempFile();
            return false;
        }
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < t; ++j)
                if (!m_tempFile.Transfer(TraceInMemory(i, j), row * sizeof(float), TraceOffset(i, j), true)) {
                    CloseTempFile();
                    return false;
                }
        std::free(m_pBlock);
        m_pBlock = nullptr;
        m_nBlockFloats = 0;
        m_pSamples = nullptr;
        m_bInFile = true;
    } else {
        const size_t floats = size_t(s) * size_t(t) * row;
        // At least one float is requested, because malloc(0) may return null and an empty volume
        // would then look like a failed allocation.
        float* block = static_cast<float*>(std::malloc(std::max<size_t>(floats, 1) * sizeof(float)));
        if (!block) {
            m_pSamples = nullptr;
            return false;
        }
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < t; ++j)
                if (!m_tempFile.Transfer(block + (size_t(i) * t + j) * row, row * sizeof(float), TraceOffset(i, j),
                                         false)) {
                    std::free(block);
                    return false;
                }
        CloseTempFile();
        m_pBlock = block;
        m_nBlockFloats = floats;
        m_bInFile = false;
    }
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    // The old selection belongs to the storage just left; SelectSlice then points m_pSamples into
    // the new block in memory mode.
    m_nCurSlice = -1;
    SelectSlice(0);
    return true;
}

// ---------------------------------------------------------------- samples

float CF4Volume::GetSample(int slice, int trace, int sample) {
    if (slice < 0 || slice >= S() || trace < 0 || trace >= T() || sample < 0 || sample >= m_nStride)
        return 0.0f;
    if (slice != m_nCurSlice)
        SelectSlice(slice);
    if (m_bInFile) {
        if (!CacheTrace(trace))
            return 0.0f;
        return m_cache[sample];
    }
    // Nothing is cached in memory mode; the number records the last trace touched, which decides
    // when the automatic gain is renewed and for which trace.
    m_nCachedTrace = trace;
    const float* p = TraceInMemory(slice, trace);
    return p ? p[sample] : 0.0f;
}

bool CF4Volume::SetSample(int slice, int trace, int sample, float value) {
    if (slice < 0 || slice >= S() || trace < 0 || trace >= T() || sample < 0 || sample >= m_nStride)
        return false;
    if (slice != m_nCurSlice)
        SelectSlice(slice);
    if (m_bInFile) {
        if (!CacheTrace(trace))
            return false;
        // In file mode the value goes into the cache only and reaches the file at the next flush.
        m_cache[sample] = value;
        m_bCacheDirty = true;
        return true;
    }
    float* p = TraceInMemory(slice, trace);
    if (!p)
        return false;
    p[sample] = value;
    m_nCachedTrace = trace;
    return true;
}

// The argument is not used: SetGain takes the trace from m_nCachedTrace, so the sample must have
// been read first. The flag makes AutoGain keep an existing whole-block curve instead of scanning
// every trace again.
void CF4Volume::RefreshAutoGain(int) {
    m_bAutoGainRefresh = true;
    SetGain(0.0f, 0);
}

float CF4Volume::GetDisplayValue(int slice, int trace, int sample) {
    // Decided before GetSample, which moves the current slice and cached trace and would hide the
    // change. The gain is renewed after it, because it is computed for the new trace.
    const bool refresh = (m_header.dwFlags & F4F_AUTOGAIN) && (slice != m_nCurSlice || trace != m_nCachedTrace);
    const float v = GetSample(slice, trace, sample);
    if (refresh)
        RefreshAutoGain(trace);
    if (sample < 0 || sample >= kMaxSamples)
        return 0.0f;
    return m_gain[sample] * v;
}

float CF4Volume::GetDisplayValueAt(int slice, int trace, double x) {
    if (x < 0 || x > m_nStride - 1)
        return 0.0f;
    const int k = int(x);
    const float vk = GetDisplayValue(slice, trace, k);
    // Besides saving work, this keeps k + 1 inside the trace when x is the last sample.
    if (x == k)
        return vk;
    // GetDisplayValue has already renewed the gain for this trace, so a plain read is enough. At x
    // = 10.25 the result is v10 + 0.25 x (v11 - v10).
    const float vk1 = m_gain[k + 1] * GetSample(slice, trace, k + 1);
    return float(vk + (vk1 - vk) * (x - k));
}

float CF4Volume::GetDisplayValueBetweenSlices(double y, int trace, int sample, int run) {
    if (sample < 0 || sample >= m_nStride)
        return 0.0f;
    // The run stops at the last real sample, so padding beyond N is left out; a start at or past N
    // gives a run of 0.
    run = std::max(0, std::min(run, N() - sample));
    bool refreshPending = false;
    // The first call may renew the automatic gain and the second does not, so the second slice is
    // shown with the curve of the first.
    auto raw = [&](int s) -> float {
        if (!refreshPending) {
            refreshPending = true;
            const bool refresh = (m_header.dwFlags & F4F_AUTOGAIN) && (s != m_nCurSlice || trace != m_nCachedTrace);
            const float first = run == 0 ? 0.0f : GetSample(s, trace, sample);
            if (refresh)
                RefreshAutoGain(trace);
            if (run <= 1)
                return first;
        } else if (run == 0) {
            return 0.0f;
        } else if (run == 1) {
            return GetSample(s, trace, sample);
        }
        float lo = GetSample(s, trace, sample), hi = lo;
        double sum = lo;
        for (int i = 1; i < run; ++i) {
            const float v = GetSample(s, trace, sample + i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        // Samples -5, 2, 1 sum to -2 and give -5; samples 3, -1, -1 sum to 1 and give 3. A sum of
        // 0 takes the maximum.
        return sum < 0 ? lo : hi;
    };
    const int s0 = int(y);
    const float a = m_gain[sample] * raw(s0);
    // A whole y needs one slice only; for the last slice, s0 + 1 would be out of range and read as
    // 0.
    if (y == s0)
        return a;
    const float b = m_gain[sample] * raw(s0 + 1);
    return float(a + (b - a) * (y - s0));
}

// Scans the gained samples for the display limits and returns false when they are equal, as in a
// block of constant display value.
bool CF4Volume::UpdateRange() {
    float lo = 100000.0f, hi = -100000.0f;
    // Makes trace 0 of slice 0 the last one touched, so that the automatic gain below has a trace
    // to work from.
    GetSample(0, 0, 0);
    const bool autoGain = m_header.dwFlags & F4F_AUTOGAIN;
    if (autoGain) {
        // With the flag off, a whole-block gain is computed afresh here; the reads in the loop
        // then reuse it.
        m_bAutoGainRefresh = false;
        SetGain(0.0f, 0);
    }
    const int s = S(), t = T(), n = std::min(N(), m_nStride);
    // This path only reads the block and a fixed gain curve, so threads can share it. The other
    // path changes the cache, the current slice or the gain with each trace and has to run in
    // sequence.
    if (!autoGain && !m_bInFile && m_pBlock) {
        // Per-slice minimum and maximum merged at the end.
#pragma omp parallel for reduction(min : lo) reduction(max : hi) schedule(static)
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < t; ++j) {
                const float* p = TraceInMemory(i, j);
                for (int k = 0; k < n; ++k) {
                    const float v = m_gain[k] * p[k];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
    } else {
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < t; ++j)
                for (int k = 0; k < n; ++k) {
                    const float v = GetDisplayValue(i, j, k);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
    }
    m_fDisplayMin = lo;
    m_fDisplayMax = hi;
    m_bBipolar = lo < 0 && hi > 0;
    return lo != hi;
}

// Replaces a trace by its envelope: one half of the spectrum is cleared, the other doubled, and
// the magnitude of the back-transformed complex signal is taken.
bool CF4Volume::EnvelopeTrace(int slice, int trace) {
    const int n = m_nStride;
    std::vector<float> buf(size_t(n), 0.0f);
    if (ReadSliceTrace(slice, buf.data(), trace)) {
        std::vector<std::complex<double>> z(static_cast<size_t>(n));
        // Padding beyond N enters the transform as zeros, whatever is stored there.
        for (int i = 0; i < n; ++i)
            z[size_t(i)] = i < N() ? buf[size_t(i)] : 0.0;
        FFTComplex(n, false, z.data());
        for (int i = 0; i < n / 2; ++i)
            z[size_t(i)] = 0.0;
        for (int i = n / 2; i < n; ++i)
            z[size_t(i)] *= 2.0;
        FFTComplex(n, true, z.data());
        // The division by n undoes the scale left by the pair of transforms. Samples past N are
        // written back as they were read.
        for (int i = 0; i < N(); ++i)
            buf[size_t(i)] = float((std::abs(z[size_t(i)]) + 0.5) / n);
        WriteSliceTrace(slice, buf.data(), trace);
    }
    TouchModified();
    return true;
}

// Applies m weights centred on each sample, in stored order without reversal. With m = 5, output i
// uses samples i - 2 to i + 2; with m = 4, samples i - 1 to i + 2.
bool CF4Volume::FilterSliceTrace(int slice, int trace, const double* h, int m) {
    const int n = m_nStride;
    std::vector<float> s(size_t(n), 0.0f);
    if (m > 0 && ReadSliceTrace(slice, s.data(), trace)) {
        // Positions outside the trace count as 0, so the output fades towards the ends.
        auto at = [&](int i) { return i >= 0 && i < n ? double(s[size_t(i)]) : 0.0; };
        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int k = i + m / 2;
            double y = 0;
            for (int j = 0; j < m; ++j)
                y += h[j] * at(k - m + 1 + j);
            // Moves the result 0.5 away from zero but keeps the fraction: 3.2 becomes 3.7, -3.2
            // becomes -3.7 and 0 stays 0.
            out[size_t(i)] = float(y + (y > 0 ? 0.5 : y < 0 ? -0.5 : 0.0));
        }
        WriteSliceTrace(slice, out.data(), trace);
    }
    TouchModified();
    return true;
}

// ---------------------------------------------------------------- gain

bool CF4Volume::SetGain(float gain, int type) {
    m_header.fGain = gain;
    const int n = N();
    if (gain == 1.0f) {
        std::fill(m_gain, m_gain + m_nStride, 1.0f);
    } else if (gain != 0.0f) {
        const double sign = gain >= 0 ? 1.0 : -1.0;
        const double g = gain >= 0 ? gain - 1.0 : gain + 1.0;
        if (type == 0) {
            // Linear from 1 at the first sample to the gain at sample N - 1: gain 5 with N = 101
            // gives 3 at sample 50 and 5 at sample 100. The floor of 2 avoids dividing by 0 for a
            // trace of one sample.
            const double d = std::max(n, 2) - 1;
            for (int i = 0; i < kMaxSamples; ++i)
                m_gain[i] = float(sign + i * g / d);
        } else if (type == 1) {
            const int stride = std::max(m_nStride, 256);
            // For gains of 1 or more this is the logarithm of the gain, so the curve reaches the
            // full gain at index stride: gain 8 with stride 512 gives about 2.83 at 256.
            const double l = std::log(std::fabs(g) + 1.0);
            for (int i = 0; i < kMaxSamples; ++i)
                m_gain[i] = float(sign * std::exp(i * l / stride));
        }
    }
    bool ok = true;
    // Runs after the manual curve and overwrites it. It fails when no trace has been touched since
    // the slice was selected.
    if (m_header.dwFlags & F4F_AUTOGAIN)
        ok = AutoGain(m_nCachedTrace);
    m_bAutoGainRefresh = false;
    if (m_header.dwFlags & F4F_INVERSION)
        for (int i = 0; i < std::min(n, kMaxSamples); ++i)
            m_gain[i] = -std::fabs(m_gain[i]);
    return ok;
}

// Computes a gain that falls as the surrounding amplitude rises. When the horizontal window W is
// narrower than the slice, the curve is made for trace c from its neighbours; otherwise one curve
// serves the whole block.
bool CF4Volume::AutoGain(int c) {
    const int n = std::min(N(), m_nStride), t = T();
    const F4ProfileHeader& h = m_header;
    int a0 = (h.dwFlags & F4F_FIRST_ARRIVAL_GIVEN) && h.nFirstArrival > 0 ? h.nFirstArrival : 0;
    const int V = h.nAmpWinSize < 2 ? 1 : h.nAmpWinSize;
    const int W = h.nAmpWinSizeHor < 2 ? 1 : h.nAmpWinSizeHor;
    const int hv = (V - 1) / 2, hh = (W - 1) / 2;
    // Only offsets inside the trace are ever weighed: a window from a file may
    // be far longer than the block, and its weights are not all needed.
    const int reach = std::min(hv, std::max(n - 1, 0));
    std::vector<double>& wv = m_agWeights;
    wv.resize(size_t(2 * reach + 1));
    for (int j = -reach; j <= reach; ++j)
        wv[size_t(j + reach)] = V > 12 ? 12.0 * std::sin((j + hv) * M_PI / V) : 12.0;
    const bool noSearch = h.dwFlags & (F4F_IGNORE_FIRST_ARRIVAL | F4F_FIRST_ARRIVAL_GIVEN);
    std::vector<double>& e = m_agEnvelope;
    e.assign(size_t(std::max(n, 1)), 0.0);
    auto finish = [&](bool weighted, int from) {
        for (int i = 0; i < n; ++i) {
            // In the weighted case the sample itself starts with the full weight 12, since the
            // sine is slightly below 1 at the centre of the window.
            double m = weighted ? e[size_t(i)] * 12.0 : 0.0;
            for (int j = std::max(-reach, -i); j <= std::min(reach, n - 1 - i); ++j)
                m = std::max(m, e[size_t(i + j)] * (weighted ? wv[size_t(j + reach)] : 1.0));
            // In the weighted case m is 12 times the amplitude: amplitude 50 gives 600 and a gain
            // of 2000. The floor of 12 limits the division on silent stretches.
            m_gain[i] = float(1200000.0 / std::max(m, 12.0));
        }
        // Samples before the first arrival are shown without gain.
        for (int i = 0; i < std::min(from, n); ++i)
            m_gain[i] = 1.0f;
    };
    std::vector<float>& row = m_agRow;
    row.resize(static_cast<size_t>(m_nStride));
    if (W < t) {
        if (c < 0 || c >= t)
            return false;
        if (!ReadSliceTrace(m_nCurSlice, row.data(), c))
            return false;
        if (!noSearch) {
            int k = 0;
            while (k < m_nStride && row[size_t(k)] < h.fThreshold)
                ++k;
            // A trace that never reaches the threshold has no arrival and is weighed from its
            // first sample.
            if (k >= m_nStride) {
                a0 = 0;
            } else {
                // The threshold stands in for the samples before the arrival, so windows that
                // reach back across it still find a level there.
                for (int i = 0; i < std::min(k, n); ++i)
                    e[size_t(i)] = h.fThreshold;
                a0 = k;
            }
        }
        if (hh == 0) {
            for (int i = a0; i < n; ++i)
                e[size_t(i)] = std::fabs(row[size_t(i)]);
        } else {
            std::vector<double> wh(static_cast<size_t>(W));
            for (int i = 0; i < W; ++i)
                wh[size_t(i)] = V > 2 ? 12.0 * std::sin(i * M_PI / W) : 12.0;
            // Neighbours are limited to traces of the slice: for c = 1, hh = 3 and T = 10, d runs
            // from -1 to 3.
            for (int d = std::max(-c, -hh); d <= std::min(t - c, hh + 1) - 1; ++d) {
                if (!ReadSliceTrace(m_nCurSlice, row.data(), c + d))
                    continue;
                for (int i = a0; i < n; ++i)
                    e[size_t(i)] = std::max(e[size_t(i)], std::fabs(row[size_t(i)]) * wh[size_t(d + hh)]);
            }
            for (double& v : e)
                v *= 1.0 / 12.0;
        }
        finish(true, a0);
        return true;
    }
    if (c < 0)
        return false;
    if (m_bAutoGainRefresh)
        return true; // the whole-block gain stays
    // Becomes the earliest sample at which a trace of the block reaches the threshold; it is reset
    // to 0 when none does or the search is off.
    int p = n;
    for (int s = 0; s < S(); ++s)
        for (int j = 0; j < t; ++j) {
            if (!ReadSliceTrace(s, row.data(), j))
                continue;
            for (int i = 0; i < n; ++i) {
                e[size_t(i)] = std::max(e[size_t(i)], double(std::fabs(row[size_t(i)])));
                if (i < p && row[size_t(i)] >= h.fThreshold)
                    p = i;
            }
        }
    if (p >= n || noSearch)
        p = 0;
    for (int i = 0; i < p; ++i)
        e[size_t(i)] = h.fThreshold;
    finish(false, p);
    return true;
}

// A slice of 0 or more leaves the search to the profile code, working on that slice.
void CF4Volume::CalcFirstArrival(int slice) {
    if (m_header.dwFlags & (F4F_FIRST_ARRIVAL_GIVEN | F4F_IGNORE_FIRST_ARRIVAL | F4F_FIRST_ARRIVAL_DONE))
        return;
    if (slice >= 0) {
        SelectSlice(slice);
        CF4Profile::CalcFirstArrival();
        return;
    }
    FlushSliceCache();
    int64_t sum = 0, counted = 0;
    std::vector<float> row(static_cast<size_t>(m_nStride));
    for (int s = 0; s < S(); ++s)
        for (int t = 0; t < T(); ++t) {
            if (!ReadSliceTrace(s, row.data(), t))
                continue;
            for (int k = 0; k < m_nStride; ++k)
                if (row[size_t(k)] >= m_header.fThreshold) {
                    // Only the first crossing in each trace counts, and traces without one are
                    // left out of the mean: 100, 104 and 111 give 315 / 3 = 105.
                    sum += k;
                    ++counted;
                    break;
                }
        }
    // Without a crossing the header stays unchanged and the done flag unset, so a later call
    // searches again.
    if (counted == 0)
        return;
    m_header.nFirstArrival = int(sum / counted);
    if (m_header.nTimeRange == 0)
        m_header.nTimeRange = 1;
    m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
}

// ---------------------------------------------------------------- whole block

bool CF4Volume::Reset() {
    CF4Profile::Reset();
    SelectSlice(0);
    SetHeaderSlices(m_header, 1);
    SetSliceStep(GetProfileInt("ProfSection", "Ddy", 100));
    m_header.nVersion = 1;
    m_header.dwMagic = kVolumeMagic;
    m_bAutoGainRefresh = false;
    return true;
}

void CF4Volume::ClearData() {
    m_fDisplayMin = m_fDisplayMax = 0;
    if (m_bInFile) {
        std::vector<float> zero(size_t(m_nStride), 0.0f);
        // Unsaved changes in the cache are dropped, since every trace is overwritten with zeros.
        m_bCacheDirty = false;
        m_nCachedTrace = -1;
        for (int s = 0; s < S(); ++s)
            for (int t = 0; t < T(); ++t)
                m_tempFile.Transfer(zero.data(), zero.size() * sizeof(float), TraceOffset(s, t), true);
        std::fill(m_cache, m_cache + kMaxSamples, 0.0f);
    } else if (m_pBlock) {
        std::memset(m_pBlock, 0, m_nBlockFloats * sizeof(float));
    }
    std::fill(m_pTraceHeaders.begin(), m_pTraceHeaders.end(), F4TraceHeader{});
    m_pMarks.clear();
    m_header.nMarks = 0;
    SelectSlice(0);
    // In file mode this is true of the buffer, as the cache and trace 0 in the file both hold
    // zeros. It comes after SelectSlice, which may forget the cached trace.
    m_nCachedTrace = 0;
}

void CF4Volume::CopyFrom(const CF4Volume& src) {
    m_pMarks.clear();
    m_header.nMarks = 0;
    if (&src == this)
        return;
    if (!Allocate(src.S(), src.T(), src.N()))
        return;
    // Copied after Allocate, whose flush still needs the old trace count. The storage mode of this
    // volume is kept, whatever the source uses.
    m_header = src.m_header;
    const int s = src.S(), t = src.T();
    if (!m_bInFile && !src.m_bInFile) {
        if (m_pBlock && src.m_pBlock)
            std::memcpy(m_pBlock, src.m_pBlock, m_nBlockFloats * sizeof(float));
    } else {
        // Reading trace by trace handles any mix of storage modes and also picks up a dirty trace
        // still in the source's cache.
        CF4Volume& from = const_cast<CF4Volume&>(src); // only its cache may be consulted
        std::vector<float> row(static_cast<size_t>(m_nStride));
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < t; ++j)
                if (from.ReadSliceTrace(i, row.data(), j))
                    WriteSliceTrace(i, row.data(), j);
    }
    m_pTraceHeaders = src.m_pTraceHeaders;
    try {
        m_pMarks = src.m_pMarks;
    } catch (const std::bad_alloc&) {
        m_pMarks.clear();
        // If the marks cannot be copied, the rest of the copy stands and the header count must
        // match the empty list.
        m_header.nMarks = 0;
    }
    RebuildLabelGroups();
    m_sourceList = src.m_sourceList;
    std::memcpy(m_palette, src.m_palette, sizeof m_palette);
    std::memcpy(m_palette16, src.m_palette16, sizeof m_palette16);
    std::memcpy(m_depth, src.m_depth, sizeof m_depth);
    std::memcpy(m_gain, src.m_gain, sizeof m_gain);
    std::memcpy(m_twiddle, src.m_twiddle, sizeof m_twiddle);
    m_fDisplayMin = src.m_fDisplayMin;
    m_fDisplayMax = src.m_fDisplayMax;
    m_bBipolar = src.m_bBipolar;
    m_strColorTable = src.m_strColorTable;
    m_bSplitChannels = src.m_bSplitChannels;
    m_bPalette555 = src.m_bPalette555;
    m_bSignedData = src.m_bSignedData;
    m_bNormalize = src.m_bNormalize;
    SelectSlice(0);
}

// The groups are derived from the mark ids in the trace headers, where 0 means no group; the
// position in that array is the global trace index used as member.
void CF4Volume::RebuildLabelGroups() {
    ClearLabelGroups();
    const int t = T();
    for (size_t g = 0; g < m_pTraceHeaders.size(); ++g)
        if (const uint32_t id = m_pTraceHeaders[g].nMarkId; id != 0 && id <= uint32_t(INT32_MAX) && t > 0)
            AddToLabelGroup(uint32_t(g), int(id));
    LinkLabelGroupsToMarks();
}

bool CF4Volume::AppendSourceName(const std::string& name) {
    std::string ansi = Utf8ToAnsi(name);
    // Cut after the conversion, because the limit counts ANSI bytes.
    if (ansi.size() > size_t(kMaxSourceName))
        ansi.resize(size_t(kMaxSourceName)); // the end of an overlong name goes
    try {
        if (!m_sourceList.empty())
            m_sourceList += "\r\n";
        m_sourceList += ansi;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Length of the list with its terminator: names of 4 and 4 bytes joined by CR LF take 10, so
    // 11 is stored.
    m_header.nSeriesIndex = int32_t(m_sourceList.size() + 1);
    return true;
}

// ---------------------------------------------------------------- label groups

bool CF4Volume::AddToLabelGroup(uint32_t member, int group) {
    if (m_labelGroups.empty())
        m_labelGroups.emplace_back();
    if (group < 1)
        return false;
    if (size_t(group) >= m_labelGroups.size())
        m_labelGroups.resize(size_t(group) + 1);
    CF4LabelRecord& g = m_labelGroups[size_t(group)];
    const bool had = !g.m_members.empty();
    const bool present = std::find(g.m_members.begin(), g.m_members.end(), member) != g.m_members.end();
    if (!present)
        g.m_members.push_back(member);
    // Group numbers run two ahead of mark indexes: group 2 shows mark 0, and group 1 shows none.
    if (group > 1 && group - 2 < int(m_pMarks.size()))
        g.m_nMark = group - 2;
    return present || had;
}

// A group below 1 removes the trace from all groups. Emptied groups stay in the table, because
// their position is their number.
bool CF4Volume::RemoveFromLabelGroup(uint32_t member, int group) {
    auto removeFrom = [member](CF4LabelRecord& g) {
        const auto it = std::remove(g.m_members.begin(), g.m_members.end(), member);
        const bool any = it != g.m_members.end();
        g.m_members.erase(it, g.m_members.end());
        return any;
    };
    if (group >= 1) {
        if (size_t(group) >= m_labelGroups.size())
            return false;
        return removeFrom(m_labelGroups[size_t(group)]);
    }
    bool any = false;
    for (size_t g = 1; g < m_labelGroups.size(); ++g)
        any = removeFrom(m_labelGroups[g]) || any;
    return any;
}

bool CF4Volume::LinkLabelGroupsToMarks() {
    if (m_pMarks.empty())
        return false;
    // With 3 marks, groups 2, 3 and 4 get marks 0, 1 and 2, and group 5 gets -1.
    for (size_t g = 2; g < m_labelGroups.size(); ++g)
        m_labelGroups[g].m_nMark = g - 2 < m_pMarks.size() ? int(g - 2) : -1;
    return true;
}

const F4MarkRecord* CF4Volume::GroupMark(int group) const {
    if (group < 0 || size_t(group) >= m_labelGroups.size())
        return nullptr;
    const int m = m_labelGroups[size_t(group)].m_nMark;
    // The index is checked again because the marks can be cleared while the groups remain, as
    // ClearData does. The pointer leads into m_pMarks and is valid only until that vector changes.
    return m >= 0 && size_t(m) < m_pMarks.size() ? &m_pMarks[size_t(m)] : nullptr;
}

} // namespace dlv
