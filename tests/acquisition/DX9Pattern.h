#pragma once
// What the test window must show: its sine pattern, the column of the ring
// under each window pixel worked out from the newest column the frame drew.
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace dlv::test {

// The colour of ring row r, column c: grey or the reddish form of it.
inline bool PatternColour(QRgb px, int r, int c) {
    const float v = float(std::sin(M_PI * double(r + c) / 128.0));
    const int g = std::clamp(int((1.f - v) * 127.9f), 0, 255);
    const int R = qRed(px), G = qGreen(px), B = qBlue(px);
    return (R == g && G == g && B == g) || (R == g && G == g / 2 && B == g / 2);
}

// Window column x shows the ring column about (x / width) of the way from
// the oldest to the newest (the newest at the right edge); each row must
// hold the pattern of that column within a column or row of rounding.
inline ::testing::AssertionResult ShowsRingColumn(const QImage &img, int x, int newest, int columns = 2048,
                                                  int rows = 512) {
    const int w = img.width(), h = img.height();
    const int c0 = int(std::floor((x + 0.5) * columns / w)) + newest + 1;
    for (int y = 2; y < h - 2; y += std::max(h / 24, 1)) {
        const int r0 = int(std::floor((y + 0.5) * rows / h));
        bool found = false;
        for (int dc = -1; dc <= 1 && !found; ++dc)
            for (int dr = -1; dr <= 1 && !found; ++dr)
                found = PatternColour(img.pixel(x, y), r0 + dr, ((c0 + dc) % columns + columns) % columns);
        if (!found)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") = " << std::hex
                                                 << img.pixel(x, y) << std::dec << " is not ring column "
                                                 << c0 % columns << " row " << r0 << " (newest " << newest << ")";
    }
    return ::testing::AssertionSuccess();
}

// The right edge shows the newest column; 64 columns further back the
// pattern is a quarter period behind, which a picture anchored anywhere
// else does not show.
inline ::testing::AssertionResult ShowsNewestAtTheRight(const QImage &img, int newest) {
    if (img.isNull() || newest < 0)
        return ::testing::AssertionFailure() << "no frame";
    if (auto r = ShowsRingColumn(img, img.width() - 1, newest); !r)
        return r;
    return ShowsRingColumn(img, img.width() - 1 - img.width() * 64 / 2048, newest);
}

} // namespace dlv::test
