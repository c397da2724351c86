// The counter control and the live distance readout: digits checked on the
// grabbed picture, traces fed from another thread as the acquisition worker
// feeds them, the distances against the measurement library's formula.
#include "BigStringDlg.h"
#include "Paths.h"
#include "Settings.h"
#include "StaticCounter.h"
#include "TestEnv.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kHangMs = 60000;
constexpr int kN = 512;
constexpr float kRange = 100, kBase = 0;

// The stand-in's MU_GetDist, worked by hand: half the two-way path at the
// speed of light, less half the antenna base.
float LibraryDistance(float ref, float refl) {
    const double ns = double(refl - ref) * kRange / kN;
    const double half = 0.299792458 * ns / 2, base = kBase / 2000.0;
    return float(std::sqrt(half * half - base * base));
}

// A direct wave crossing down at 44.5; a reflection (when at > 0) of 8000
// whose downward crossing lies at `at`.
std::vector<float> Trace(float at) {
    std::vector<float> t(kN, 0.0f);
    for (int i = 30; i <= 40; ++i)
        t[size_t(i)] = 2000.0f * float(i - 30);
    for (int i = 41; i <= 44; ++i)
        t[size_t(i)] = 20000.0f - 4750.0f * float(i - 40);
    for (int i = 45; i < 55; ++i)
        t[size_t(i)] = -1000.0f + 100.0f * float(i - 45);
    if (at > 0) {
        const int k = int(at);
        const float frac = at - float(k);
        for (int i = k - 8; i <= k - 3; ++i)
            t[size_t(i)] = 1600.0f * float(i - (k - 8) + 1);
        t[size_t(k - 2)] = 6000, t[size_t(k - 1)] = 3000;
        t[size_t(k)] = 1000 * (1 - frac) + 1;
        // The line through k and k + 1 crosses zero at k + frac.
        t[size_t(k + 1)] = -(t[size_t(k)]) * (1 - frac) / frac;
        for (int i = k + 2; i < k + 8; ++i)
            t[size_t(i)] = -200;
    }
    return t;
}

void InstallLibrary() {
    std::filesystem::create_directories(ProgramDir());
    std::filesystem::copy_file(GAUGEKIT_FILE, JoinPath(ProgramDir(), "libGaugekit.so"),
                               std::filesystem::copy_options::overwrite_existing);
}

bool Pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Windows closed with delete-on-close go as the event loop would take them.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(2);
    }
    return true;
}

QColor At(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

} // namespace

TEST(Counter, SegmentsOfTwoDigitsOnThePicture) {
    CStaticCounter c;
    c.resize(300, 100);
    c.EditModel().barHeight = 10;
    c.SetDimColor(metrology::Rgb(40, 10, 10));
    c.SetColors(metrology::Rgb(255, 200, 0), metrology::Rgb(0, 0, 0), metrology::Rgb(100, 0, 0));
    c.SetFormat("%d");
    c.SetValue(18, true, 0, 300);
    EXPECT_EQ(c.Model().text, "18");
    const QImage img = c.grab().toImage();
    // H = 100 + 2 - 10: thickness 5, segments 32 long; cells advance by w + 4t.
    const int t = c.Thickness(), w = c.SegmentLength();
    ASSERT_EQ(t, 5);
    ASSERT_EQ(w, 32);
    const QColor lit(255, 200, 0), dim(40, 10, 10);
    const auto top = [&](int x) { return At(img, x + 2 * t + (w - 2 * t) / 2, t); };
    const auto upperRight = [&](int x) { return At(img, x + w + t, (2 * t + w + 2 * t) / 2); };
    const auto middle = [&](int x) { return At(img, x + 2 * t + (w - 2 * t) / 2, w + 3 * t); };
    EXPECT_EQ(top(0), dim);        // "1" has no top
    EXPECT_EQ(upperRight(0), lit);
    EXPECT_EQ(middle(0), dim);
    const int x1 = w + 4 * t;
    EXPECT_EQ(top(x1), lit);       // "8" lights all seven
    EXPECT_EQ(middle(x1), lit);
    // The bar: 18 of 0..300 of the width.
    EXPECT_EQ(c.BarWidth(300), 18);
}

TEST(Counter, ColonPointMinusAndPadding) {
    EXPECT_EQ(CStaticCounter::SegmentMask('-'), 0x02);
    EXPECT_EQ(CStaticCounter::SegmentMask('.'), 0x100);
    EXPECT_EQ(CStaticCounter::SegmentMask(' '), 0);
    metrology::CounterModel m;
    m.SetFormat("%.1f");
    EXPECT_TRUE(m.floatMode);
    m.SetText(-1.04f);
    EXPECT_EQ(m.text, "-1.0");
    EXPECT_FALSE(metrology::CounterModel::IsFloatFormat("f%d"));
    m.SetFormat("%.3d");
    m.SetValue(7, false, 0, 0);
    EXPECT_EQ(m.text, "007");
    // An empty range draws an empty bar rather than dividing by zero.
    CStaticCounter c;
    c.SetValueF(5, true, 3, 3);
    EXPECT_EQ(c.BarWidth(200), 0);
}

TEST(Counter, ClicksStepTheValueWithinItsRange) {
    CStaticCounter c;
    c.resize(200, 80);
    c.SetFormat("%d");
    c.SetValue(5, true, 0, 6);
    QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(c.Model().value, 4);
    QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(50, 40));
    QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(50, 40));
    QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(50, 40));
    EXPECT_EQ(c.Model().value, 6);
    EXPECT_EQ(c.Model().text, "6");
}

TEST(Counter, BarShades) {
    C3DBar b;
    b.SetColor(QColor(230, 100, 20));
    EXPECT_EQ(b.light1, QColor(230, 151, 71));
    EXPECT_EQ(b.light2, QColor(230, 202, 122));
    EXPECT_EQ(b.face, QColor(230, 253, 173));
    EXPECT_EQ(b.dark1, QColor(179, 49, 20));
    EXPECT_EQ(b.dark2, QColor(128, 49, 20));
}

TEST(Readout, RefusesBadTraces) {
    metrology::CDistanceReadout r(nullptr, kRange, kBase);
    std::vector<float> t(16385, 1.0f);
    EXPECT_EQ(r.FeedTrace(t.data(), 1), -7);
    EXPECT_EQ(r.FeedTrace(t.data(), 16385), -7);
    EXPECT_EQ(r.FeedTrace(nullptr, 100), -8);
    EXPECT_EQ(r.FeedTrace(t.data(), 16384), 0);
}

// The seven segments of the character in cell `cell` of a counter's picture, lit or dim.
void ExpectDigit(const CStaticCounter& c, const QImage& img, int cell, char ch, QColor lit, QColor dim) {
    const int t = c.Thickness(), w = c.SegmentLength();
    const int x = cell * (w + 4 * t);
    const int midX = x + 2 * t + (w - 2 * t) / 2, upY = (2 * t + w + 2 * t) / 2, lowY = (w + 4 * t + 2 * w + 3 * t) / 2;
    const struct {
        int bit, px, py;
    } seg[7] = {{0x80, midX, t},          {0x40, x + w + t, upY}, {0x20, x + w + t, lowY}, {0x10, midX, 2 * w + 4 * t},
                {0x08, x + t, lowY},      {0x04, x + t, upY},     {0x02, midX, w + 3 * t}};
    const int mask = CStaticCounter::SegmentMask(ch);
    for (const auto& s : seg)
        EXPECT_EQ(At(img, s.px, s.py), (mask & s.bit) ? lit : dim) << "cell " << cell << " '" << ch << "' bit " << s.bit;
}

// Method 1 from a feeding thread: the reference of 300 traces, then a
// reflection whose delay grows by a known step; the digits follow the
// library's distance through the calibration text's correction.
void RunMethod1(const std::string& calText, int calibrationType, float (*correct)(float)) {
    InstallLibrary();
    WriteBytes(JoinPath(ProgramDir(), "AB-T.cal"), calText);
    QWidget owner;
    QPointer<CBigStringDlg> d = new CBigStringDlg(&owner, kRange, kBase, "AB-T");
    d->m_params.method = 1;
    d->m_params.calibrationType = calibrationType;
    ASSERT_TRUE(d->Create());
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Определение дистанции (см)"));
    metrology::CDistanceReadout* r = d->Readout();
    std::atomic<float> at{0};
    std::atomic<bool> stop{false};
    CBigStringDlg* feed = d.data();
    std::thread feeder([&] {
        // The acquisition worker: a trace whenever it comes round.
        while (!stop) {
            const std::vector<float> t = Trace(r->TracesTaken() < 300 ? 0 : at.load());
            feed->FeedTrace(t.data(), kN);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_TRUE(Pump([&] { return r->TracesTaken() >= 300; }));
    EXPECT_FLOAT_EQ(r->RefPosition(), 44.5f);
    for (float step : {0.0f, 6.0f}) {
        at = 100.25f + step;
        const float expected = correct(LibraryDistance(44.5f, at));
        const std::string text = QString::asprintf("%.1f", double(expected * 100)).toStdString();
        EXPECT_TRUE(Pump([&] { return d->Counter()->Model().text == text; }))
            << "shows " << d->Counter()->Model().text << ", expected " << text;
        // Padded to six cells: " 190.8"; the first digit and the last one.
        const QImage img = d->Counter()->grab().toImage();
        ASSERT_EQ(text.size(), 5u);
        ExpectDigit(*d->Counter(), img, 1, text[0], QColor(200, 255, 0), QColor(10, 40, 10));
        ExpectDigit(*d->Counter(), img, 5, text[4], QColor(200, 255, 0), QColor(10, 40, 10));
    }
    stop = true;
    feeder.join();
    // Cancel closes it; its worker has ended and its values are kept.
    d->reject();
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(r->Stopping());
    delete d.data();
    EXPECT_EQ(GetProfileInt("Metrology", "Rost", -1), 0); // no "D1=": Rost 0
}

TEST(Readout, Method1FollowsTheReflectionThroughThePolynomial) {
    // Pol0 = 10 (cm) over a scale of 100: +0.1 m.
    RunMethod1("10 0 0 0 100\n", 1, [](float x) { return x + 0.1f; });
}

TEST(Readout, Method1FollowsTheReflectionThroughTheTable) {
    // Measured 1.1 and 3.3 are truly 1.0 and 3.0: in between, linearly.
    RunMethod1("1.0 1.1\n3.0 3.3\n", 0, [](float x) { return (3.0f - 1.0f) * (x - 1.1f) / (3.3f - 1.1f) + 1.0f; });
}

// Without a scale (Pol4 = 0) the polynomial cannot apply: the distance goes
// uncorrected and the title says so.
TEST(Readout, PolynomialWithoutScaleShowsTheUncorrectedDistance) {
    InstallLibrary();
    QWidget owner;
    QPointer<CBigStringDlg> d = new CBigStringDlg(&owner, kRange, kBase, "none");
    d->m_params.method = 1;
    ASSERT_TRUE(d->Create());
    metrology::CDistanceReadout* r = d->Readout();
    std::atomic<bool> stop{false};
    CBigStringDlg* feed = d.data();
    std::thread feeder([&] {
        while (!stop) {
            const std::vector<float> t = Trace(r->TracesTaken() < 300 ? 0 : 100.25f);
            feed->FeedTrace(t.data(), kN);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::string text = QString::asprintf("%.1f", double(LibraryDistance(44.5f, 100.25f) * 100)).toStdString();
    EXPECT_TRUE(Pump([&] { return d->Counter()->Model().text == text; })) << d->Counter()->Model().text;
    EXPECT_TRUE(Pump([&] { return d->windowTitle().contains("Pol4 = 0"); })) << d->windowTitle().toStdString();
    stop = true;
    feeder.join();
    d->close();
    EXPECT_TRUE(r->Stopping());
    delete d.data();
}

namespace {

// Horn units: lobes on a zero line, each with a dip before it, so the middle
// of each rising edge lies 3 samples before its peak.
std::vector<float> HornTrace(int second) {
    std::vector<float> t(kN, 0.0f);
    const auto lobe = [&t](int p, float top) {
        t[size_t(p - 6)] = -500;
        for (int d = -5; d <= 5; ++d)
            t[size_t(p + d)] = top * float(6 - std::abs(d)) / 6;
    };
    lobe(20, 20000);
    lobe(100, 4000);
    if (second > 0)
        lobe(second, 9000);
    return t;
}

} // namespace

// Method 2: the reference is the first trace alone; results inside the
// Pol0..Pol1 window are averaged over the last 300, and the counter shows
// the mean. Two thicknesses in turn give their mean.
TEST(Readout, Method2AveragesTheHornThickness) {
    metrology::CDistanceReadout r(nullptr, kRange, 0);
    metrology::ReadoutParams p;
    p.method = 2;
    p.pol[0] = 60;  // the reference within the first 60 samples, reflections from there
    p.pol[1] = 200; // ... up to 200
    r.SetParams(p);
    std::mutex m;
    metrology::CounterModel shown;
    r.m_post = [&](const metrology::CounterModel& c) {
        std::lock_guard<std::mutex> lk(m);
        shown = c;
    };
    r.Start();
    const std::vector<float> first = HornTrace(0);
    ASSERT_EQ(r.FeedTrace(first.data(), kN), 0);
    ASSERT_TRUE(Pump([&] { return r.TracesTaken() == 300; }));
    EXPECT_FLOAT_EQ(r.RefPosition(), 17); // 20 - 3
    // Edges at 97 and 137 or 141: thicknesses from the formula of the horn units.
    const float a = metrology::HornThickness(kRange, kN, 0, 1, 17, 97, 137, 1.024695f);
    const float b = metrology::HornThickness(kRange, kN, 0, 1, 17, 97, 141, 1.024695f);
    const std::string text = QString::asprintf("%.1f", double((a + b) / 2 * 100)).toStdString();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int k = 0; !stop; ++k) {
            const std::vector<float> t = HornTrace(k % 2 ? 144 : 140);
            const long long before = r.TracesTaken();
            r.FeedTrace(t.data(), kN);
            // One trace at a time: both thicknesses enter the mean in turn.
            while (!stop && r.TracesTaken() == before)
                std::this_thread::yield();
        }
    });
    EXPECT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> lk(m);
        return r.TracesMeasured() > 400 && shown.text == text;
    })) << shown.text << " expected " << text;
    stop = true;
    feeder.join();
    r.Stop();
}
