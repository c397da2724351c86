// Single-trace filters: dewow, running median, trend removal, envelope,
// spectrum energy and the polarity corrections. Each call reads its trace
// into a buffer of its own, so calls for different traces may run in
// parallel in memory mode.
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"
#include "ParallelTeam.h"
#include "Vec.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dlv {

using filters::ReadWholeTrace;
using filters::TouchModifiedShared;

namespace {

// Eight traces side by side, one in each lane of a vector (sixteen with
// AVX-512).
constexpr int kLanes = 8, kLanes16 = 16;

#if defined(__x86_64__)
#define DLV_LANES __attribute__((target("avx2")))

// The tile-th slice, slice bytes long, of the next block's rows (next, its
// input, and nextOut, bytes long each), fetched while a block is worked on.
[[gnu::always_inline]] inline void FetchSlice(const float* next, const float* nextOut, size_t bytes, size_t slice,
                                              size_t tile) {
    const size_t from = tile * slice, to = std::min(bytes, from + slice);
    const char *a = reinterpret_cast<const char*>(next), *b = reinterpret_cast<const char*>(nextOut);
    for (size_t i = from; i < to; i += 64) {
        _mm_prefetch(a + i, _MM_HINT_T0);
        if (b != a)
            __builtin_prefetch(b + i, 1);
    }
}

// r[g + k][j] becomes r[g + j][k] in each half of the vectors, for the rows
// 0-3 (g = 0) and 4-7 (g = 4): eight rows of eight samples come out as the
// samples m and m + 4 of rows g to g + 3 in r[g + m], and back. The whole
// transpose would cost one more shuffle per vector, which neither side needs.
[[gnu::always_inline]] DLV_LANES inline void Transpose4x4(__m256* r) {
#pragma GCC unroll 2
    for (int g = 0; g < 8; g += 4) {
        const __m256 t0 = _mm256_unpacklo_ps(r[g], r[g + 1]), t1 = _mm256_unpackhi_ps(r[g], r[g + 1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[g + 2], r[g + 3]), t3 = _mm256_unpackhi_ps(r[g + 2], r[g + 3]);
        r[g] = _mm256_shuffle_ps(t0, t2, 0x44);
        r[g + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);
        r[g + 2] = _mm256_shuffle_ps(t1, t3, 0x44);
        r[g + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
}

// The means of the windows from the prefix sums a0 to b0 (sample m) and a1
// to b1 (sample m + 4) in the layout of Transpose4x4: r[0] for rows 0-3,
// r[1] for rows 4-7 (S: eight to an index); count: the samples of the
// windows, m's in the low half.
[[gnu::always_inline]] DLV_LANES inline void Means8(const double* S, int a0, int b0, int a1, int b1, __m256 count,
                                                    __m256* r) {
    const double *p0 = S + 8 * size_t(b0), *q0 = S + 8 * size_t(a0);
    const double *p1 = S + 8 * size_t(b1), *q1 = S + 8 * size_t(a1);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m128 d0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_load_pd(p0 + 4 * h), _mm256_load_pd(q0 + 4 * h)));
        const __m128 d1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_load_pd(p1 + 4 * h), _mm256_load_pd(q1 + 4 * h)));
        r[h] = _mm256_div_ps(_mm256_set_m128(d1, d0), count);
    }
}

// The same with the windows cut at the ends of the trace.
[[gnu::always_inline]] DLV_LANES inline void EdgeMeans8(const double* S, int j, int n, int back, int ahead,
                                                        __m256* r) {
    const int a0 = std::max(0, j - back), b0 = std::min(n, j + ahead);
    const int a1 = std::max(0, j + 4 - back), b1 = std::min(n, j + 4 + ahead);
    Means8(S, a0, b0, a1, b1, _mm256_set_m128(_mm_set1_ps(float(b1 - a1)), _mm_set1_ps(float(b0 - a0))), r);
}

// The mean of the window of sample j of each row, cut at the ends of the
// trace.
[[gnu::always_inline]] DLV_LANES inline __m256 EdgeMean8(const double* S, int j, int n, int back, int ahead) {
    const int a = std::max(0, j - back), b = std::min(n, j + ahead);
    const double *p = S + 8 * size_t(b), *q = S + 8 * size_t(a);
    const __m128 d0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_load_pd(p), _mm256_load_pd(q)));
    const __m128 d1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_load_pd(p + 4), _mm256_load_pd(q + 4)));
    return _mm256_div_ps(_mm256_set_m128(d1, d0), _mm256_set1_ps(float(b - a)));
}

// The prefix chains over the quarters, run one quarter after the other with
// the quarter's base added as each sum is stored: the same additions as the
// one-row code's four chains and their join, in one pass.
struct Chains8 {
    double* P;
    int seg, next;
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    __m256d base0 = _mm256_setzero_pd(), base1 = _mm256_setzero_pd();

    // Sample i of rows 0-3 in v0, of rows 4-7 in v1.
    [[gnu::always_inline]] DLV_LANES void Step(int i, __m128 v0, __m128 v1) {
        if (i == next) {
            // The one-row code adds no base to the first quarter; adding
            // its zero base changes no sum (none of them is -0).
            base0 = _mm256_add_pd(base0, lo);
            base1 = _mm256_add_pd(base1, hi);
            lo = hi = _mm256_setzero_pd();
            next += seg;
        }
        lo = _mm256_add_pd(lo, _mm256_cvtps_pd(v0));
        hi = _mm256_add_pd(hi, _mm256_cvtps_pd(v1));
        double* const p = P + 8 * size_t(i);
        _mm256_store_pd(p, _mm256_add_pd(lo, base0));
        _mm256_store_pd(p + 4, _mm256_add_pd(hi, base1));
    }
};

// CF4Profile::DewowRow of eight rows at once, each lane one row: every lane
// goes through the same operations in the same order as the one-row code
// (four prefix chains over quarters, joined, then the window's mean), so the
// results are bit for bit the same, without the one-row code's wait on each
// addition of its chains. Reads the eight rows stride apart from in, writes
// the first n samples of those from out (the same rows or others); window
// >= 2. The prefix sums are taken from the transposed samples while they are
// in registers, and each sample less its mean in the row's own order, so the
// only lanewise buffer is the sums.
// The next block's rows, bytes long from next (its input) and nextOut, are
// fetched a slice per tile while this one is read. With gain, lo and hi are
// widened by the results as the display range scan does (gain times each
// sample, NaN as zero), while they are in registers.
DLV_LANES void DewowLanes(const float* in, float* out, size_t stride, int n, int window, const float* next,
                          float* nextOut, size_t bytes, const float* gain, float& lo, float& hi) {
    thread_local std::vector<double> work;
    const int seg = (n + 3) / 4;
    work.resize(size_t(n + 1) * 8 + 8);
    double* const S = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 63) & ~uintptr_t(63));
    std::fill(S, S + 8, 0.0);
    Chains8 chains{S + 8, seg, seg};
    const int whole = n & ~7;
    const size_t slice = whole ? (bytes / size_t(whole / 8) + 63) & ~size_t(63) : 0;
    for (int j = 0; j < whole; j += 8) {
        if (next)
            FetchSlice(next, nextOut, bytes, slice, size_t(j / 8));
        __m256 r[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            r[k] = _mm256_loadu_ps(in + k * stride + j);
        Transpose4x4(r);
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m)
            chains.Step(j + m, _mm256_castps256_ps128(r[m]), _mm256_castps256_ps128(r[m + 4]));
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m)
            chains.Step(j + m + 4, _mm256_extractf128_ps(r[m], 1), _mm256_extractf128_ps(r[m + 4], 1));
    }
    // The sums past n are never read: the padding's zeros change nothing.
    for (int j = whole; j < n; ++j) {
        alignas(32) float v[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            v[k] = in[k * stride + j];
        chains.Step(j, _mm_load_ps(v), _mm_load_ps(v + 4));
    }

    const int back = (window - 1) / 2, ahead = window / 2;
    const __m256 count = _mm256_set1_ps(float(window - 1));
    __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi);
    for (int j = 0; j < whole; j += 8) {
        // r[m] and r[m + 4]: samples m and m + 4 of rows 0-3 and 4-7.
        __m256 w[8], r[8];
        if (j >= back && j + 8 + ahead <= n + 1) {
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m)
                Means8(S, j + m - back, j + m + ahead, j + m + 4 - back, j + m + 4 + ahead, count, w + 2 * m);
        } else {
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m)
                EdgeMeans8(S, j + m, n, back, ahead, w + 2 * m);
        }
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            r[m] = w[2 * m];
            r[m + 4] = w[2 * m + 1];
        }
        Transpose4x4(r);
        const __m256 g = gain ? _mm256_loadu_ps(gain + j) : _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const __m256 x = _mm256_sub_ps(_mm256_loadu_ps(in + k * stride + j), r[k]);
            _mm256_storeu_ps(out + k * stride + j, x);
            if (gain) {
                // min(v, a) keeps a where v is NaN, as std::min(a, v) does.
                const __m256 v = _mm256_mul_ps(g, _mm256_and_ps(_mm256_cmp_ps(x, x, _CMP_ORD_Q), x));
                vlo = _mm256_min_ps(v, vlo);
                vhi = _mm256_max_ps(v, vhi);
            }
        }
    }
    for (int j = whole; j < n; ++j) {
        alignas(32) float v[8];
        _mm256_store_ps(v, EdgeMean8(S, j, n, back, ahead));
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const float x = in[k * stride + j] - v[k];
            out[k * stride + j] = x;
            if (gain) {
                const float w = gain[j] * (x != x ? 0.0f : x);
                lo = std::min(lo, w);
                hi = std::max(hi, w);
            }
        }
    }
    if (gain) {
        alignas(32) float a[8], b[8];
        _mm256_store_ps(a, vlo);
        _mm256_store_ps(b, vhi);
        for (int k = 0; k < 8; ++k) {
            lo = std::min(lo, a[k]);
            hi = std::max(hi, b[k]);
        }
    }
}

#define DLV_LANES16 __attribute__((target("avx512f,prfchw")))
// GCC 12's AVX-512 header starts its undefined vectors from themselves.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// r[k][j] becomes r[j][k], sixteen by sixteen.
[[gnu::always_inline]] DLV_LANES16 inline void Transpose16(__m512* r) {
    __m512 t[16], u[16];
#pragma GCC unroll 16
    for (int k = 0; k < 16; k += 2) {
        t[k] = _mm512_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm512_unpackhi_ps(r[k], r[k + 1]);
    }
    // u[4g + m], quarter c: rows 4g to 4g + 3 of column 4c + m.
#pragma GCC unroll 16
    for (int k = 0; k < 16; k += 4) {
        u[k] = _mm512_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm512_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm512_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm512_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
        const __m512 x0 = _mm512_shuffle_f32x4(u[m], u[m + 4], 0x88);
        const __m512 x1 = _mm512_shuffle_f32x4(u[m], u[m + 4], 0xDD);
        const __m512 y0 = _mm512_shuffle_f32x4(u[m + 8], u[m + 12], 0x88);
        const __m512 y1 = _mm512_shuffle_f32x4(u[m + 8], u[m + 12], 0xDD);
        r[m] = _mm512_shuffle_f32x4(x0, y0, 0x88);
        r[m + 4] = _mm512_shuffle_f32x4(x1, y1, 0x88);
        r[m + 8] = _mm512_shuffle_f32x4(x0, y0, 0xDD);
        r[m + 12] = _mm512_shuffle_f32x4(x1, y1, 0xDD);
    }
}

// The mean of the window from the prefix sums a to b (S: sixteen to an
// index), count samples long.
[[gnu::always_inline]] DLV_LANES16 inline __m512 Mean16(const double* S, int a, int b, __m512 count) {
    const double *p = S + 16 * size_t(b), *q = S + 16 * size_t(a);
    const __m256 d0 = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_load_pd(p), _mm512_load_pd(q)));
    const __m256 d1 = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_load_pd(p + 8), _mm512_load_pd(q + 8)));
    const __m512 d = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(d0)), _mm256_castps_pd(d1), 1));
    return _mm512_div_ps(d, count);
}

[[gnu::always_inline]] DLV_LANES16 inline __m512 EdgeMean16(const double* S, int j, int n, int back, int ahead) {
    const int lo = std::max(0, j - back), hi = std::min(n, j + ahead);
    return Mean16(S, lo, hi, _mm512_set1_ps(float(hi - lo)));
}

// The prefix chains over the quarters, run one quarter after the other with
// the quarter's base added as each sum is stored: the same additions as the
// one-row code's four chains and their join, in one pass.
struct Chains16 {
    double* P;
    int seg, next;
    __m512d lo = _mm512_setzero_pd(), hi = _mm512_setzero_pd();
    __m512d base0 = _mm512_setzero_pd(), base1 = _mm512_setzero_pd();

    [[gnu::always_inline]] DLV_LANES16 void Step(int i, __m512 v) {
        if (i == next) {
            // The one-row code adds no base to the first quarter; adding
            // its zero base changes no sum (none of them is -0).
            base0 = _mm512_add_pd(base0, lo);
            base1 = _mm512_add_pd(base1, hi);
            lo = hi = _mm512_setzero_pd();
            next += seg;
        }
        lo = _mm512_add_pd(lo, _mm512_cvtps_pd(_mm512_castps512_ps256(v)));
        hi = _mm512_add_pd(hi, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1))));
        double* const p = P + 16 * size_t(i);
        _mm512_store_pd(p, _mm512_add_pd(lo, base0));
        _mm512_store_pd(p + 8, _mm512_add_pd(hi, base1));
    }
};

// DewowLanes for sixteen rows: the same operations lane by lane. The prefix
// sums are taken from the transposed samples while they are in registers,
// and each sample less its mean in the row's own order, so the only lanewise
// buffer is the sums.
// The next block's rows, bytes long from next (its input) and nextOut, are
// fetched a slice per tile while this one is read: all at once they would
// fill the processor's queue of misses and hold up the loads of this block.
// With gain, lo and hi are widened by the results as the display range
// scan does (gain times each sample, NaN as zero), while they are in
// registers.
DLV_LANES16 void DewowLanes16(const float* const* in, float* const* out, int n, int window, const float* next,
                              float* nextOut, size_t bytes, const float* gain, float& lo, float& hi) {
    thread_local std::vector<double> work;
    const int seg = (n + 3) / 4;
    work.resize(size_t(n + 1) * 16 + 8);
    double* const S = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 63) & ~uintptr_t(63));
    std::fill(S, S + 16, 0.0);
    Chains16 chains{S + 16, seg, seg};
    const int whole = n & ~15;
    const size_t slice = whole ? (bytes / size_t(whole / 16) + 63) & ~size_t(63) : 0;
    for (int j = 0; j < whole; j += 16) {
        if (next)
            FetchSlice(next, nextOut, bytes, slice, size_t(j / 16));
        __m512 r[16];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k)
            r[k] = _mm512_loadu_ps(in[k] + j);
        Transpose16(r);
#pragma GCC unroll 16
        for (int m = 0; m < 16; ++m)
            chains.Step(j + m, r[m]);
    }
    // The sums past n are never read: the padding's zeros change nothing.
    for (int j = whole; j < n; ++j) {
        alignas(64) float v[16];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k)
            v[k] = in[k][j];
        chains.Step(j, _mm512_load_ps(v));
    }

    const int back = (window - 1) / 2, ahead = window / 2;
    const __m512 count = _mm512_set1_ps(float(window - 1));
    __m512 vlo = _mm512_set1_ps(lo), vhi = _mm512_set1_ps(hi);
    for (int j = 0; j < whole; j += 16) {
        __m512 r[16];
        if (j >= back && j + 16 + ahead <= n + 1) {
#pragma GCC unroll 16
            for (int m = 0; m < 16; ++m)
                r[m] = Mean16(S, j + m - back, j + m + ahead, count);
        } else {
#pragma GCC unroll 16
            for (int m = 0; m < 16; ++m)
                r[m] = EdgeMean16(S, j + m, n, back, ahead);
        }
        Transpose16(r);
        const __m512 g = gain ? _mm512_loadu_ps(gain + j) : _mm512_setzero_ps();
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            const __m512 x = _mm512_sub_ps(_mm512_loadu_ps(in[k] + j), r[k]);
            _mm512_storeu_ps(out[k] + j, x);
            if (gain) {
                // min(v, a) keeps a where v is NaN, as std::min(a, v) does.
                const __m512 v = _mm512_mul_ps(g, _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), x));
                vlo = _mm512_min_ps(v, vlo);
                vhi = _mm512_max_ps(v, vhi);
            }
        }
    }
    for (int j = whole; j < n; ++j) {
        alignas(64) float v[16];
        _mm512_store_ps(v, EdgeMean16(S, j, n, back, ahead));
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            const float x = in[k][j] - v[k];
            out[k][j] = x;
            if (gain) {
                const float w = gain[j] * (x != x ? 0.0f : x);
                lo = std::min(lo, w);
                hi = std::max(hi, w);
            }
        }
    }
    if (gain) {
        lo = std::min(lo, _mm512_reduce_min_ps(vlo));
        hi = std::max(hi, _mm512_reduce_max_ps(vhi));
    }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int WidestLanes() {
    if (__builtin_cpu_supports("avx512f"))
        return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 1;
}
#else
void DewowLanes(const float*, float*, size_t, int, int, const float*, float*, size_t, const float*, float&, float&) {}
void DewowLanes16(const float* const*, float* const*, int, int, const float*, float*, size_t, const float*, float&,
                  float&) {}
int WidestLanes() { return 1; }
#endif

std::atomic<int> laneLimit{16};

} // namespace

namespace filters {

int LimitDewowLanes(int widest) { return laneLimit.exchange(widest); }

int DewowLanesWidth() {
    static const int widest = WidestLanes();
    return std::min(widest, laneLimit.load());
}

} // namespace filters

int CF4Profile::Dewow(int trace, int window) {
    if (window < 2)
        return -2;
    // Called once per trace in parallel loops: the work row stays with the
    // thread. In memory the trace is filtered where it lies.
    thread_local std::vector<float> x;
    if (trace < 0 || trace >= m_header.nTraces)
        return -1;
    const bool inPlace = !m_bInFile && m_pSamples;
    if (!inPlace && !ReadWholeTrace(*this, trace, x))
        return -1;
    float* const row = inPlace ? m_pSamples + size_t(trace) * size_t(m_nStride) : x.data();
    DewowRow(row, std::min(m_header.nSamples, m_nStride), window);
    if (!inPlace)
        WriteTrace(x.data(), trace);
    TouchModifiedShared(*this);
    return 1;
}

bool CF4Profile::DewowAll(int window, const float* from) {
    const int traces = m_header.nTraces;
    if (m_bInFile || !m_pSamples) {
        // The file's one-trace cache: one trace after another.
        for (int t = 0; t < traces; ++t)
            Dewow(t, window);
        return UpdateRange();
    }
    // The range is taken from each row while it is still in the cache: no
    // second pass over the block. A fixed range needs none at all.
    const bool scan = !FixedRange();
    const size_t stride = size_t(m_nStride);
    const int n = std::min(m_header.nSamples, m_nStride), shown = m_header.nSamples;
    const int team = traces > 100 ? TeamThreads() : 1;
    const int width = filters::DewowLanesWidth(), lanes = std::max(width, kLanes);
    const int blocks = (traces + lanes - 1) / lanes;
    float lo = kRangeLow, hi = kRangeHigh;
    CTeamErrors errors;
#pragma omp parallel num_threads(team) if (team > 1) reduction(min : lo) reduction(max : hi)
    {
        CTeamAffinity affinity;
        // Pieces taken as threads come free: on a busy machine a thread that
        // gets less of its processor does not hold up the others.
#pragma omp for schedule(dynamic, 512 / lanes)
        for (int b = 0; b < blocks; ++b)
            errors.Run([&] {
                const int t0 = b * lanes, count = std::min(lanes, traces - t0);
                const float* in[kLanes16];
                float* out[kLanes16];
                for (int k = 0; k < count; ++k) {
                    out[k] = m_pSamples + size_t(t0 + k) * stride;
                    in[k] = from ? from + size_t(t0 + k) * stride : out[k];
                }
                // The lanes read their rows side by side, which the
                // processor does not foresee: the kernel fetches the next
                // block while it works on this one. With a gain curve it
                // also takes the range of its rows.
                const bool ahead = t0 + 2 * lanes <= traces;
                const size_t next = size_t(t0 + lanes) * stride, bytes = size_t(lanes) * stride * sizeof(float);
                const float* nextIn = ahead ? (from ? from : m_pSamples) + next : nullptr;
                float* const nextOut = ahead ? m_pSamples + next : nullptr;
                const float* gain = scan && shown == n ? m_gain : nullptr;
                // Sixteen rows, then eights, then one by one.
                int k = 0;
                if (window >= 2 && width >= kLanes16 && count == kLanes16) {
                    DewowLanes16(in, out, n, window, nextIn, nextOut, bytes, gain, lo, hi);
                    k = kLanes16;
                }
                for (; window >= 2 && width >= kLanes && k + kLanes <= count; k += kLanes)
                    DewowLanes(in[k], out[k], stride, n, window, lanes == kLanes ? nextIn : nullptr, nextOut, bytes,
                               gain, lo, hi);
                // The rows whose range the kernels took.
                const int seen = gain ? k : 0;
                if (from && stride > size_t(n))
                    for (int r = 0; r < k; ++r)
                        std::memcpy(out[r] + n, in[r] + n, (stride - size_t(n)) * sizeof(float));
                for (; k < count; ++k) {
                    if (from)
                        std::memcpy(out[k], in[k], stride * sizeof(float));
                    if (window >= 2)
                        DewowRow(out[k], n, window);
                }
                if (scan)
                    for (int r = seen; r < count; ++r)
                        WidenDisplayRange(out[r], shown, lo, hi);
            });
    }
    errors.Rethrow();
    if (window >= 2)
        TouchModified();
    return scan ? UpdateRangeSeen(lo, hi) : UpdateRange();
}

// The loops vectorise twice as wide where the processor has AVX2.
DLV_WIDE void CF4Profile::DewowRow(float* row, int n, int window) {
    thread_local std::vector<double> prefix;
    // Prefix sums as four independent chains over quarters of the trace,
    // joined afterwards: the additions overlap instead of waiting in line.
    // The samples past n count as zeros.
    const int seg = (n + 3) / 4;
    prefix.resize(size_t(4 * seg) + 1);
    double* P = prefix.data() + 1;
    float* X = row;
    // The stride holds the up to three samples past n; they go back unchanged.
    float tail[3] = {0, 0, 0};
    const int pad = 4 * seg - n;
    std::copy(X + n, X + n + pad, tail);
    std::fill(X + n, X + n + pad, 0.0f);
    prefix[0] = 0.0;
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    const float *X1 = X + seg, *X2 = X + 2 * seg, *X3 = X + 3 * seg;
    double *P1 = P + seg, *P2 = P + 2 * seg, *P3 = P + 3 * seg;
    for (int i = 0; i < seg; ++i) {
        P[i] = a0 += double(X[i]);
        P1[i] = a1 += double(X1[i]);
        P2[i] = a2 += double(X2[i]);
        P3[i] = a3 += double(X3[i]);
    }
    std::copy(tail, tail + pad, X + n);
    const double acc[4] = {a0, a1, a2, a3};
    double base = 0.0;
    for (int q = 1; q < 4; ++q) {
        base += acc[q - 1];
        double* row = P + q * seg;
#pragma omp simd
        for (int i = 0; i < seg; ++i)
            row[i] += base;
    }
    // The window holds w - 1 samples, the current one at its (w - 1) / 2-th place.
    const int back = (window - 1) / 2, ahead = window / 2;
    auto edge = [&](int j) {
        const int lo = std::max(0, j - back), hi = std::min(n, j + ahead);
        return X[j] - float(prefix[size_t(hi)] - prefix[size_t(lo)]) / float(hi - lo);
    };
    const int mid0 = std::min(back, n), mid1 = std::max(mid0, n - ahead + 1);
    float* out = row; // each output needs only its own input sample
    for (int j = 0; j < mid0; ++j)
        out[j] = edge(j);
    const float count = float(window - 1);
    const double* hiP = prefix.data() + ahead;
    const double* loP = prefix.data() - back;
    const int midEnd = std::min(mid1, n);
#pragma omp simd
    for (int j = mid0; j < midEnd; ++j)
        out[j] = out[j] - float(hiP[j] - loP[j]) / count;
    for (int j = midEnd; j < n; ++j)
        out[j] = edge(j);
}

bool CF4Profile::MedianFilterTrace(int window, int trace) {
    std::vector<float> x;
    if (!ReadWholeTrace(*this, trace, x))
        return true;
    const int n = std::min(m_header.nSamples, m_nStride);
    int h = (window - 1) / 2;
    if (h > 0) {
        // Beyond n values every window is mostly zeros and its median 0, as it
        // is for a half width of n: the clamp changes no result.
        h = std::min(h, std::max(n, 1));
        std::vector<float> v(static_cast<size_t>(2 * h + 1));
        for (int j = 0; j < m_nStride; ++j) {
            for (int k = -h; k <= h; ++k) {
                const int i = j + k;
                v[size_t(k + h)] = (i >= 0 && i < n) ? x[size_t(i)] : 0.0f;
            }
            x[size_t(j)] = MedianOfWindow(v.data(), h);
        }
        WriteTrace(x.data(), trace);
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::RemoveTrend(int trace, int degree) {
    std::vector<float> x;
    const int n = std::min(m_header.nSamples, m_nStride);
    // A polynomial of degree n or more is not determined by n samples.
    const int d = std::min({degree, 6, n - 1});
    if (d < 0 || !ReadWholeTrace(*this, trace, x)) {
        TouchModifiedShared(*this);
        return true;
    }
    const int m = d + 1;
    double S[13] = {}, B[7] = {};
    for (int j = 0; j < n; ++j) {
        const double t = j + 1, v = x[size_t(j)];
        double p = 1.0;
        for (int k = 0; k <= 2 * d; ++k) {
            S[k] += p;
            if (k <= d)
                B[k] += v * p;
            p *= t;
        }
    }
    double A[7][7];
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k)
            A[i][k] = S[i + k];
    bool ok = true;
    for (int r = 0; r < m && ok; ++r) {
        ok = A[r][r] != 0.0;
        for (int i = r + 1; i < m && ok; ++i) {
            const double f = A[i][r] / A[r][r];
            for (int k = r; k < m; ++k)
                A[i][k] -= f * A[r][k];
            B[i] -= f * B[r];
        }
    }
    double c[7] = {};
    for (int r = m - 1; r >= 0 && ok; --r) {
        double s = B[r];
        for (int k = r + 1; k < m; ++k)
            s -= A[r][k] * c[k];
        c[r] = s / A[r][r];
        ok = std::isfinite(c[r]);
    }
    // A singular system would write NaNs: the trace is kept instead.
    if (ok) {
        for (int j = 0; j < n; ++j) {
            const double t = j + 1;
            double y = c[d];
            for (int k = d - 1; k >= 0; --k)
                y = y * t + c[k];
            x[size_t(j)] = float(x[size_t(j)] - y);
        }
        WriteTrace(x.data(), trace);
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::EnvelopeTrace(int trace) {
    std::vector<float> x;
    if (!ReadWholeTrace(*this, trace, x))
        return true;
    const int S = m_nStride, n = std::min(m_header.nSamples, S);
    std::vector<std::complex<double>> a(static_cast<size_t>(S));
    for (int j = 0; j < n; ++j)
        a[size_t(j)] = 2.0 * double(x[size_t(j)]);
    FFTComplex(S, false, a.data());
    // The negative frequencies and the middle bin go; bin 0 stays doubled.
    std::fill(a.begin() + S / 2, a.end(), std::complex<double>());
    FFTComplex(S, true, a.data());
    for (int j = 0; j < n; ++j)
        x[size_t(j)] = float((std::abs(a[size_t(j)]) + 0.5) / S);
    WriteTrace(x.data(), trace);
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::SpectrumEnergy(int trace) {
    if (trace < 0 || trace >= m_header.nTraces)
        return false;
    const int N = std::min(m_header.nSamples, m_nStride), P = 2 * m_nStride;
    std::vector<std::complex<double>> a;
    std::vector<float> x;
    std::vector<double> mag, phase;
    try {
        a.resize(size_t(P));
        mag.resize(size_t(N / 2));
        phase.resize(size_t(N / 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        // Display values go through the shared gain curve and cache.
        static std::mutex displayMutex;
        std::lock_guard<std::mutex> lock(displayMutex);
        const bool refresh = (m_header.dwFlags & F4F_AUTOGAIN) && m_nCachedTrace != trace;
        if (m_bInFile) {
            if (!LoadCache(trace))
                return false;
            if (refresh) {
                m_bAutoGainRefresh = true;
                SetGain(0, 0.0f);
            }
        }
        for (int j = 0; j < N; ++j)
            a[size_t(j)] = GetDisplayValue(trace, j);
    }
    if (!ReadWholeTrace(*this, trace, x))
        return false;
    FFTComplex(P, false, a.data());
    double largest = 0.0;
    for (int j = 0; j < N / 2; ++j) {
        const double re = a[size_t(j)].real(), im = a[size_t(j)].imag();
        mag[size_t(j)] = std::abs(a[size_t(j)]);
        largest = std::max(largest, mag[size_t(j)]);
        // atan2 of (0, -0) would give pi; both parts 0 give 0.
        phase[size_t(j)] = (re == 0.0 && im == 0.0) ? 0.0 : std::atan2(im, re);
    }
    double s = 1.0 / m_nStride;
    if (m_bNormalize && largest > 0.0)
        s = 32766.0 / largest;
    for (int j = 0; j < N / 2; ++j)
        x[size_t(j)] = float(mag[size_t(j)] * s);
    for (int j = N / 2; j < N; ++j) {
        const int k = j - N / 2;
        x[size_t(j)] = k < N / 2 ? float(phase[size_t(k)] * 10000.0) : 0.0f;
    }
    WriteTrace(x.data(), trace);
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::CorrectInversion(int trace) {
    std::vector<float> x;
    if (!ReadWholeTrace(*this, trace, x))
        return false;
    const int n = std::min(m_header.nSamples, m_nStride);
    const float T = m_header.fThreshold;
    auto at = [&](int i) { return (i >= 0 && i < n) ? x[size_t(i)] : 0.0f; };
    bool inverted = true;
    float b = 0.0f;
    int i = 0;
    for (; i < n && x[size_t(i)] < T; ++i)
        if (x[size_t(i)] < -T / 2) {
            inverted = false;
            b = std::min(b, x[size_t(i)]);
        }
    if (i < n) {
        while (i < n && !(at(i + 1) < x[size_t(i)]))
            ++i;
        // The sample before the crest, or the last one when the climb ran off the end.
        const float v = i >= n ? x[size_t(n - 1)] : at(i - 1);
        if (v < -b)
            inverted = true;
    }
    if (inverted) {
        for (int j = 0; j < n; ++j)
            x[size_t(j)] = -x[size_t(j)];
        WriteTrace(x.data(), trace);
    }
    return inverted;
}

bool CF4Profile::CorrectPhase() {
    const int n = std::min(m_header.nSamples, m_nStride);
    std::vector<float> x;
    for (int t = 0; t < m_header.nTraces; ++t) {
        if (!ReadWholeTrace(*this, t, x))
            continue;
        for (int j = 0; j < n; ++j) {
            if (x[size_t(j)] > 2000.0f)
                break;
            if (x[size_t(j)] < -2000.0f) {
                for (int k = 0; k < n; ++k)
                    x[size_t(k)] = -x[size_t(k)];
                WriteTrace(x.data(), t);
                break;
            }
        }
    }
    return true;
}

} // namespace dlv
