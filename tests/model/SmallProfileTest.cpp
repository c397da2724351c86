// Every trace filter on the smallest profiles it accepts: the samples it
// leaves are finite numbers, whatever it answers.
#include "F4Profile.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <cmath>
#include <functional>
#include <string>

using namespace dlv;
using namespace dlv::test;

namespace {

// One row of the table. The name only appears in failure messages, and run returns nothing, so a
// filter's own verdict is dropped: a refusal passes as long as the samples left behind are finite.
struct FilterCase {
    const char* name;
    std::function<void(CF4Profile&)> run;
};

// Lets filters that take a trace index fit the whole-profile signature of FilterCase.
void EachTrace(CF4Profile& p, const std::function<void(int)>& f) {
    for (int t = 0; t < p.m_header.nTraces; ++t)
        f(t);
}

// The unit of the window is a member of the profile, not an argument, so it has to be set before
// the call: 50 is a percentage with the flag set and a number of traces without it.
void Background(CF4Profile& p, int window, bool percent, bool ramp) {
    p.m_bWindowPercent = percent;
    p.RemoveBackground(window, 1.0f, ramp);
}

// Several windows are larger than the data they meet: 31 samples against at most 5, and 5 traces
// against at most 3.
const FilterCase kFilters[] = {
    {"dewow 3", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.Dewow(t, 3); }); }},
    {"dewow 31", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.Dewow(t, 31); }); }},
    {"median 5", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.MedianFilterTrace(5, t); }); }},
    {"trend 6", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.RemoveTrend(t, 6); }); }},
    {"envelope", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.EnvelopeTrace(t); }); }},
    {"spectrum", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.SpectrumEnergy(t); }); }},
    {"inversion", [](CF4Profile& p) { EachTrace(p, [&](int t) { p.CorrectInversion(t); }); }},
    {"phase", [](CF4Profile& p) { p.CorrectPhase(); }},
    {"moving average 3", [](CF4Profile& p) { p.MovingAverage(3); }},
    {"horizontal median 5", [](CF4Profile& p) { p.HorizontalMedianFilter(5, 0); }},
    {"background whole", [](CF4Profile& p) { Background(p, 0, false, false); }},
    {"background 2 traces", [](CF4Profile& p) { Background(p, 2, false, true); }},
    {"background 3 traces", [](CF4Profile& p) { Background(p, 3, false, false); }},
    {"background 50 %", [](CF4Profile& p) { Background(p, 50, true, false); }},
    {"background 99 %", [](CF4Profile& p) { Background(p, 99, true, true); }},
    {"metrology 50 %", [](CF4Profile& p) { p.RemoveBackgroundMetrology(50, 1.0f, 0); }},
    {"metrology 100 %", [](CF4Profile& p) { p.RemoveBackgroundMetrology(100, 1.0f, 0); }},
    {"smooth", [](CF4Profile& p) { p.Smooth(); }},
    {"sharpen", [](CF4Profile& p) { p.Sharpen(); }},
};

} // namespace

// Runs 2 storage modes, 3 trace counts, 3 sample counts and 19 filters, 342 combinations in all.
TEST(SmallProfiles, EveryFilterLeavesFiniteSamples) {
    for (bool inFile : {false, true})
        for (int traces : {1, 2, 3})
            for (int samples : {1, 2, 5})
                for (const FilterCase& f : kFilters) {
                    // A new profile for each filter keeps one filter's output from becoming the
                    // next one's input. Trace 2, sample 4 starts as 200 - 28 + 3 = 175.
                    auto p = MakeProfile(traces, samples, [](int t, int i) { return float(100 * t - 7 * i + 3); },
                                         inFile);
                    f.run(*p);
                    for (int t = 0; t < traces; ++t) {
                        // The check covers the whole length of the returned row, not just the
                        // requested number of samples.
                        const std::vector<float> row = Stride(*p, t);
                        for (size_t i = 0; i < row.size(); ++i)
                            ASSERT_TRUE(std::isfinite(row[i]))
                                << f.name << ", " << traces << " x " << samples << (inFile ? " in file" : "")
                                << ": trace " << t << " sample " << i << " is " << row[i];
                    }
                }
}
