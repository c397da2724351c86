// Trace editing on small profiles whose every sample tells its trace: sample
// (t, i) = 1000 x tag + i with the tag kept in the trace header's nX, so a
// header that parts from its samples shows at once. Both storage modes.
#include "F4Profile.h"

#include "AppOptions.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <cstring>
#include <vector>

using namespace dlv;
using dlv::test::MakeProfile;
using dlv::test::Stride;

namespace {

// The tag base keeps the tags of two profiles apart when one is appended to the other: with base
// 10, sample 5 of trace 2 is 12005. Positions do not follow the base and start at 0 in each
// profile.
std::unique_ptr<CF4Profile> Tagged(int traces, int samples, bool inFile, int tagBase = 0) {
    auto p = MakeProfile(
        traces, samples, [&](int t, int i) { return float(1000 * (t + tagBase) + i); }, inFile);
    for (int t = 0; t < traces; ++t) {
        p->m_pTraceHeaders[size_t(t)].nX = t + tagBase;
        p->m_pTraceHeaders[size_t(t)].nPosition = 10 * t;
    }
    return p;
}

std::vector<int> Tags(const CF4Profile& p) {
    std::vector<int> tags;
    for (const F4TraceHeader& h : p.m_pTraceHeaders)
        tags.push_back(h.nX);
    return tags;
}

std::vector<int> Positions(const CF4Profile& p) {
    std::vector<int> v;
    for (const F4TraceHeader& h : p.m_pTraceHeaders)
        v.push_back(h.nPosition);
    return v;
}

// Every trace's samples still carry its header's tag (from sample offset
// on), every mark id resolves and every picture id names a picture.
void ExpectConsistent(CF4Profile& p, int offset = 0) {
    // An ASSERT in a helper leaves the helper and not the test that called it, so the checks after
    // the call still run.
    ASSERT_EQ(int(p.m_pTraceHeaders.size()), p.m_header.nTraces);
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        const F4TraceHeader& h = p.m_pTraceHeaders[size_t(t)];
        auto row = Stride(p, t);
        for (int i = 0; i < p.m_header.nSamples; ++i) {
            // The offset is the number of samples cut from the top: after CropAbove(10), row index
            // 0 must hold the old sample 10.
            ASSERT_EQ(row[size_t(i)], float(1000 * h.nX + i + offset)) << "trace " << t << " sample " << i;
        }
        // Ids 0 and 1 need no mark record, so the lookup starts at 2.
        if (h.nMarkId >= 2) {
            EXPECT_GE(p.FindMark(h.nMarkId), 0) << "trace " << t;
        }
        if (h.nPictureId != 0) {
            size_t off = 0, size = 0;
            EXPECT_TRUE(p.GetPictureBytes(h.nPictureId, off, size)) << "trace " << t;
        }
    }
}

// The parameter picks the storage, and each TEST_P body runs once with samples in memory and once
// with samples in a file. Both must give the same results.
class Edit : public ::testing::TestWithParam<bool> {
protected:
    bool inFile() const { return GetParam(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Storage, Edit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// Positions are mirrored about the last one: 0, 10, 30 become 30 - 30, 30 - 10 and 30 - 0, so the
// uneven gaps change places along with their traces. Odd and even counts are both tried because an
// odd count has a middle trace without a partner.
TEST_P(Edit, ReverseExchangesTracesWithHeadersAndMirrorsPositions) {
    auto p = Tagged(3, 40, inFile());
    p->m_pTraceHeaders[1].nPosition = 10;
    p->m_pTraceHeaders[2].nPosition = 30;
    ASSERT_TRUE(p->Reverse());
    EXPECT_EQ(Tags(*p), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 20, 30}));
    ExpectConsistent(*p);

    auto even = Tagged(4, 40, inFile());
    ASSERT_TRUE(even->Reverse());
    EXPECT_EQ(Tags(*even), (std::vector<int>{3, 2, 1, 0}));
    ExpectConsistent(*even);

    auto one = Tagged(1, 40, inFile());
    EXPECT_FALSE(one->Reverse());
    EXPECT_NE(Join(one->m_header.ftModified), 0); // stamped even when refused
}

// Trace 1 of four goes to place 2. If the pending edit were kept under its old trace number, the 7
// would turn up in place 1, where 2000 from the old trace 2 belongs.
TEST_P(Edit, ADirtyCachedTraceMovesWithItsTrace) {
    auto p = Tagged(4, 40, inFile());
    // The edited sample sits in the one-trace cache in file mode.
    ASSERT_TRUE(p->SetSample(1, 0, 7.0f));
    ASSERT_TRUE(p->Reverse());
    EXPECT_EQ(Stride(*p, 2)[0], 7.0f);
    EXPECT_EQ(Stride(*p, 1)[0], 2000.0f);
}

// The argument is the last sample kept, so 100 leaves 101 samples. The time range belongs to the
// stride and not to the sample count: going from 512 to 256 halves 200 to 100, while 261 samples
// still need 512 and keep 200. Sample 0 and the last sample are refused and change nothing.
TEST_P(Edit, CropBelowKeepsTheTopAndRescalesTheTimeRange) {
    auto p = Tagged(3, 512, inFile());
    p->m_header.nTimeRange = 200;
    EXPECT_FALSE(p->CropBelow(0));
    EXPECT_FALSE(p->CropBelow(511));
    EXPECT_EQ(p->m_header.nSamples, 512);
    ASSERT_TRUE(p->CropBelow(100));
    EXPECT_EQ(p->m_header.nSamples, 101);
    EXPECT_EQ(p->m_nStride, 256);
    EXPECT_EQ(p->m_header.nTimeRange, 100);
    ExpectConsistent(*p);

    // Within the same stride only the count changes.
    auto q = Tagged(2, 300, inFile());
    q->m_header.nTimeRange = 200;
    ASSERT_TRUE(q->CropBelow(260));
    EXPECT_EQ(q->m_header.nSamples, 261);
    EXPECT_EQ(q->m_nStride, 512);
    EXPECT_EQ(q->m_header.nTimeRange, 200);
    ExpectConsistent(*q);
}

TEST_P(Edit, CropAboveShiftsSamplesFirstArrivalAndMarkValues) {
    struct Case {
        int firstArrival, expected;
    };
    // The first arrival moves up by the ten samples removed and stops at 0: 25 becomes 15, and 5
    // becomes 0.
    for (Case c : {Case{25, 15}, Case{5, 0}}) {
        auto p = Tagged(3, 300, inFile());
        p->m_header.nTimeRange = 100;
        p->m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
        p->m_header.nFirstArrival = c.firstArrival;
        p->m_header.nCutSamples = 7;
        p->m_pTraceHeaders[0].nMarkValue = 50;
        p->m_pTraceHeaders[1].nMarkValue = 4; // lay in the removed part
        ASSERT_TRUE(p->CropAbove(10));
        EXPECT_EQ(p->m_header.nFirstArrival, c.expected);
        EXPECT_EQ(p->m_header.nSamples, 290);
        EXPECT_EQ(p->m_nStride, 512);
        EXPECT_EQ(p->m_header.nTimeRange, 100);
        EXPECT_EQ(p->m_header.nCutSamples, 0);
        EXPECT_EQ(p->m_pTraceHeaders[0].nMarkValue, 40);
        // Mark values are not held at 0 as the first arrival is: 4 - 10 stays -6. A value of 0 is
        // left alone, as trace 2 shows.
        EXPECT_EQ(p->m_pTraceHeaders[1].nMarkValue, -6);
        EXPECT_EQ(p->m_pTraceHeaders[2].nMarkValue, 0);
        ExpectConsistent(*p, 10);
    }
    // A stride change rewrites every trace at the new row length.
    auto q = Tagged(4, 512, inFile());
    q->m_header.nTimeRange = 400;
    // 512 - 300 leaves 212 samples, which fit a stride of 256, so the range of 400 is halved. The
    // first-arrival flag must be set afterwards although this test did not set it.
    ASSERT_TRUE(q->CropAbove(300));
    EXPECT_EQ(q->m_header.nSamples, 212);
    EXPECT_EQ(q->m_nStride, 256);
    EXPECT_EQ(q->m_header.nTimeRange, 200);
    EXPECT_NE(q->m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE, 0u);
    ExpectConsistent(*q, 300);
    EXPECT_FALSE(q->CropAbove(0));
    // Sample 211 is now the last one, and a crop there is refused just as a crop at 0 is.
    EXPECT_FALSE(q->CropAbove(211));
}

TEST_P(Edit, CropLeftMovesTheStartCoordinate) {
    auto p = Tagged(8, 40, inFile());
    p->m_header.nStepX = 20;
    for (auto& h : p->m_pTraceHeaders)
        h.nPosition = 0;
    // With all positions at zero the distance comes from the step: 5 traces of 20 move the start
    // by 100.
    ASSERT_TRUE(p->CropLeft(5));
    EXPECT_EQ(int64_t(p->m_header.llStartCoordinate), 100); // a packed field: copied
    EXPECT_EQ(Tags(*p), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 0, 0}));
    ExpectConsistent(*p);

    auto q = Tagged(6, 40, inFile());
    q->m_header.llStartCoordinate = 1000;
    // With positions of their own the traces decide: the first one kept lay at 20, so the start
    // goes from 1000 to 1020 and 20 is taken off each position left.
    ASSERT_TRUE(q->CropLeft(2));
    EXPECT_EQ(int64_t(q->m_header.llStartCoordinate), 1020);
    EXPECT_EQ(Positions(*q), (std::vector<int>{0, 10, 20, 30}));
    ExpectConsistent(*q);
    EXPECT_FALSE(q->CropLeft(0));
    EXPECT_FALSE(q->CropLeft(3)); // the last trace
}

TEST_P(Edit, CropRightAndDeleteTracesKeepAtLeastThree) {
    auto p = Tagged(5, 40, inFile());
    EXPECT_FALSE(p->CropRight(0));
    EXPECT_FALSE(p->CropRight(5));
    // The argument is the first trace removed, so it is also the number of traces kept; 0 and the
    // full count are refused.
    ASSERT_TRUE(p->CropRight(4));
    EXPECT_EQ(Tags(*p), (std::vector<int>{0, 1, 2, 3}));

    struct Case {
        int first, count;
        bool ok;
        std::vector<int> tags;
    };
    // Ten traces may lose seven at most, so the first case removes traces 2 to 8 and keeps trace
    // 9. In the fourth case just traces 8 and 9 exist to be removed.
    const Case cases[] = {
        {2, 100, true, {0, 1, 9}},                      // limited to 7, a gap in the middle
        {3, 2, true, {0, 1, 2, 5, 6, 7, 8, 9}},        // a run in the middle
        {4, 0, true, {0, 1, 2, 3, 5, 6, 7, 8, 9}},     // count 0 deletes one
        {8, 5, true, {0, 1, 2, 3, 4, 5, 6, 7}},        // the tail: a right crop
        {-1, 2, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, // nothing
    };
    for (const Case& c : cases) {
        auto q = Tagged(10, 40, inFile());
        EXPECT_EQ(q->DeleteTraces(c.first, c.count), c.ok) << c.first;
        EXPECT_EQ(Tags(*q), c.tags) << c.first;
        ExpectConsistent(*q);
    }
    // With three traces nothing may go: the call still returns true, and the count is what shows
    // that no trace was removed.
    auto three = Tagged(3, 40, inFile());
    EXPECT_TRUE(three->DeleteTraces(0, 1));
    EXPECT_EQ(three->m_header.nTraces, 3);
}

TEST_P(Edit, DuplicateAndInterpolateOneTrace) {
    auto p = Tagged(4, 40, inFile());
    p->m_header.nStepX = 7;
    // The copy goes right after its source and half way to the next trace: (10 + 20) / 2 = 15. The
    // last trace has no next one, so its copy is put one step on, at 30 + 7 = 37.
    ASSERT_TRUE(p->DuplicateTrace(1));
    EXPECT_EQ(Tags(*p), (std::vector<int>{0, 1, 1, 2, 3}));
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 10, 15, 20, 30}));
    ASSERT_TRUE(p->DuplicateTrace(4));
    EXPECT_EQ(Tags(*p), (std::vector<int>{0, 1, 1, 2, 3, 3}));
    EXPECT_EQ(p->m_pTraceHeaders[5].nPosition, 37);
    ExpectConsistent(*p);
    EXPECT_FALSE(p->DuplicateTrace(6));

    auto q = Tagged(4, 40, inFile());
    ASSERT_TRUE(q->InterpolateTrace(1)); // mean of tags 0 and 2: tag 1 again
    ExpectConsistent(*q);
    // An end trace has one neighbour and takes its samples: trace 0 gets 1005 from trace 1, and
    // trace 3 gets 2005 from trace 2.
    ASSERT_TRUE(q->InterpolateTrace(0));
    ASSERT_TRUE(q->InterpolateTrace(3));
    EXPECT_EQ(Tags(*q), (std::vector<int>{0, 1, 2, 3})); // headers stay
    EXPECT_EQ(Stride(*q, 0)[5], 1005.0f);
    EXPECT_EQ(Stride(*q, 3)[5], 2005.0f);
    // The sample is changed first to show that a trace's own value does not enter the mean of its
    // neighbours.
    q->SetSample(2, 5, 3005.0f);
    ASSERT_TRUE(q->InterpolateTrace(2));
    EXPECT_EQ(Stride(*q, 2)[5], 1505.0f); // (1005 + 2005) / 2
    EXPECT_FALSE(q->InterpolateTrace(-1));
}

TEST_P(Edit, AppendCopiesTracesMarksAndPositions) {
    auto p = Tagged(3, 40, inFile());
    ASSERT_TRUE(p->SetMark(2, "well", 11));
    p->m_pTraceHeaders[0].nMarkId = 2;
    // The second profile uses the other storage, so the copy also crosses between memory and file.
    // It has 60 samples, of which the 40 that fit are taken.
    auto other = Tagged(3, 60, !inFile(), 10);
    // Ids differ from ours: texts decide.
    ASSERT_TRUE(other->SetMark(2, "pipe", 21));
    ASSERT_TRUE(other->SetMark(3, "well", 31));
    other->m_pTraceHeaders[0].nMarkId = 3;
    other->m_pTraceHeaders[1].nMarkId = 2;
    other->m_pTraceHeaders[2].nMarkId = 9; // no record
    other->m_pTraceHeaders[0].nMarkValue = 500;
    other->m_pTraceHeaders[1].nMarkValue = -1;
    other->m_pTraceHeaders[2].nMarkValue = 12;
    other->m_pTraceHeaders[1].nPictureId = 4; // the other profile has no pictures
    other->m_pTraceHeaders[2].nChannel = 33;

    ASSERT_EQ(p->Append(*other), 6);
    EXPECT_EQ(p->m_header.nSamples, 40);
    EXPECT_EQ(Tags(*p), (std::vector<int>{0, 1, 2, 10, 11, 12}));
    // The new positions are raised by the last old one, 20, so the first appended trace shares its
    // position with the trace before it.
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 10, 20, 20, 30, 40}));
    const auto& h = p->m_pTraceHeaders;
    EXPECT_EQ(h[3].nMarkId, 2u); // "well" shares our id
    ASSERT_GE(p->FindMark(h[4].nMarkId), 0);
    EXPECT_STREQ(p->m_pMarks[size_t(p->FindMark(h[4].nMarkId))].szText, "pipe");
    EXPECT_EQ(p->m_pMarks[size_t(p->FindMark(h[4].nMarkId))].dwValue, 21u);
    // An id without a record in the other profile becomes the plain mark 1, since no text can be
    // matched.
    EXPECT_EQ(h[5].nMarkId, 1u);
    EXPECT_EQ(p->m_header.nMarks, 2);
    // Mark values outside the 40 samples, 500 and -1 alike, end at the last sample, 39.
    EXPECT_EQ(h[3].nMarkValue, 39);
    EXPECT_EQ(h[4].nMarkValue, 39);
    EXPECT_EQ(h[5].nMarkValue, 12);
    // A picture id that names nothing in the other profile is cleared, otherwise it would point at
    // no picture here.
    EXPECT_EQ(h[4].nPictureId, 0u);
    EXPECT_EQ(h[5].nChannel, 33);
    ExpectConsistent(*p);

    // A profile with fewer samples leaves the rest of the new traces clear.
    auto shorter = Tagged(1, 20, false, 50);
    ASSERT_EQ(p->Append(*shorter), 7);
    auto row = Stride(*p, 6);
    EXPECT_EQ(row[19], 50019.0f);
    EXPECT_EQ(row[20], 0.0f);
}

// The new mark must neither take over id 4, which trace 0 uses for "b", nor be left without a
// record. The test does not fix the id, it checks the text found through it.
TEST_P(Edit, AppendGivesANewMarkAnIdNoRecordHolds) {
    auto p = Tagged(2, 40, inFile());
    // Ids 3 and 4 in use with two marks: the next by count, 4, is taken.
    ASSERT_TRUE(p->SetMark(3, "a", 0));
    ASSERT_TRUE(p->SetMark(4, "b", 0));
    p->m_pTraceHeaders[0].nMarkId = 4;
    auto other = Tagged(1, 40, false, 7);
    ASSERT_TRUE(other->SetMark(2, "c", 0));
    other->m_pTraceHeaders[0].nMarkId = 2;
    ASSERT_EQ(p->Append(*other), 3);
    EXPECT_STREQ(p->m_pMarks[size_t(p->FindMark(4))].szText, "b");
    const uint32_t id = p->m_pTraceHeaders[2].nMarkId;
    ASSERT_GE(p->FindMark(id), 0);
    EXPECT_STREQ(p->m_pMarks[size_t(p->FindMark(id))].szText, "c");
}

TEST_P(Edit, AppendMeanTraceAndSubtract) {
    auto p = Tagged(4, 40, inFile());
    // A range of one trace is refused. For traces 1 to 3, sample 3 is (1003 + 2003 + 3003) / 3 =
    // 2003, and the new trace lies one unit after the last, at 31, with a header that copies no
    // tag.
    EXPECT_FALSE(p->AppendMeanTrace(2, 2));
    ASSERT_TRUE(p->AppendMeanTrace(1, 3));
    ASSERT_EQ(p->m_header.nTraces, 5);
    EXPECT_EQ(Stride(*p, 4)[3], 2003.0f);
    EXPECT_EQ(p->m_pTraceHeaders[4].nPosition, 31);
    EXPECT_EQ(p->m_pTraceHeaders[4].nX, 0);

    auto big = Tagged(4, 512, inFile());
    // Each sample is one less than its counterpart in the larger profile, so the difference is 1
    // wherever both have data. The result shrinks to the common part, 3 traces of 300 samples.
    auto small = MakeProfile(3, 300, [](int t, int i) { return float(1000 * t + i - 1); }, !inFile());
    ASSERT_TRUE(big->SubtractProfile(*small));
    EXPECT_EQ(big->m_header.nSamples, 300);
    EXPECT_EQ(big->m_header.nTraces, 3);
    for (int t = 0; t < 3; ++t) {
        auto row = Stride(*big, t);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(row[size_t(i)], 1.0f);
    }
    auto tiny = Tagged(1, 40, false);
    EXPECT_FALSE(big->SubtractProfile(*tiny));
}
