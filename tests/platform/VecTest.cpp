#include "Vec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dlv;

TEST(Vec, StreamCopyGivesEveryFloatAtEveryAlignment) {
    // Sources at any byte offset (rows of records behind headers), targets
    // at any float offset, counts around the width of one vector pass; the
    // floats around the target stay as they were.
    std::vector<float> values(80);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) * 1.5f - 7.0f;
    for (int srcOffset : {0, 1, 2, 3, 4, 44}) {
        for (int dstOffset : {0, 1, 2, 3}) {
            for (int n : {0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 63}) {
                SCOPED_TRACE(testing::Message() << srcOffset << " " << dstOffset << " " << n);
                alignas(64) char src[80 * sizeof(float) + 64];
                std::memcpy(src + srcOffset, values.data(), size_t(n) * sizeof(float));
                alignas(64) float dst[80];
                std::fill(std::begin(dst), std::end(dst), -1.0f);
                VecStreamCopy(src + srcOffset, dst + dstOffset, n);
                VecStreamFence();
                for (int i = 0; i < 80; ++i) {
                    const bool inside = i >= dstOffset && i < dstOffset + n;
                    ASSERT_EQ(dst[i], inside ? values[size_t(i - dstOffset)] : -1.0f) << i;
                }
            }
        }
    }
}
