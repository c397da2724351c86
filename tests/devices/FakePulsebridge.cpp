// A stand-in for the Ethernet radar link library: it binds like the real one
// (DlvInit2, DlvUnInit), delivers trace records on a thread of its own when
// the test asks it to, and keeps a parameter table whose calls it records.
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
void (*g_callback)(void *) = nullptr;
std::thread g_sender;
int g_inits = 0;

// Parameter id x channel (1..6); the calls made, as "get 6/1" or "set 2/1=4".
int32_t g_params[16][7] = {};
bool g_started = true;
int g_stops = 0;
std::mutex g_callsLock;
std::vector<std::string> g_calls;

void Record(std::string call) {
    std::lock_guard<std::mutex> lk(g_callsLock);
    g_calls.push_back(std::move(call));
}

bool Valid(int32_t id, int32_t channel) {
    return g_started && id >= 0 && id < 16 && channel >= 1 && channel <= 6;
}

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

FAKE_API bool PLBRGetParami(int32_t id, int32_t channel, int32_t *value) {
    Record("get " + std::to_string(id) + "/" + std::to_string(channel));
    if (!Valid(id, channel) || !value)
        return false;
    *value = g_params[id][channel];
    return true;
}

FAKE_API bool PLBRSetParami(int32_t id, int32_t channel, int32_t value) {
    Record("set " + std::to_string(id) + "/" + std::to_string(channel) + "=" + std::to_string(value));
    if (!Valid(id, channel))
        return false;
    // The link keeps parameters 8 and 10 as one byte each.
    g_params[id][channel] = id == 8 || id == 10 ? value & 0xFF : value;
    return true;
}

FAKE_API void StopDataReceivingTimeContinues() {
    ++g_stops;
}

// Test side: the table, whether the link counts as started, the calls.
FAKE_API void FakeSetParam(int32_t id, int32_t channel, int32_t value) {
    g_params[id][channel] = value;
}
FAKE_API int32_t FakeParam(int32_t id, int32_t channel) {
    return g_params[id][channel];
}
FAKE_API void FakeSetStarted(bool started) {
    g_started = started;
}
FAKE_API int FakeStops() {
    return g_stops;
}
// The calls since the last take, joined by ';'.
FAKE_API void FakeTakeCalls(char *out, int capacity) {
    std::lock_guard<std::mutex> lk(g_callsLock);
    std::string all;
    for (auto &c : g_calls)
        all += c + ";";
    g_calls.clear();
    std::snprintf(out, std::size_t(capacity), "%s", all.c_str());
}

// One 1040-byte record per channel word, byte i of each record = i + fill,
// the first after delayMs.
FAKE_API void FakeEmitAfter(const int32_t *words, int count, int fill, int delayMs) {
    Join();
    std::vector<int32_t> w(words, words + count);
    g_sender = std::thread([w, fill, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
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

FAKE_API void FakeEmit(const int32_t *words, int count, int fill) {
    FakeEmitAfter(words, count, fill, 0);
}

FAKE_API void FakeJoin() {
    Join();
}
