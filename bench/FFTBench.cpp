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
template <class T, class Ours, class Theirs>
void Race(benchmark::State& state, int n, Ours ours, Theirs theirs, std::complex<T>* theirBuf) {
    const auto in = Input<T>(n);
    auto buf = in;
    double own = 0, yard = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            std::copy(in.begin(), in.end(), buf.begin());
            ours(buf.data());
            benchmark::DoNotOptimize(buf.data());
        }
        auto t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            std::copy(in.begin(), in.end(), theirBuf);
            theirs();
            benchmark::DoNotOptimize(theirBuf);
        }
        auto t2 = Clock::now();
        own += std::chrono::duration<double>(t1 - t0).count();
        yard += std::chrono::duration<double>(t2 - t1).count();
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
    state.counters["of_fftw"] = own / yard;
}

void SingleFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n)));
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    Race<float>(
        state, n, [n](std::complex<float>* d) { g_fft.Transform(n, false, d); }, [&] { fftwf_execute(plan); },
        reinterpret_cast<std::complex<float>*>(buf));
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
}

void ProfileFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    CF4Profile p(false);
    auto* buf = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
    fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    Race<double>(
        state, n, [&p, n](std::complex<double>* d) { p.FFTComplex(n, false, d); }, [&] { fftw_execute(plan); },
        reinterpret_cast<std::complex<double>*>(buf));
    fftw_destroy_plan(plan);
    fftw_free(buf);
}

} // namespace

BENCHMARK(SingleFFT)->Arg(512)->Arg(4096);
BENCHMARK(ProfileFFT)->Arg(512)->Arg(4096);
