#pragma once
// Conversions of the asphalt mode from the dialog's times and thicknesses to
// sample indexes of a trace of n samples recorded over a sweep range of R ns.

namespace dlv {

// The sample grid that time steps are taken on: n rounded up to 256.
int AsphaltStride(int n);
// Nanoseconds per sample; 0 when there is no sweep range or no samples.
double NsPerSample(int n, double sweepRangeNs);
// The sample of a two-way time, within 0 .. n - 1.
int TimeToSample(double ns, int n, double sweepRangeNs);
// A layer thickness in cm as samples of two-way time at permittivity eps
// (30 cm/ns in air), within 0 .. n - 1.
int ThicknessToSamples(int cm, int n, double sweepRangeNs, double eps);

} // namespace dlv
