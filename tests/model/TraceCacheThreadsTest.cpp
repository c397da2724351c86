// The trace cache used by several threads at once, as the threads of a
// team use it: run under ThreadSanitizer too (label tsan).
#include "F4Profile.h"
#include "TestEnv.h"

#include <functional>
#include <thread>
#include <vector>

using namespace dlv;

namespace {

// Trace, sample and round can be read off the value: round 2, trace 5, sample 3 is 205003. The
// largest value used stays near a million, which a float holds exactly.
float ValueTraceCacheThreads(int t, int s, int round) { return float(t * 1000 + s + round * 100000); }

// Gives each thread its index and joins them all before returning, so the callbacks may capture
// the caller's locals by reference.
void RunThreads(int n, const std::function<void(int)>& f) {
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back(f, k);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

TEST(TraceCacheThreads, SampleReadersInMemoryMode) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(64, 32, true));
    for (int t = 0; t < 64; ++t)
        for (int s = 0; s < 32; ++s)
            p.SetSample(t, s, ValueTraceCacheThreads(t, s, 0));
    // One counter per thread, so counting needs no lock.
    std::vector<int> wrong(4, 0);
    RunThreads(4, [&](int k) {
        for (int round = 0; round < 20; ++round)
            for (int t = k; t < 64; t += 4)
                for (int s = 0; s < 32; ++s)
                    wrong[size_t(k)] += p.GetSample(t, s) != ValueTraceCacheThreads(t, s, 0);
    });
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    // Which trace ends up cached depends on timing, so only the sign is checked.
    const int current = p.m_nCachedTrace;
    EXPECT_GE(current, 0);
}

// Traces are dealt out by index modulo 4, so no two threads write the same one. Only thread 0 goes
// through the cache.
TEST(TraceCacheThreads, RowWritersBesideTheCacheUserInFileMode) {
    CF4Profile p(true);
    ASSERT_TRUE(p.AllocTraces(48, 32, true));
    const int rounds = 10;
    RunThreads(4, [&](int k) {
        std::vector<float> row(size_t(p.m_nStride), 0.0f);
        for (int round = 1; round <= rounds; ++round)
            for (int t = k; t < 48; t += 4) {
                if (k == 0) {
                    // Sample by sample through the cache, which goes dirty.
                    for (int s = 0; s < 32; ++s)
                        p.SetSample(t, s, ValueTraceCacheThreads(t, s, round));
                    continue;
                }
                // Whole rows past the cache, reading back what was written.
                ASSERT_TRUE(p.ReadTrace(row.data(), t));
                // Round 1 finds the zeros of the cleared allocation, later rounds the values of
                // the round before.
                ASSERT_EQ(row[5], round == 1 ? 0.0f : ValueTraceCacheThreads(t, 5, round - 1));
                for (int s = 0; s < 32; ++s)
                    row[size_t(s)] = ValueTraceCacheThreads(t, s, round);
                ASSERT_TRUE(p.WriteTrace(row.data(), t));
            }
    });
    // The last trace thread 0 wrote may still be only in the cache.
    ASSERT_TRUE(p.FlushCache());
    std::vector<float> row(size_t(p.m_nStride));
    for (int t = 0; t < 48; ++t) {
        ASSERT_TRUE(p.ReadTrace(row.data(), t));
        for (int s = 0; s < 32; ++s)
            ASSERT_EQ(row[size_t(s)], ValueTraceCacheThreads(t, s, rounds)) << t << " " << s;
    }
}
