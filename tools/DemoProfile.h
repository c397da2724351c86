#pragma once
// A synthetic profile for demonstrations and tests: a direct wave, a flat
// layer and a few point reflectors (hyperbolas) over light noise.
namespace dlv {
class CF4Profile;
// Fills profile with traces x samples; false when the storage cannot be had.
bool MakeDemoProfile(CF4Profile& profile, int traces = 400, int samples = 256);
} // namespace dlv
