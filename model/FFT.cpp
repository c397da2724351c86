#include "FFT.h"

#include "FileUtil.h"

#include "Paths.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace dlv {

CFFT g_fft;

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

constexpr int kMaxLog2 = 20;
constexpr int kMeasureUpTo = 8192;
constexpr uintptr_t kAlignSpan = 64; // FFTW's widest SIMD alignment and more
// The planner's time for measuring one size; past it the best plan found so
// far is taken. A whole measurement of 4096 points takes about 0.4 s on a
// slower processor: cut at a quarter of a second it often ends no better
// than the estimated plan, which runs 1.5 times as long. Paid once: the
// plan is kept as wisdom.
constexpr double kMeasureSeconds = 1.0;
constexpr int kRaceRounds = 15;
// A measured plan within this factor of the estimated one is as good: the
// two are often the same plan, and their times differ by noise alone.
constexpr double kMeasuredMargin = 1.1;

// The two precisions' calls of FFTW under one name.
struct Single {
    using Real = float;
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static constexpr const char* kWisdom = "fftwf.wisdom";
    static Plan Make(int n, Complex* b, int sign, unsigned flags) { return fftwf_plan_dft_1d(n, b, b, sign, flags); }
    static void Run(Plan p, Complex* b) { fftwf_execute_dft(p, b, b); }
    static void Destroy(Plan p) { fftwf_destroy_plan(p); }
    static void TimeLimit(double s) { fftwf_set_timelimit(s); }
    static bool Import(const char* text) { return fftwf_import_wisdom_from_string(text) != 0; }
    static char* Export() { return fftwf_export_wisdom_to_string(); }
};
struct Double {
    using Real = double;
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static constexpr const char* kWisdom = "fftw.wisdom";
    static Plan Make(int n, Complex* b, int sign, unsigned flags) { return fftw_plan_dft_1d(n, b, b, sign, flags); }
    static void Run(Plan p, Complex* b) { fftw_execute_dft(p, b, b); }
    static void Destroy(Plan p) { fftw_destroy_plan(p); }
    static void TimeLimit(double s) { fftw_set_timelimit(s); }
    static bool Import(const char* text) { return fftw_import_wisdom_from_string(text) != 0; }
    static char* Export() { return fftw_export_wisdom_to_string(); }
};

std::string WisdomPath(const char* name) {
    const std::string dir = UserDataDir();
    return dir.empty() ? std::string() : JoinPath(dir, name);
}

// The fastest of a few runs: what the plan costs when nothing else runs.
template <class F> double BestSeconds(typename F::Plan p, typename F::Complex* buf, int n) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int r = 0; r < kRaceRounds; ++r) {
        for (int i = 0; i < n; ++i)
            buf[i][0] = buf[i][1] = typename F::Real(0);
        const auto t0 = Clock::now();
        F::Run(p, buf);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// In-place plans by log2 of the size, direction and the data's offset from
// a 64-byte boundary.
//
// A plan comes from the wisdom of an earlier run when it has one; otherwise
// an estimated plan is made at once and a measured one beside it, and the
// measured one is kept (and its wisdom written) only when it runs about as
// fast as the estimated one or faster: a measurement disturbed by a busy
// machine can pick a slow plan, and that plan must neither serve nor be
// remembered.
template <class F> class Plans {
public:
    static Plans& Instance() {
        static Plans plans;
        return plans;
    }
    typename F::Plan Get(int log2n, bool inverse, const void* data) {
        // By the offset in steps of the real type: callers' complex arrays
        // need only be aligned for that.
        const int slot = int((reinterpret_cast<uintptr_t>(data) % kAlignSpan) / sizeof(typename F::Real));
        std::atomic<typename F::Plan>& entry = m_plans[log2n][inverse ? 1 : 0][slot];
        if (typename F::Plan p = entry.load(std::memory_order_acquire))
            return p;
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        if (typename F::Plan p = entry.load(std::memory_order_relaxed))
            return p;
        LoadWisdom();
        // Planned on scratch arrays with the same offset: measuring writes them.
        const int n = 1 << log2n;
        const size_t bytes = size_t(n) * sizeof(typename F::Complex);
        // aligned_alloc wants a whole number of alignment units.
        const size_t total = (bytes + 2 * kAlignSpan - 1) / kAlignSpan * kAlignSpan;
        void* raw = std::aligned_alloc(kAlignSpan, total);
        if (!raw)
            throw std::bad_alloc();
        auto* buf = reinterpret_cast<typename F::Complex*>(static_cast<char*>(raw) + size_t(slot) * sizeof(typename F::Real));
        const int sign = inverse ? FFTW_BACKWARD : FFTW_FORWARD;
        typename F::Plan p = F::Make(n, buf, sign, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (!p) {
            p = F::Make(n, buf, sign, FFTW_ESTIMATE);
            // Measuring pays for itself on trace lengths; longer sizes are rare.
            if (p && n <= kMeasureUpTo) {
                F::TimeLimit(kMeasureSeconds);
                typename F::Plan measured = F::Make(n, buf, sign, FFTW_MEASURE);
                F::TimeLimit(FFTW_NO_TIMELIMIT);
                if (measured && BestSeconds<F>(measured, buf, n) <= kMeasuredMargin * BestSeconds<F>(p, buf, n)) {
                    F::Destroy(p);
                    p = measured;
                    SaveWisdom();
                } else if (measured) {
                    F::Destroy(measured);
                }
            }
        }
        std::free(raw);
        if (!p)
            throw std::bad_alloc();
        entry.store(p, std::memory_order_release);
        return p;
    }

private:
    Plans() = default;
    ~Plans() = default; // the plans live until the process ends

    void LoadWisdom() {
        if (m_bWisdomRead)
            return;
        m_bWisdomRead = true;
        const std::string path = WisdomPath(F::kWisdom);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty())
            F::Import(text.c_str()); // wisdom that does not parse is ignored
    }
    // Written whole under another name and renamed, so that a second
    // process never reads half of it.
    void SaveWisdom() {
        const std::string path = WisdomPath(F::kWisdom);
        if (path.empty())
            return;
        char* text = F::Export();
        if (!text)
            return;
        WriteFileAtomically(path, text);
        std::free(text);
    }

    bool m_bWisdomRead = false;
    std::atomic<typename F::Plan> m_plans[kMaxLog2 + 1][2][kAlignSpan / sizeof(typename F::Real)] = {};
};

int Log2(int n) {
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

// TraceShift's work space, one per thread; it only grows.
std::vector<std::complex<float>>& ShiftWork(size_t n) {
    thread_local std::vector<std::complex<float>> work;
    if (work.size() < n)
        work.resize(n);
    return work;
}

int ShiftSize(int n) { return 1 << int(std::ceil(std::log(float(n)) / std::log(2.0f))); }

// The error of the sub-sample search may stay flat (a silent comparison
// window); it then gives up after this many steps and keeps the whole-sample
// shift.
constexpr int kMaxSearchSteps = 2000;
} // namespace

CFFT::CFFT() {
    for (auto& w : m_twiddle)
        w = {0.0f, 0.0f};
    for (int k = 0; k < 16; ++k) {
        const float a = float(M_PI / double(1 << k));
        m_twiddle[k] = {std::cos(a), std::sin(a)};
    }
}

bool CFFT::Transform(int n, bool inverse, std::complex<float>* data) const {
    if (n < 2 || n > 65536 || (n & (n - 1)) != 0)
        return false;
    fftwf_plan p = Plans<Single>::Instance().Get(Log2(n), inverse, data);
    auto* d = reinterpret_cast<fftwf_complex*>(data);
    fftwf_execute_dft(p, d, d);
    return true;
}

void CFFT::PhaseShift(std::complex<float>* spectrum, float shift, int n) const {
    if (n < 1)
        return;
    // In place: bin i < n / 2 gives bins i and n - i, and no bin above the
    // middle is read.
    const int half = n / 2;
    for (int i = 0; i <= half; ++i) {
        const float theta = float(double(i) * 2.0 * M_PI * double(shift) / double(n));
        const float c = std::cos(theta), s = std::sin(theta);
        if (i < half) {
            spectrum[i] *= std::complex<float>(c, -s);
            if (i > 0)
                spectrum[n - i] = std::conj(spectrum[i]);
        } else {
            // The middle (Nyquist) bin is turned the other way.
            spectrum[i] *= std::complex<float>(c, s);
        }
    }
}

int16_t CFFT::FindPeak(const float* data, int n, int pos, bool negate) {
    if (n <= 0)
        return -1;
    int from = 0, to = n;
    if (pos >= 0) {
        from = std::max(0, pos - 30);
        to = std::min(n, pos + 30);
    }
    float best = data[0]; // as stored, also with negate
    int index = 0;
    for (int i = from; i < to; ++i) {
        const float v = negate ? -data[i] : data[i];
        if (v > best) {
            best = v;
            index = i;
        }
    }
    return int16_t(index);
}

void CFFT::RotateLeft(float* data, int n, int times) {
    if (n < 1)
        return;
    for (int t = 0; t < times; ++t) {
        const float first = data[0];
        std::copy(data + 1, data + n, data);
        data[n - 1] = first;
    }
}

void CFFT::RotateRight(float* data, int n, int times) {
    if (n < 1)
        return;
    for (int t = 0; t < times; ++t) {
        const float last = data[n - 1];
        std::copy_backward(data, data + n - 1, data + n);
        data[0] = last;
    }
}

double CFFT::TraceShift(const float* ref, float* data, int n, int peak, float step) const {
    if (n < 64)
        return -1.0;
    const int N = ShiftSize(n);
    if (N > 65536)
        return -1.0;
    std::vector<std::complex<float>>& work = ShiftWork(size_t(N));
    std::fill(work.begin(), work.begin() + N, std::complex<float>());

    const bool negate = peak > 0 && peak < n && ref[peak] < 0;
    const int pRef = FindPeak(ref, n, peak, negate);
    const int pData = FindPeak(data, n, peak, negate);
    const int diff = pRef - pData;
    if (std::abs(diff) > 100)
        return -1.0;
    if (diff > 0)
        RotateRight(data, n, diff);
    else if (diff < 0)
        RotateLeft(data, n, -diff);

    int w0 = pRef - 32;
    if (pRef < 32)
        w0 = 0;
    else if (pRef > n - 32)
        w0 = n - 64;
    const int s0 = std::max(0, pRef - 18);
    const int s1 = s0 + std::min(36, n - s0);
    double E = 0;
    for (int i = s0; i < s1; ++i)
        E += std::fabs(double(ref[i]) - double(data[i]));

    float dir = -step;
    int k = 1, M = 64;
    bool final = false;
    for (int steps = 0;; ++steps) {
        if (steps >= kMaxSearchSteps) {
            k = 0;
            break;
        }
        if (final && k == 0)
            break; // only the whole-sample shift stays
        const int from = final ? 0 : w0;
        for (int i = 0; i < M; ++i) {
            const int src = from + i;
            work[size_t(i)] = {src < n ? data[src] : 0.0f, 0.0f};
        }
        Transform(M, false, work.data());
        PhaseShift(work.data(), float(k) * dir, M);
        Transform(M, true, work.data());
        if (final)
            break;
        double e = 0;
        for (int i = s0; i < s1; ++i)
            e += std::fabs(double(ref[i]) - double(work[size_t(i - w0)].real()) / M);
        if (e <= E) {
            ++k;
            E = e;
        } else if (dir > 0) {
            final = true;
            if (k == 1)
                k = 0;
            else {
                --k;
                M = N;
            }
        } else if (k == 1) {
            dir = step;
        } else {
            final = true;
            --k;
            M = N;
        }
    }
    if (k > 0)
        for (int i = 0; i < n; ++i)
            data[i] = work[size_t(i)].real() / float(M);
    return double(diff) + double(k) * double(dir);
}

void CFFT::Reserve(int n) {
    if (n < 64)
        return;
    const int N = ShiftSize(n);
    if (N > 65536)
        return;
    std::vector<std::complex<float>>& work = ShiftWork(size_t(N));
    for (int M : {64, N})
        for (bool inverse : {false, true})
            Plans<Single>::Instance().Get(Log2(M), inverse, work.data());
}

bool TransformDouble(int n, bool inverse, std::complex<double>* data) {
    if (n < 1 || n > (1 << kMaxLog2) || (n & (n - 1)) != 0)
        return false;
    if (n == 1)
        return true;
    fftw_plan p = Plans<Double>::Instance().Get(Log2(n), inverse, data);
    auto* d = reinterpret_cast<fftw_complex*>(data);
    fftw_execute_dft(p, d, d);
    return true;
}

} // namespace dlv
