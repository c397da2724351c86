/*
 * Checks the edits that reorder, cut or rebuild traces, on memory and on file storage alike. Each
 * case numbers the samples so that a value tells which trace and sample it came from, applies an
 * edit, then reads back samples, channel word and header. Later edits in a case work on the result
 * of earlier ones, so their order matters.
 */
#include "GPRProf.h"

#include "TestEnv.h"

using namespace dlv;
using namespace dlv::test;

namespace {

// Sample j of trace t is t * 1000 + j; the channel word is 100 + t.
void Numbered(CGPRProf& p, int traces, int nSample) {
    ASSERT_TRUE(p.Allocate(traces, nSample));
    for (int t = 0; t < traces; ++t) {
        for (int j = 0; j < nSample; ++j)
            p.SetSample(t, j, short(t * 1000 + j));
        p.SetSample(t, nSample, short(100 + t));
    }
}

} // namespace

// Every case runs on both storages: the file keeps its traces at the stride.
class GPRProfEdit : public ::testing::TestWithParam<bool> {};

TEST_P(GPRProfEdit, ReverseMirrorsTracesAndMarks) {
    CGPRProf p(GetParam());
    Numbered(p, 10, 255);
    p.m_header.Marks[0] = 3;
    p.m_header.Marks[1] = 7;
    // Marks count traces from 1 and stay ascending, so with 10 traces mark m becomes 11 - m: 7
    // gives 4 and 3 gives 8. The channel word travels with its trace.
    ASSERT_TRUE(p.Reverse());
    EXPECT_EQ(p.GetSample(0, 5), 9005);
    EXPECT_EQ(p.GetSample(9, 255), 100);
    EXPECT_EQ(p.m_header.Marks[0], 4);
    EXPECT_EQ(p.m_header.Marks[1], 8);
    EXPECT_EQ(p.m_header.Marks[2], 0);
    CGPRProf one(GetParam());
    Numbered(one, 1, 255);
    EXPECT_FALSE(one.Reverse());
}

TEST_P(GPRProfEdit, CropBelowShortensTracesAndMovesTheChannelWord) {
    CGPRProf p(GetParam());
    Numbered(p, 4, 511);
    p.m_header.TimeRange = 100;
    // The argument is the last sample kept, so 300 leaves 301 samples. That still needs the
    // 512-word stride, and TimeRange, which covers the whole stride, stays.
    ASSERT_TRUE(p.CropBelow(300));
    EXPECT_EQ(p.m_nStride, 512);
    EXPECT_EQ(p.GetSampleCount(), 301);
    EXPECT_EQ(p.m_header.TimeRange, 100);
    EXPECT_EQ(p.GetSample(2, 301), 102);

    // 101 samples fit a 256-word stride, so the traces are repacked and TimeRange halves with the
    // stride, 100 to 50.
    ASSERT_TRUE(p.CropBelow(100));
    EXPECT_EQ(p.m_nStride, 256);
    EXPECT_EQ(p.GetSampleCount(), 101);
    EXPECT_EQ(p.m_header.TimeRange, 50);
    EXPECT_EQ(p.GetTraceCount(), 4);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(p.GetSample(t, 100), t * 1000 + 100);
        EXPECT_EQ(p.GetSample(t, 101), 100 + t);
    }
    EXPECT_FALSE(p.CropBelow(0));
    // Sample 100 is already the last one, so there is nothing to cut.
    EXPECT_FALSE(p.CropBelow(100));
}

TEST_P(GPRProfEdit, CropAboveShiftsSamplesAndTimeZero) {
    CGPRProf p(GetParam());
    Numbered(p, 3, 511);
    p.m_header.TimeRange = 100;
    p.m_header.FirstArrivalState = 2;
    p.m_header.FirstArrival = 20;
    // Sample 300 becomes sample 0 and 511 - 300 = 211 remain. Shift is counted from the first
    // arrival, 300 - 20 = 280, and the next crop adds its 10.
    ASSERT_TRUE(p.CropAbove(300));
    EXPECT_EQ(p.GetSampleCount(), 211);
    EXPECT_EQ(p.m_nStride, 256);
    EXPECT_EQ(p.m_header.TimeRange, 50);
    EXPECT_EQ(p.m_header.ShiftActive, 1);
    EXPECT_EQ(p.m_header.Shift, 280);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(p.GetSample(t, 0), t * 1000 + 300);
        EXPECT_EQ(p.GetSample(t, 210), t * 1000 + 510);
        EXPECT_EQ(p.GetSample(t, 211), 100 + t);
    }
    ASSERT_TRUE(p.CropAbove(10));
    EXPECT_EQ(p.m_header.Shift, 290);
    EXPECT_EQ(p.GetSample(1, 0), 1310);
    EXPECT_FALSE(p.CropAbove(0));
}

TEST_P(GPRProfEdit, CropLeftAndRightKeepPositionsAndMarks) {
    CGPRProf p(GetParam());
    Numbered(p, 10, 255);
    p.m_header.Ddx = 50;
    p.m_header.Marks[0] = 3;
    p.m_header.Marks[1] = 8;
    // Five traces of step 50 move StartPos to 250. Mark 3 falls in the cut part and goes, and mark
    // 8 becomes 8 - 5 = 3.
    ASSERT_TRUE(p.CropLeft(5));
    EXPECT_EQ(p.GetTraceCount(), 5);
    EXPECT_EQ(p.m_header.StartPos, 250);
    EXPECT_EQ(p.m_header.Marks[0], 3);
    EXPECT_EQ(p.m_header.Marks[1], 0);
    EXPECT_EQ(p.GetSample(0, 1), 5001);
    EXPECT_EQ(p.GetSample(4, 255), 109);
    // Cutting 4 of the 5 traces would leave a single one, which is refused.
    EXPECT_FALSE(p.CropLeft(4));

    p.m_header.Marks[1] = 5;
    ASSERT_TRUE(p.CropRight(2));
    EXPECT_EQ(p.GetTraceCount(), 2);
    EXPECT_EQ(p.m_header.Marks[1], 5); // beyond the end, kept
    EXPECT_EQ(p.GetSample(1, 1), 6001);
    EXPECT_FALSE(p.CropRight(2));
}

TEST_P(GPRProfEdit, DeleteDuplicateAndInterpolateOneTrace) {
    CGPRProf a(GetParam()), b(GetParam());
    Numbered(a, 6, 255);
    Numbered(b, 6, 255);
    // Deleting the last trace must give the same result as cropping it off.
    ASSERT_TRUE(a.DeleteTrace(5));
    ASSERT_TRUE(b.CropRight(5));
    EXPECT_EQ(a.GetTraceCount(), b.GetTraceCount());
    EXPECT_EQ(a.GetSample(4, 3), b.GetSample(4, 3));

    ASSERT_TRUE(a.DeleteTrace(1));
    EXPECT_EQ(a.GetTraceCount(), 4);
    EXPECT_EQ(a.GetSample(1, 3), 2003);
    EXPECT_FALSE(a.DeleteTrace(4));

    ASSERT_TRUE(a.DuplicateTrace(0));
    EXPECT_EQ(a.GetTraceCount(), 5);
    EXPECT_EQ(a.GetSample(0, 3), 3);
    EXPECT_EQ(a.GetSample(1, 3), 3);
    EXPECT_EQ(a.GetSample(2, 3), 2003);
    EXPECT_EQ(a.GetSample(4, 255), 104);

    CGPRProf p(GetParam());
    Numbered(p, 6, 255);
    p.SetSample(3, 7, -3);
    p.SetSample(5, 7, 0);
    // The mean of -3 and 0 is truncated toward zero, giving -1. An end trace has one neighbour and
    // copies it, as traces 0 and 5 show below.
    ASSERT_TRUE(p.InterpolateTrace(4));
    EXPECT_EQ(p.GetSample(4, 7), -1);
    EXPECT_EQ(p.GetSample(4, 8), (3008 + 5008) / 2);
    EXPECT_EQ(p.GetSample(4, 255), 103); // words from the channel word on follow trace t-1
    ASSERT_TRUE(p.InterpolateTrace(0));
    EXPECT_EQ(p.GetSample(0, 8), 1008);
    ASSERT_TRUE(p.InterpolateTrace(5));
    EXPECT_EQ(p.GetSample(5, 8), p.GetSample(4, 8));
    EXPECT_FALSE(p.InterpolateTrace(6));
}

INSTANTIATE_TEST_SUITE_P(Storage, GPRProfEdit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });
