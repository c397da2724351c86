// Memory running out on the threads of a parallel loop: the loop's team
// ends normally, the user reads "Недостаточно памяти" and the profile stays
// as it was. Allocations fail on demand inside parallel regions only.
#include "AppOptions.h"
#include "F4Profile.h"
#include "TestEnv.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Atomic because the threads of a team read it while they allocate. It starts false, so everything
// allocated before a test asks for failures is served normally.
std::atomic<bool> g_failInTeams{false};

// Every plain new in this program ends up here. omp_in_parallel() is true only inside a team of
// more than one thread, so with a single OpenMP thread no allocation fails on demand.
void* Allocate(std::size_t n) {
    if (g_failInTeams.load(std::memory_order_relaxed) && omp_in_parallel())
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// Memory comes from malloc above, so each form of delete has to hand it to free; the sized forms
// ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace dlv;
using namespace dlv::test;

namespace {

// Failures last exactly as long as the object lives, also when an ASSERT leaves the test early.
// The flag is shared, so a nested guard would switch the failures off for the outer one as it
// ends.
class TeamsOutOfMemory {
public:
    TeamsOutOfMemory() { g_failInTeams = true; }
    ~TeamsOutOfMemory() { g_failInTeams = false; }
};

std::unique_ptr<CF4Profile> Profile(int traces, int samples) {
    auto p = std::make_unique<CF4Profile>(false);
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which this function cannot
    // do.
    EXPECT_TRUE(p->AllocTraces(traces, samples, true));
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p->SetSample(t, s, float(std::sin(s * 0.3 + t * 0.01) * 1000.0));
    return p;
}

// Copies whole strides and not just the samples in use, so a stray write anywhere in the block
// shows in the comparison.
std::vector<float> Samples(CF4Profile& p) {
    const float* b = p.SampleBlock();
    return std::vector<float>(b, b + size_t(p.m_header.nTraces) * size_t(p.m_nStride));
}

void ExpectOneOutOfMemoryMessage(const char* what) {
    // The ASSERT leaves only this helper, which keeps messages[0] from being read when there is
    // none; the calling test goes on. Callers clear the messages first, as the count must be
    // exactly one.
    ASSERT_EQ(Messages().messages.size(), 1u) << what;
    EXPECT_EQ(Messages().messages[0].text, "Недостаточно памяти") << what;
}

} // namespace

TEST(OutOfMemoryInTeams, MeasuresReportAndChangeNothing) {
    auto p = Profile(2000, 256);
    const std::vector<float> before = Samples(*p);
    std::vector<double> curve(size_t(p->m_nStride), 7.0);
    std::vector<float> wave(size_t(p->m_nStride), 7.0f);
    float peak = 0;
    int mean = -1;
    {
        TeamsOutOfMemory oom;
        Messages().Clear();
        p->CalcAutoGainCurve(curve.data());
        ExpectOneOutOfMemoryMessage("auto gain curve");
        // The first call has left its message; without clearing, the count would be two.
        Messages().Clear();
        p->ExtractDirectWave(&peak, &mean, wave.data());
        ExpectOneOutOfMemoryMessage("direct wave");
    }
    EXPECT_EQ(Samples(*p), before);
}

TEST(OutOfMemoryInTeams, AutoGainKeepsTheGainCurve) {
    auto p = Profile(2000, 256);
    p->m_header.dwFlags |= F4F_AUTOGAIN;
    p->m_header.nAmpWinSizeHor = 5000; // one curve from every trace
    p->LoadCache(3);
    // A gain set while memory is available gives a known curve and fGain 2.0, which the failing
    // call with 3.0 must leave in place.
    ASSERT_TRUE(p->SetGain(0, 2.0f));
    std::vector<float> gain(p->m_gain, p->m_gain + 256);
    {
        TeamsOutOfMemory oom;
        Messages().Clear();
        EXPECT_FALSE(p->SetGain(0, 3.0f));
        ExpectOneOutOfMemoryMessage("auto gain");
    }
    EXPECT_EQ(std::vector<float>(p->m_gain, p->m_gain + 256), gain);
    EXPECT_EQ(p->m_header.fGain, 2.0f);
}

TEST(OutOfMemoryInTeams, AlignmentLeavesEveryTraceAsItWas) {
    auto p = Profile(600, 512);
    // The peaks lie at samples 100 to 106: trace 7 at 100, trace 8 at 101. Most traces would need
    // a shift, so an alignment that had moved even some of them would change the block.
    for (int t = 0; t < 600; ++t)
        p->SetSample(t, 100 + t % 7, 5000.0f); // peaks to align
    const std::vector<float> before = Samples(*p);
    {
        TeamsOutOfMemory oom;
        Messages().Clear();
        EXPECT_FALSE(p->AlignTracesToReference(0, 100));
        ExpectOneOutOfMemoryMessage("alignment");
    }
    EXPECT_EQ(Samples(*p), before);
}

TEST(OutOfMemoryInTeams, ParallelSaveAndLoadReport) {
    AppOptions::Instance().fileThreads = 3;
    auto p = Profile(3000, 64);
    p->m_header.dwFlags |= F4F_BZIP2;
    const std::string path = TestPath("p.gpr2");
    // Saved before failures begin, so the load below fails on a complete file for want of memory
    // only.
    ASSERT_TRUE(p->SaveFile(path));
    {
        TeamsOutOfMemory oom;
        Messages().Clear();
        EXPECT_FALSE(p->SaveFile(TestPath("q.gpr2")));
        ExpectOneOutOfMemoryMessage("save");
        CF4Profile back(false);
        Messages().Clear();
        EXPECT_FALSE(back.LoadFile(path));
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_NE(Messages().messages[0].text.find("Недостаточно памяти"), std::string::npos);
    }
    // The same file loads once allocations work again, which ties the failure above to memory and
    // not to the file.
    CF4Profile back(false);
    EXPECT_TRUE(back.LoadFile(path));
    EXPECT_EQ(back.m_header.nTraces, 3000);
    AppOptions::Instance().fileThreads = 0;
}
