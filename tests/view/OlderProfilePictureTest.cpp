// The picture of the older profile for other programs: columns per trace,
// interpolated columns, the mark tick, and the distance scale's ticks as
// drawn into an image.
#include "Delvora32Doc.h"
#include "Delvora32SrvrItem.h"
#include "GPRProf.h"
#include "TestEnv.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace dlv;

namespace {

// An older profile of traces whose samples all hold 10 x the trace number,
// a grey palette, unit gain and 1 cm per sample from sample 1.
std::unique_ptr<CDelvora32Doc> OlderDoc(int traces, int samples, int stepMm) {
    auto doc = std::make_unique<CDelvora32Doc>();
    doc->m_nLiveProfile = 0;
    CGPRProf& g = doc->m_oldProfile;
    g.m_bInFile = false;
    EXPECT_TRUE(g.Allocate(traces, samples));
    g.m_header.Ddx = int16_t(stepMm);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            g.SetSample(t, s, short(10 * t));
    for (int i = 0; i < 512; ++i) {
        g.m_gain[i] = 1;
        g.m_depth[i] = i;
    }
    for (int i = 0; i < 256; ++i)
        g.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    g.m_nWhite = g.m_nBlack = 1000;
    return doc;
}

} // namespace

TEST(OlderProfilePicture, ShortProfilesGetWiderColumnsInterpolatedFromTheTraceBefore) {
    auto doc = OlderDoc(50, 32, 100);
    doc->m_oldProfile.m_header.Marks[0] = 11; // trace 10, 1-based
    CDelvora32SrvrItem item(doc.get());
    item.m_nScreenBits = 32;
    item.BuildPicture();
    EXPECT_EQ(item.m_nColumnsPerTrace, 4);
    EXPECT_EQ(item.m_picture.width(), 200);
    EXPECT_EQ(item.m_picture.height(), 32);
    // Grey levels rise along each trace's four columns and reach the trace's own.
    const int y = 25;
    for (int c = 1; c < 4; ++c)
        EXPECT_GT(qRed(item.m_picture.pixel(20 + c, y)), qRed(item.m_picture.pixel(20 + c - 1, y))) << c;
    const CGPRProf& g = doc->m_oldProfile;
    const int step = std::max(1, std::abs(g.m_nMax - g.m_nMin) / 254);
    const int own = std::min(255, (50 - g.m_nMin) / step + 1); // trace 5 holds 50
    EXPECT_EQ(item.m_picture.pixel(23, y), qRgb(own, own, own));
    EXPECT_EQ(item.m_picture.pixel(40, 5), qRgb(0, 255, 0)) << "the mark's tick on trace 10";
    EXPECT_NE(item.m_picture.pixel(40, 25), qRgb(0, 255, 0)) << "21 pixels long";

    auto longDoc = OlderDoc(300, 16, 100);
    CDelvora32SrvrItem wide(longDoc.get());
    wide.BuildPicture();
    EXPECT_EQ(wide.m_nColumnsPerTrace, 1);
    EXPECT_EQ(wide.m_picture.width(), 300);
}

TEST(OlderProfilePicture, DistanceTicksOfTheTwelveAndThreeHundredMetreProfiles) {
    const auto shortLine = CDelvora32SrvrItem::DistanceTicks(1200, 100);
    EXPECT_EQ(shortLine.step, 1000);
    EXPECT_EQ(shortLine.labels, (std::vector<int>{0}));
    EXPECT_EQ(shortLine.unit, QString::fromUtf8("м"));
    const auto longLine = CDelvora32SrvrItem::DistanceTicks(30000, 1000);
    EXPECT_EQ(longLine.step, 2000);
    ASSERT_EQ(longLine.labels.size(), 15u);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(longLine.labels[size_t(k)], 2 * k);
    EXPECT_EQ(CDelvora32SrvrItem::DistanceTicks(500, 100).unit, QString::fromUtf8("см"));
    EXPECT_TRUE(CDelvora32SrvrItem::DistanceTicks(0, 100).labels.empty());
}

TEST(OlderProfilePicture, DrawnWithItsTicksWhereTheScaleSaysAndNoScaleWhenEmpty) {
    // 1000 traces 301 mm apart: 300.69 m, ticks every 2 m.
    auto doc = OlderDoc(1000, 256, 301);
    CDelvora32SrvrItem item(doc.get());
    item.BuildPicture();
    QImage img(1000, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        EXPECT_TRUE(item.OnDraw(p, img.rect()));
    }
    EXPECT_EQ(item.m_nLengthCm, 30069);
    const auto ticks = CDelvora32SrvrItem::DistanceTicks(item.m_nLengthCm, 1000);
    ASSERT_EQ(ticks.labels.size(), 15u);
    const QRect& r = item.m_rcPlot;
    const double sx = double(img.width()) / item.m_nExtentX, sy = double(img.height()) / item.m_nExtentY;
    const int below = int((r.bottom() + 15) * sy);
    for (int k = 0; k < 15; ++k) {
        const int x = int((r.left() + k * (r.width() * ticks.step / item.m_nLengthCm)) * sx);
        bool dark = false;
        for (int dx = -1; dx <= 1; ++dx)
            dark = dark || qRed(img.pixel(x + dx, below)) < 128;
        EXPECT_TRUE(dark) << "tick " << k << " at x " << x;
    }
    // The plot holds the picture: the right end is the lightest trace.
    const QPoint in(int((r.right() - 20) * sx), int(r.center().y() * sy));
    EXPECT_GT(qRed(img.pixel(in)), 200);

    // While the float profile is live the older one is empty: nothing but the background.
    auto empty = std::make_unique<CDelvora32Doc>();
    CDelvora32SrvrItem none(empty.get());
    none.BuildPicture();
    img.fill(Qt::white);
    {
        QPainter p(&img);
        none.OnDraw(p, img.rect());
    }
    QImage white(img.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(img, white);
}
