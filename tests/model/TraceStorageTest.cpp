/*
 * Holds CF4Profile to the same samples whether its traces sit in memory or in a temporary file,
 * and CTraceStore to its sizing and copying rules. The constructor's flag asks for file mode and
 * AllocTraces sizes the storage. Samples then pass either one at a time through a cache of one
 * trace (SetSample, GetSample, LoadCache) or as whole rows (WriteTrace, ReadTrace). In file mode a
 * changed cached trace has to be written back before another one replaces it or the storage moves.
 * Refusals report through a message list shared with the test code.
 */
#include "F4Profile.h"

#include "FileUtil.h"
#include "Paths.h"
#include "TestEnv.h"

#include <sys/stat.h>

using namespace dlv;

// The pairs sit on both sides of each step: 256 still fits a stride of 256, while 257 needs 512.
TEST(TraceStorage, StrideIsAPowerOfTwoOfAtLeast256) {
    struct Case { int n, stride; };
    for (Case c : {Case{1, 256}, {256, 256}, {257, 512}, {512, 512}, {513, 1024}, {16383, 16384}})
        EXPECT_EQ(CF4Profile::CalcStride(c.n), c.stride) << c.n;
}

// The request has to be refused before the old storage is released, or trace 2 would lose its 42.
TEST(TraceStorage, ZeroTracesInMemoryIsRefusedAndKeepsTheOldStorage) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(4, 100, true));
    p.SetSample(2, 5, 42.0f);
    test::Messages().Clear();
    EXPECT_FALSE(p.AllocTraces(0, 512, true));
    ASSERT_EQ(test::Messages().messages.size(), 1u);
    EXPECT_EQ(test::Messages().messages[0].text, "Нет данных!");
    EXPECT_EQ(p.m_header.nTraces, 4);
    EXPECT_EQ(p.GetSample(2, 5), 42.0f);
}

// Unlike memory mode, file mode accepts zero traces and leaves an existing, empty temporary file.
TEST(TraceStorage, ZeroTracesInFileModeSucceeds) {
    CF4Profile p(true);
    EXPECT_TRUE(p.AllocTraces(0, 512, true));
    struct stat st{};
    ASSERT_EQ(::stat(p.TempFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST(TraceStorage, HugeProfileIsRefusedWithItsMessage) {
    CF4Profile p(false);
    // 16383 samples round up to a stride of 16384, so this asks for 2^30 * 2^14 floats of 4 bytes,
    // or 2^46 bytes.
    EXPECT_FALSE(p.AllocTraces(1 << 30, 16383, true));
    EXPECT_TRUE(test::Messages().Contains("Very large profile!"));
    // A new profile already counts one trace, and the refusal leaves that number alone.
    EXPECT_EQ(p.m_header.nTraces, 1);
}

TEST(TraceStorage, BothModesGiveTheSameSamples) {
    CF4Profile mem(false), file(true);
    ASSERT_TRUE(file.m_bInFile);
    for (CF4Profile* p : {&mem, &file}) {
        ASSERT_TRUE(p->AllocTraces(50, 300, true));
        // 300 samples have a stride of 512, and rows are read and written at full stride.
        std::vector<float> row(512);
        for (int t = 0; t < 50; ++t) {
            for (int s = 0; s < 512; ++s)
                row[size_t(s)] = float(t) + float(s) / 1000.0f;
            ASSERT_TRUE(p->WriteTrace(row.data(), t));
        }
        p->SetSample(10, 3, -7.0f);
        // Moves the cache on from trace 10, so in file mode the change to that trace has to reach
        // the file.
        p->SetSample(11, 4, -8.0f);
    }
    std::vector<float> a(512), b(512);
    for (int t = 0; t < 50; ++t) {
        ASSERT_TRUE(mem.ReadTrace(a.data(), t));
        ASSERT_TRUE(file.ReadTrace(b.data(), t));
        ASSERT_EQ(a, b) << t;
    }
    // Guards against two equally wrong rows: the last trace read is 49, whose sample 0 is 49.
    EXPECT_EQ(a[0], 49.0f);
    // Brings trace 10 back into the cache, which last held trace 11.
    file.LoadCache(10);
    EXPECT_EQ(file.GetSample(10, 3), -7.0f);
    EXPECT_EQ(mem.GetSample(10, 3), -7.0f);
}

// Reading and writing have different limits: GetSample stops at the 100 samples of the header,
// SetSample at the stride of 256.
TEST(TraceStorage, SampleAccessBounds) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(3, 100, true));
    EXPECT_EQ(p.GetSample(0, 100), 0.0f);
    EXPECT_EQ(p.GetSample(-1, 0), 0.0f);
    EXPECT_EQ(p.GetSample(3, 0), 0.0f);
    EXPECT_TRUE(p.SetSample(0, 100, 5.0f)); // inside the stride
    EXPECT_FALSE(p.SetSample(0, 256, 5.0f));
    EXPECT_FALSE(p.SetSample(3, 0, 5.0f));
    EXPECT_EQ(p.GetSample(0, 100), 0.0f); // beyond nSamples reads as 0
}

TEST(TraceStorage, DirtyCachedTraceIsWrittenBackBeforeAnotherLoads) {
    CF4Profile p(true);
    ASSERT_TRUE(p.AllocTraces(8, 256, true));
    ASSERT_TRUE(p.SetSample(3, 10, 33.0f));
    ASSERT_TRUE(p.SetSample(4, 10, 44.0f));
    std::vector<float> row(256);
    ASSERT_TRUE(p.ReadTrace(row.data(), 3));
    EXPECT_EQ(row[10], 33.0f);
    // Trace 4 is still only in the cache; a reader into another buffer sees it.
    ASSERT_TRUE(p.ReadTrace(row.data(), 4));
    EXPECT_EQ(row[10], 44.0f);
    // Moving to memory keeps the dirty cached trace.
    ASSERT_TRUE(p.SetStorage(false));
    EXPECT_EQ(p.GetSample(4, 10), 44.0f);
    EXPECT_EQ(p.GetSample(3, 10), 33.0f);
}

TEST(TraceStorage, SetStorageBothWaysKeepsEverySampleAndRemovesTheFile) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(30, 700, true));
    for (int t = 0; t < 30; ++t)
        for (int s = 0; s < 700; s += 7)
            p.SetSample(t, s, float(t * 7 + s));
    // Only samples at multiples of 7 were set, the last being 693. In trace 29 it holds 203 + 693
    // = 896.
    ASSERT_TRUE(p.SetStorage(true));
    std::string tmp = p.TempFilePath();
    EXPECT_EQ(FileNamePart(tmp).rfind("Dlv", 0), 0u);
    std::vector<float> row(1024);
    ASSERT_TRUE(p.ReadTrace(row.data(), 29));
    EXPECT_EQ(row[693], float(29 * 7 + 693));
    ASSERT_TRUE(p.SetStorage(false));
    // Going back to memory has to delete the temporary file at once, while the profile is still
    // alive.
    EXPECT_TRUE(test::ListDir(PrivateTempDir()).empty());
    for (int t = 0; t < 30; ++t)
        for (int s = 0; s < 700; s += 7)
            ASSERT_EQ(p.GetSample(t, s), float(t * 7 + s));
}

TEST(TraceStorage, TemporaryFileGoesWithTheProfile) {
    // Declared outside the block so that the folder can still be listed after the profile is
    // destroyed.
    std::string dir;
    {
        CF4Profile p(true);
        ASSERT_TRUE(p.AllocTraces(10, 256, true));
        dir = PrivateTempDir();
        EXPECT_EQ(test::ListDir(dir).size(), 1u);
    }
    EXPECT_TRUE(test::ListDir(dir).empty());
}

TEST(TraceStorage, UnopenableTempFolderIsReportedAndTheProfileStaysInMemory) {
    ::setenv("TMPDIR", test::TestPath("no-such-folder").c_str(), 1);
    // The constructor cannot fail outright: it reports the problem and falls back to memory mode,
    // so callers have to read m_bInFile to learn which mode they got.
    CF4Profile p(true);
    EXPECT_FALSE(p.m_bInFile);
    ASSERT_FALSE(test::Messages().messages.empty());
    EXPECT_EQ(test::Messages().messages.back().text.rfind("Temporary file ", 0), 0u);
    EXPECT_TRUE(p.AllocTraces(5, 100, true));
}

TEST(TraceStorage, ClearDataZeroesSamplesHeadersAndMarks) {
    for (bool inFile : {false, true}) {
        CF4Profile p(inFile);
        ASSERT_TRUE(p.AllocTraces(5, 100, true));
        p.SetSample(1, 1, 3.0f);
        p.m_pTraceHeaders[1].nPosition = 9;
        p.SetMark(2, "x", 1);
        p.m_fDisplayMax = 5;
        p.ClearData();
        // In file mode this loads the cleared trace from storage, so the check does not rest on
        // what the cache held before.
        p.LoadCache(1);
        EXPECT_EQ(p.GetSample(1, 1), 0.0f);
        EXPECT_EQ(p.m_pTraceHeaders[1].nPosition, 0);
        EXPECT_EQ(p.m_header.nMarks, 0);
        EXPECT_TRUE(p.m_pMarks.empty());
        EXPECT_EQ(p.m_fDisplayMax, 0.0f);
    }
}

// Both limits are multiples of 1000, so clamping and rounding do not conflict.
TEST(TraceStorage, MaxTraceEstimateIsClampedAndRounded) {
    CF4Profile p(false);
    for (int samples : {1, 512, 16383}) {
        int n = p.EstimateMaxTraces(samples);
        EXPECT_GE(n, 10000);
        EXPECT_LE(n, 640000);
        EXPECT_EQ(n % 1000, 0);
    }
}

TEST(TraceStore, ConstructionResizeAndCopy) {
    // Zero samples stands for the maximum of 16383, and a limit of 100 traces starts with room for
    // 50.
    CTraceStore s(100, 0);
    EXPECT_EQ(s.SamplesPerTrace(), 16383);
    EXPECT_EQ(s.SampleCapacity(), 50);
    EXPECT_EQ(s.Limit(), 100);
    EXPECT_EQ(s.Key(), -1);
    EXPECT_FALSE(s.Resize(0, 10));
    EXPECT_FALSE(s.Resize(10, 16384));
    ASSERT_TRUE(s.Resize(10, 16383));
    EXPECT_EQ(s.Used(), 10);
    // The used count is not simply the new size: it is 10 after the first resize but 0 after this
    // one from 10 down to 4.
    ASSERT_TRUE(s.Resize(4, 8));
    EXPECT_EQ(s.Used(), 0);
    // The last sample of 4 traces of 8.
    s.Samples()[31] = 5.0f;
    s.SetUsed(2);
    // Shrink cuts the capacity from 4 to the 2 traces marked as used, so SetUsed has to come
    // first.
    ASSERT_TRUE(s.Shrink());
    EXPECT_EQ(s.SampleCapacity(), 2);
    // A limit of zero picks a default capacity of 10000 traces.
    CTraceStore c(0, 8);
    EXPECT_EQ(c.SampleCapacity(), 10000);
    ASSERT_TRUE(c.CopyFrom(s));
    EXPECT_EQ(c.Used(), 2);
    s.Free();
    EXPECT_EQ(s.SampleCapacity(), 0);
}

TEST(TraceStore, ProfileStoresCopyOnlyWithMultichannelProfiles) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(10, 20, true));
    ASSERT_TRUE(p.AddTraceStores(2));
    CF4Profile q(false);
    q.CopyFrom(p);
    EXPECT_TRUE(q.m_ppStores.empty());
    // The flag is read from the source at copy time, so the same two stores that were left out
    // before are copied now.
    p.m_header.dwFlags |= F4F_MULTICHANNEL;
    q.CopyFrom(p);
    EXPECT_EQ(q.m_ppStores.size(), 2u);
}

TEST(TraceStorage, GrowingWithoutClearKeepsSamplesAndTheDirtyCachedTrace) {
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file mode" : "memory mode");
        CF4Profile p(inFile);
        ASSERT_TRUE(p.AllocTraces(4, 100, true));
        for (int t = 0; t < 4; ++t)
            p.SetSample(t, 7, float(t + 1));
        // The sample count is unchanged, so the stride stays 256 and only the number of traces
        // grows. The false asks to keep the contents.
        ASSERT_TRUE(p.AllocTraces(6, 100, false)); // trace 3 may still sit in the cache
        for (int t = 0; t < 4; ++t) {
            p.LoadCache(t);
            EXPECT_EQ(p.GetSample(t, 7), float(t + 1)) << t;
        }
        p.LoadCache(5);
        EXPECT_EQ(p.GetSample(5, 7), 0.0f);
    }
}
