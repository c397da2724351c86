/*
 * Builds a CF4Profile from a sample function or a table of rows and reads it back as plain
 * vectors, so that filter tests can compare whole profiles. Writing and reading go through
 * WriteTrace and ReadTrace one stride at a time, which makes the same helpers work for both
 * storage modes.
 */
#pragma once
// Small profiles for the filter tests: filled from a function, read back as
// rows, in either storage mode.
#include "F4Profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace dlv::test {

using Rows = std::vector<std::vector<float>>; // [trace][sample], nSamples each
using SampleFn = std::function<float(int trace, int sample)>;

inline std::unique_ptr<CF4Profile> MakeProfile(int traces, int samples, const SampleFn& f, bool inFile = false) {
    auto p = std::make_unique<CF4Profile>(inFile);
    EXPECT_TRUE(p->AllocTraces(traces, samples, true));
    // One zeroed buffer of a full stride serves all traces. Only the first `samples` entries are
    // filled, so the rest of each stored row is 0.
    std::vector<float> row(static_cast<size_t>(p->m_nStride), 0.0f);
    for (int t = 0; t < traces; ++t) {
        for (int i = 0; i < samples; ++i)
            row[size_t(i)] = f(t, i);
        EXPECT_TRUE(p->WriteTrace(row.data(), t));
    }
    return p;
}

inline std::unique_ptr<CF4Profile> MakeProfile(const Rows& rows, bool inFile = false) {
    // rows must not be empty, and no row may be shorter than the first, which sets the sample
    // count.
    return MakeProfile(int(rows.size()), int(rows[0].size()),
                       [&](int t, int i) { return rows[size_t(t)][size_t(i)]; }, inFile);
}

// The whole stride of a trace.
inline std::vector<float> Stride(CF4Profile& p, int trace) {
    std::vector<float> row(static_cast<size_t>(p.m_nStride));
    EXPECT_TRUE(p.ReadTrace(row.data(), trace));
    return row;
}

inline Rows ReadRows(CF4Profile& p) {
    Rows rows;
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        auto row = Stride(p, t);
        // Drops the padding between the sample count and the stride.
        row.resize(size_t(p.m_header.nSamples));
        rows.push_back(row);
    }
    return rows;
}

inline void ExpectRowsNear(const Rows& got, const Rows& want, double tol, const char* what) {
    // Only the number of traces is compared, so each row of got must be at least as long as its
    // counterpart in want. A failed assertion leaves this helper but not the calling test.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t t = 0; t < want.size(); ++t)
        for (size_t i = 0; i < want[t].size(); ++i)
            ASSERT_NEAR(got[t][i], want[t][i], tol) << what << ": trace " << t << " sample " << i;
}

} // namespace dlv::test
