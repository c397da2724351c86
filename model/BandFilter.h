#pragma once
// The fragment spectrum and the band filters of the spectrum window: the
// mean amplitude spectrum of a fragment, the Hamming-windowed sinc FIR
// band-pass and band-stop, the Butterworth IIR pair and the inverse or
// matched filter built from a pulse. Plain C++ over CF4Profile.
#include <complex>
#include <functional>
#include <vector>

namespace dlv {
class CF4Profile;
class CGPRProf;
}

namespace dlv::band {

// The mean amplitude spectrum of traces t0..t1 and samples s0..s1 (corners
// in any order; clamped to the profile).
struct Spectrum {
    std::vector<double> amp; // N bins
    double rms = 0;          // standard deviation about each sample row's mean
    double freqStep = 0;     // GHz per bin (vertical) or 1/m (horizontal)
    bool horizontal = false;
    int firstTrace = 0, lastTrace = 0, firstSample = 0, lastSample = 0;
};
// False for data other than time samples, or when both spans are at most 3.
// A sample span below 4 makes the spectrum horizontal (along sample rows).
bool FragmentSpectrum(CF4Profile& p, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out);
// The same over the older profile's 16-bit traces (gain x sample).
bool FragmentSpectrum(CGPRProf& p, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out);

// What the spectrum reads of a profile of either kind.
struct SpectrumSource {
    int traces = 0, samples = 0, stride = 0;
    double freqStepVertical = 0;  // GHz per bin for N = stride
    double traceStep = 1;         // mm
    std::function<float(int, int)> display, raw;
};
bool FragmentSpectrum(const SpectrumSource& src, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out);

// Band edges f1, f2 (bin positions of an N-bin spectrum; positions on a
// logarithmic axis when logAxis) as fractions of the sampling rate; equal
// edges give h 1 % above l.
void NormalisedBand(int f1, int f2, int N, bool logAxis, double* l, double* h);
// count taps: band-pass for l < h, band-stop for l > h, Hamming weighted.
std::vector<double> FirTaps(int count, double l, double h);
// Butterworth order for the FIR length chosen (65, 129, 257).
int ButterworthOrder(int taps);

// A Butterworth low-pass or high-pass as second-order sections; the delay
// lines carry over from one Filter call to the next.
class Butterworth {
public:
    // cutoff as a fraction of the sampling rate, 0 < cutoff < 0.5; false otherwise.
    bool Design(int order, double cutoff, bool highPass);
    void Filter(double* x, int n);
    void Reset();

private:
    struct Section {
        double b0, b1, b2, a1, a2;
        double z1 = 0, z2 = 0;
    };
    std::vector<Section> m_sections;
};

// Every trace through the band: FIR (ConvolveTrace, centred) or, with
// butterworth, the IIR pair (high-pass at l then low-pass at h; for a
// band-stop the two outputs added). Horizontal filters the sample rows.
// The display range is updated. False when nothing was filtered.
bool ApplyBand(CF4Profile& p, const std::vector<double>& taps, double l, double h, bool horizontal,
               bool butterworth, int order);

// The inverse (w = 1) or matched (w = 0) filter of the pulse of trace
// `trace`, samples first..last, over the band bins b1..b2 of an N-bin
// spectrum: response and amplitude curve of 2L entries (L the stride).
void InverseFilter(CF4Profile& p, int trace, int first, int last, int b1, int b2, double w,
                   std::vector<std::complex<double>>* response, std::vector<double>* amp);
// The same from a pulse given as samples x[0..S-1], transform length 2L, N bins.
void InverseFilter(const float* x, int S, int L, int N, int first, int last, int b1, int b2, double w,
                   std::vector<std::complex<double>>* response, std::vector<double>* amp);

} // namespace dlv::band
