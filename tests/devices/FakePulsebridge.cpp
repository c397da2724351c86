// A stand-in for the Ethernet radar link library: it binds like the real one
// (DlvInit2, DlvUnInit) and delivers trace records on a thread of its own
// when the test asks it to.
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
void (*g_callback)(void *) = nullptr;
std::thread g_sender;
int g_inits = 0;

void Join() {
    if (g_sender.joinable())
        g_sender.join();
}
} // namespace

FAKE_API int32_t DlvInit2(void (*cb)(void *)) {
    g_callback = cb;
    ++g_inits;
    return 0;
}

FAKE_API void DlvUnInit() {
    Join();
    g_callback = nullptr;
}

FAKE_API int FakeInits() {
    return g_inits;
}

// One 1040-byte record per channel word, byte i of each record = i + fill.
FAKE_API void FakeEmit(const int32_t *words, int count, int fill) {
    Join();
    std::vector<int32_t> w(words, words + count);
    g_sender = std::thread([w, fill] {
        for (int32_t word : w) {
            uint8_t rec[1040];
            for (int i = 0; i < 1040; ++i)
                rec[i] = uint8_t(i + fill);
            std::memcpy(rec + 12, &word, 4);
            if (g_callback)
                g_callback(rec);
        }
    });
}

FAKE_API void FakeJoin() {
    Join();
}
