#pragma once
// A road-like profile made in the test: two reflecting boundaries (a Ricker
// wavelet each) whose depths drift slowly, a short drop-out where only noise
// is recorded, and Gaussian noise everywhere.
#include <cmath>
#include <random>
#include <vector>

namespace stratafind_test {

struct RoadProfile {
    int samples = 0;
    std::vector<std::vector<float>> traces;
    std::vector<double> depth1, depth2; // true depths in samples
    int dropStart = 0, dropLength = 0;
    bool inDropOut(int t) const { return t >= dropStart && t < dropStart + dropLength; }
};

inline RoadProfile MakeRoadProfile(int traces, int samples = 512, int dropStart = 600, int dropLength = 8,
                                   double noise = 60, unsigned seed = 27)
{
    constexpr double kPi = 3.14159265358979323846;
    RoadProfile p;
    p.samples = samples;
    p.dropStart = dropStart;
    p.dropLength = dropLength;
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, noise);
    auto ricker = [](double tau) {
        const double a = 0.35 * tau; // main lobe about four samples wide
        return (1 - 2 * a * a) * std::exp(-a * a);
    };
    for (int t = 0; t < traces; ++t) {
        const double d1 = 85 + 6 * std::sin(2 * kPi * t / 700);
        const double d2 = 230 + 10 * std::sin(2 * kPi * t / 450 + 1);
        p.depth1.push_back(d1);
        p.depth2.push_back(d2);
        std::vector<float> tr(samples);
        const bool signal = !p.inDropOut(t);
        for (int i = 0; i < samples; ++i) {
            double v = gauss(rng);
            if (signal)
                v += 3000 * ricker(i - d1) + 1500 * ricker(i - d2);
            tr[i] = static_cast<float>(v);
        }
        p.traces.push_back(std::move(tr));
    }
    return p;
}

inline std::vector<short> ToShorts(const std::vector<float>& trace)
{
    std::vector<short> out(trace.size());
    for (size_t i = 0; i < trace.size(); ++i)
        out[i] = static_cast<short>(std::lround(trace[i]));
    return out;
}

} // namespace stratafind_test
