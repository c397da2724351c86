#pragma once
// Series of small profiles whose every trace tells its origin: file k, trace
// t carries 1000 × k + t in nX and in sample 0, so a reversed, shifted or
// lost trace shows at once. One trace a metre, 200 m a file.
#include "F4Profile.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <string>
#include <utility>
#include <vector>

namespace dlv::test {

inline constexpr int kSeriesTraces = 201;

inline std::string SeriesName(int k) { return TestPath("run" + std::string(k < 10 ? "000" : "00") + std::to_string(k) + ".gpr"); }

// run0001.gpr .. run<count>.gpr, file k starting at start + (k - 1) × 200 m.
inline std::string MakeSeries(int count, int64_t start, uint32_t flags = 0) {
    for (int k = 1; k <= count; ++k) {
        auto p = MakeProfile(kSeriesTraces, 8, [&](int t, int i) { return float(1000 * k + t) + 0.001f * float(i); });
        for (int t = 0; t < kSeriesTraces; ++t) {
            p->m_pTraceHeaders[size_t(t)].nX = 1000 * k + t;
            p->m_pTraceHeaders[size_t(t)].nPosition = 1000 * t;
        }
        p->m_header.llStartCoordinate = start + int64_t(k - 1) * 200000;
        p->m_header.dwFlags |= flags;
        EXPECT_TRUE(p->SaveFile(SeriesName(k)));
    }
    return SeriesName(1);
}

inline std::unique_ptr<CF4Profile> LoadSeriesFile(const std::string& path) {
    auto p = std::make_unique<CF4Profile>(false);
    EXPECT_TRUE(p->LoadFile(path)) << path;
    return p;
}

// Every text mark of the series as (line coordinate, text bytes).
inline std::vector<std::pair<int64_t, std::string>> SeriesMarks(int count) {
    std::vector<std::pair<int64_t, std::string>> marks;
    for (int k = 1; k <= count; ++k) {
        auto p = LoadSeriesFile(SeriesName(k));
        for (const F4TraceHeader& h : p->m_pTraceHeaders)
            if (h.nMarkId >= 2) {
                const int i = p->FindMark(h.nMarkId);
                EXPECT_GE(i, 0);
                if (i >= 0)
                    marks.emplace_back(p->m_header.llStartCoordinate + h.nPosition,
                                       std::string(p->m_pMarks[size_t(i)].szText,
                                                   strnlen(p->m_pMarks[size_t(i)].szText, 40)));
            }
    }
    return marks;
}

// Set end of the series at 12,345,000 mm stretched from 600 m to 900 m with
// kilometres 12 and 13 (13 from metre 1): a mark at the first trace at or
// past each boundary, one trace each 1.5 m.
inline const std::vector<std::pair<int64_t, std::string>> kStretchedMarks = {
    {12400500, "12\xEF" "4 "}, {12501000, "12\xEF" "5 "}, {12600000, "12\xEF" "6 "},
    {12700500, "12\xEF" "7 "}, {12801000, "12\xEF" "8 "}, {12900000, "12\xEF" "9 "},
    {13000500, "13km "},       {13101000, "13\xEF" "1 "}, {13200000, "13\xEF" "2 "}};

} // namespace dlv::test
