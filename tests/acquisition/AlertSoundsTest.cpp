// The metal detector's sound alerts without a window: the two WAVE
// resources, the reading of a RIFF file, and the alert thread's periods on
// a clock the test moves, heard by a recorder in place of the sound card.
#include "CAlertSounds.h"
#include "CRscWaveOut.h"
#include "FakeClock.h"
#include "SoundRecorder.h"
#include "SystemSound.h"
#include "WaveResources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kHangMs = 60000;

bool WaitUntil(const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void Chunk(std::vector<uint8_t> &v, const char *id, const std::vector<uint8_t> &body) {
    v.insert(v.end(), id, id + 4);
    Put32(v, uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1)
        v.push_back(0);
}
std::vector<uint8_t> Riff(const std::vector<uint8_t> &chunks) {
    std::vector<uint8_t> v{'R', 'I', 'F', 'F'};
    Put32(v, uint32_t(chunks.size() + 4));
    v.insert(v.end(), {'W', 'A', 'V', 'E'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

} // namespace

// The program's two sounds: 8-bit mono PCM of about 100 ms at 11025 Hz and
// about 47 ms at 8000 Hz, as their own format chunks say.
TEST(AlertSounds, ResourcesAreShortEightBitMonoWaves) {
    struct Want {
        unsigned id;
        uint32_t rate;
        int ms;
    };
    for (const Want w : {Want{354, 11025, 100}, Want{339, 8000, 47}}) {
        const WaveResource r = FindWaveResource(w.id);
        ASSERT_NE(r.bytes, nullptr) << w.id;
        ASSERT_GE(r.size, 44u);
        // The canonical layout: "fmt " first, 16 bytes, then "data".
        EXPECT_EQ(std::memcmp(r.bytes + 12, "fmt ", 4), 0);
        auto u16 = [&](size_t at) { return unsigned(r.bytes[at] | r.bytes[at + 1] << 8); };
        auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
        EXPECT_EQ(u16(20), 1u) << "PCM";
        EXPECT_EQ(u16(22), 1u) << "mono";
        EXPECT_EQ(u32(24), w.rate);
        EXPECT_EQ(u16(34), 8u) << "bits";
        std::vector<uint8_t> data;
        ASSERT_TRUE(CRscWaveOut::LoadWave(r.bytes, r.size, data));
        EXPECT_EQ(data.size(), size_t(w.rate * uint32_t(w.ms) / 1000)) << w.id;
    }
    EXPECT_EQ(FindWaveResource(355).bytes, nullptr);
}

// The data chunk is found past other chunks (an odd one padded); a file that
// ends short, or has no format or no data chunk, gives nothing.
TEST(AlertSounds, LoadWaveReadsTheDataChunkOnly) {
    const std::vector<uint8_t> fmt = {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0};
    std::vector<uint8_t> chunks;
    Chunk(chunks, "LIST", {'I', 'N', 'F'}); // odd: padded
    Chunk(chunks, "fmt ", fmt);
    Chunk(chunks, "data", {10, 20, 30, 40, 50});
    std::vector<uint8_t> data;
    const std::vector<uint8_t> file = Riff(chunks);
    ASSERT_TRUE(CRscWaveOut::LoadWave(file.data(), file.size(), data));
    EXPECT_EQ(data, (std::vector<uint8_t>{10, 20, 30, 40, 50}));

    std::vector<uint8_t> shortFile = file;
    shortFile.resize(shortFile.size() - 3);
    EXPECT_FALSE(CRscWaveOut::LoadWave(shortFile.data(), shortFile.size(), data)) << "the data chunk runs past the end";
    std::vector<uint8_t> noFmt;
    Chunk(noFmt, "data", {1, 2});
    EXPECT_FALSE(CRscWaveOut::LoadWave(Riff(noFmt).data(), Riff(noFmt).size(), data));
    std::vector<uint8_t> noData;
    Chunk(noData, "fmt ", fmt);
    EXPECT_FALSE(CRscWaveOut::LoadWave(Riff(noData).data(), Riff(noData).size(), data));
    std::vector<uint8_t> notWave = file;
    notWave[8] = 'X';
    EXPECT_FALSE(CRscWaveOut::LoadWave(notWave.data(), notWave.size(), data));

    // A missing resource leaves the sound closed: playing it does nothing.
    SoundRecorder rec;
    SinkScope scope(&rec);
    CRscWaveOut none;
    EXPECT_FALSE(none.Open(355, 8000, 1, 8));
    none.Play();
    CRscWaveOut one;
    ASSERT_TRUE(one.Open(339, 8000, 1, 8));
    EXPECT_FALSE(one.Open(339, 8000, 1, 8)) << "already open";
    one.Play();
    const std::vector<PcmSound> plays = rec.Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].id, 339u);
    EXPECT_EQ(plays[0].rate, 8000);
    EXPECT_EQ(plays[0].bits, 8);
    EXPECT_EQ(plays[0].samples->size(), 376u);
}

// Period by period on the moved clock: the first wait is 2000 ms; the mean
// level of the period sets the next wait (4000 ms over it, 30 .. 2000 ms);
// class 1 sounds 354, classes 2 and 3 sound 339, a period without a level silent.
TEST(AlertSounds, BeepsFollowTheMeanLevelOfEachPeriod) {
    SoundRecorder rec;
    SinkScope scope(&rec);
    FakeClock clock;
    AlertCounters counters;
    CAlertSounds alerts(counters, clock);
    ASSERT_TRUE(alerts.Start());
    EXPECT_EQ(alerts.Period(), 2000);
    struct Period {
        std::vector<std::pair<uint32_t, uint32_t>> traces; // class, level
        int sounded;                                        // resource id, 0 none
        int next;                                           // the wait that follows, ms
    };
    const Period periods[] = {
        {{{1, 133}}, 354, 30},                // one trace of 133: the shortest wait
        {{{1, 1}}, 354, 2000},                // level 1: the longest
        {{}, 0, 2000},                        // nothing detected: silent
        {{{1, 0}, {1, 0}}, 0, 2000},          // only level 0: silent
        {{{3, 40}}, 339, 100},                // class 3 sounds as class 2
        {{{2, 30}, {2, 50}, {2, 40}}, 339, 100}, // the mean of the period
        {{{1, 1000}, {1, 1000}}, 354, 30},
    };
    int wait = 2000;
    int tick = 0;
    for (const Period &p : periods) {
        const size_t before = rec.Ids().size();
        for (const auto &[cls, level] : p.traces)
            counters.Add(cls, level);
        clock.Advance(wait - 1);
        EXPECT_EQ(alerts.Ticks(), tick) << "one millisecond short of the period " << tick;
        clock.Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return alerts.Ticks() == tick + 1; })) << "period " << tick;
        ++tick;
        const std::vector<unsigned> ids = rec.Ids();
        if (p.sounded) {
            ASSERT_EQ(ids.size(), before + 1) << "period " << tick;
            EXPECT_EQ(ids.back(), unsigned(p.sounded)) << "period " << tick;
        } else {
            EXPECT_EQ(ids.size(), before) << "period " << tick;
        }
        EXPECT_EQ(alerts.Period(), p.next) << "period " << tick;
        EXPECT_EQ(counters.levelSum.load(), 0u);
        EXPECT_EQ(counters.count.load(), 0u);
        wait = p.next;
    }
    alerts.Stop();
    EXPECT_FALSE(alerts.Running());
}

// The stop ends the thread in the middle of a period that the clock never
// ends; what the worker adds meanwhile loses nothing and races nothing.
TEST(AlertSounds, StopEndsTheThreadWhileTheWorkerAdds) {
    SoundRecorder rec;
    SinkScope scope(&rec);
    FakeClock clock;
    AlertCounters counters;
    auto alerts = std::make_unique<CAlertSounds>(counters, clock);
    ASSERT_TRUE(alerts->Start());
    EXPECT_FALSE(alerts->Start()) << "one thread";
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> added{0};
    std::thread worker([&] {
        while (!stop) {
            counters.Add(2, 3);
            ++added;
        }
    });
    // Periods end while the worker adds: each addition lands in one of them.
    for (int i = 0; i < 5; ++i) {
        const uint32_t a = added;
        ASSERT_TRUE(WaitUntil([&] { return added > a; }));
        const int t = alerts->Ticks();
        clock.Advance(alerts->Period());
        ASSERT_TRUE(WaitUntil([&] { return alerts->Ticks() == t + 1; }));
    }
    alerts->Stop();
    EXPECT_FALSE(alerts->Running());
    stop = true;
    worker.join();
    alerts.reset();
    EXPECT_EQ(rec.Ids(), std::vector<unsigned>(5, 339u)) << "every period had detecting traces";
}
