// The FFT class against a single-precision FFTW plan of its own on the same
// sizes, forward complex transforms, per transform.
#include "FFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

using namespace dlv;

namespace {

std::vector<std::complex<float>> Input(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::complex<float>> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = {u(rng), u(rng)};
    return x;
}

void OwnFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto in = Input(n);
    auto buf = in;
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), buf.begin());
        g_fft.Transform(n, false, buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void FFTWForward(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto in = Input(n);
    auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n)));
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), reinterpret_cast<std::complex<float>*>(buf));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(buf);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(OwnFFT)->Arg(512)->Arg(4096);
BENCHMARK(FFTWForward)->Arg(512)->Arg(4096);
