// The FFT class (single precision) and the profile's double FFT against
// FFTW plans of their own on the same sizes, forward complex transforms.
// Both sides run in turns within one benchmark; "of_fftw" is our time per
// transform over FFTW's in the same run (1 is FFTW's speed).
#include "F4Profile.h"
#include "FFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <random>
#include <vector>

using namespace dlv;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 64; // transforms per turn

template <class T> std::vector<std::complex<T>> Input(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<T> u(-1, 1);
    std::vector<std::complex<T>> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = {u(rng), u(rng)};
    return x;
}

// Times ours and theirs in turns of kBatch transforms; both start from the
// same input each time.
// Ours makes its plan first, on the buffer it is timed on, as in the
// program, where no other planner fills FFTW's wisdom before it; FFTW's
// plan is made after it.
template <class T, class Ours, class MakeTheirs>
void Race(benchmark::State& state, int n, Ours ours, MakeTheirs makeTheirs, std::complex<T>* theirBuf) {
    const auto in = Input<T>(n);
    auto buf = in;
    ours(buf.data());
    auto theirs = makeTheirs();
    // Only the transforms are timed: the copy of the input before each one
    // costs what the two buffers' places make it cost (a copy between
    // buffers a multiple of 4 KiB apart runs several times slower on some
    // processors), which is neither side's doing.
    double own = 0, yard = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            std::copy(in.begin(), in.end(), buf.begin());
            const auto t0 = Clock::now();
            ours(buf.data());
            benchmark::DoNotOptimize(buf.data());
            own += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        for (int k = 0; k < kBatch; ++k) {
            std::copy(in.begin(), in.end(), theirBuf);
            const auto t0 = Clock::now();
            theirs();
            benchmark::DoNotOptimize(theirBuf);
            yard += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
    state.counters["of_fftw"] = own / yard;
    // Each side's time per transform.
    const double count = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = own / count * 1e6;
    state.counters["fftw_us"] = yard / count * 1e6;
}

void SingleFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n)));
    fftwf_plan plan = nullptr;
    Race<float>(
        state, n, [n](std::complex<float>* d) { g_fft.Transform(n, false, d); },
        [&] {
            plan = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
            return [&] { fftwf_execute(plan); };
        },
        reinterpret_cast<std::complex<float>*>(buf));
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
}

void ProfileFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    CF4Profile p(false);
    auto* buf = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
    fftw_plan plan = nullptr;
    Race<double>(
        state, n, [&p, n](std::complex<double>* d) { p.FFTComplex(n, false, d); },
        [&] {
            plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
            return [&] { fftw_execute(plan); };
        },
        reinterpret_cast<std::complex<double>*>(buf));
    fftw_destroy_plan(plan);
    fftw_free(buf);
}

} // namespace

BENCHMARK(SingleFFT)->Arg(512)->Arg(4096);
BENCHMARK(ProfileFFT)->Arg(512)->Arg(4096);
