// Drives the fuzz entry with mutated answers for a few seconds from a fixed
// seed, for builds without libFuzzer; the sanitizers judge the run.
#include "FakeRadar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

// The entry point libFuzzer would call, declared here so that the test can call it in its place.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using plbtest::Answer;
using plbtest::Bytes;

TEST(PulsebridgeParserFuzz, MutatedAnswersAreHandledSafely) {
    Bytes twoTraces = Answer(10, plbtest::TracePayload(1, 1, 2));
    Bytes second = Answer(15, plbtest::TracePayload(2, 2, 1));
    twoTraces.insert(twoTraces.end(), second.begin(), second.end());
    const std::vector<Bytes> seeds = {
        Answer(10, plbtest::TracePayload(7, 7, 1, 40)),
        Answer(9, plbtest::TracePayload(3, 3)),
        Answer(27, plbtest::IdentPayload(3, 25, 2, 1, 1, 2, 5)),
        Answer(28, plbtest::ReInitPayload(2), 3),
        Answer(0xF0, {}),
        Answer(0x0F, {}),
        twoTraces,
        Bytes(40, 'G'),
    };
    // The fixed seed repeats the same inputs in the same build, while the clock decides how many
    // are tried. A failure late in the run may thus not be reached on a slower machine.
    std::mt19937 rng(20261216);
    // Gives an index from 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    for (; runs < 2000000 && std::chrono::steady_clock::now() < end; ++runs) {
        const Bytes& s = seeds[pick(seeds.size())];
        // Two random bytes precede the answer. The mutations work from index 2 on, so they change
        // the answer and leave this prefix alone.
        Bytes d(s.size() + 2);
        d[0] = uint8_t(rng());
        d[1] = uint8_t(rng());
        std::copy(s.begin(), s.end(), d.begin() + 2);
        // One to six mutations are stacked, each working on the result of the one before.
        for (int k = 0, ops = 1 + int(pick(6)); k < ops; ++k) {
            switch (pick(7)) {
            case 0: d[2 + pick(d.size() - 2)] ^= uint8_t(1u << pick(8)); break;
            case 1: d[2 + pick(d.size() - 2)] = uint8_t(rng()); break;
            // The new size lies between 2, the bare prefix, and the present size, so this only
            // ever cuts.
            case 2: d.resize(2 + pick(d.size() - 1)); break;
            case 3: {
                size_t at = 2 + pick(d.size() - 1);
                d.insert(d.begin() + long(at), {'G', 'R', 'A'});
                break;
            }
            case 4: // a length field anywhere near a tag
                if (d.size() > 24) {
                    size_t at = 2 + pick(d.size() - 4);
                    d[at] = uint8_t(rng());
                    d[at + 1] = uint8_t(rng());
                }
                break;
            case 5: d.insert(d.end(), pick(64), uint8_t(rng())); break;
            default: {
                size_t from = 2 + pick(d.size() - 2), len = pick(d.size() - from + 1);
                // Copied out first, because a vector must not insert a range of its own elements.
                Bytes chunk(d.begin() + long(from), d.begin() + long(from + len));
                d.insert(d.end(), chunk.begin(), chunk.end());
                break;
            }
            }
            if (d.size() < 2)
                d.resize(2);
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    // Fails when the loop barely ran, so that a stalled parser does not pass as a clean run.
    EXPECT_GT(runs, 1000);
}
