#pragma once
// The running program with one synthetic profile open, for the tests of the
// profile window's tools.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace dlv::test {

inline constexpr double kPi = std::numbers::pi;
inline constexpr int kTraces = 60, kSamples = 256;

// Two tones on every trace: 0.04 and 0.25 cycles per sample (0.1 and 0.64
// GHz at 100 ns over 256 samples), the first shifting in phase along the line.
inline std::string MakeTwoToneFile(const std::string& name, int samples = kSamples) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, samples, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 100;
    h.nCutSamples = 20;
    h.fEpsilon = 9;
    h.nStepX = 50;
    h.llStartCoordinate = 3000;
    h.dwFlags = F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL;
    for (int t = 0; t < kTraces; ++t) {
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, float(1000 * std::sin(2 * kPi * 0.04 * s + 0.2 * t) + 1000 * std::sin(2 * kPi * 0.25 * s) + t));
        p.m_pTraceHeaders[size_t(t)].nPosition = 50 * t;
    }
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

inline CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

struct Opened {
    CDelvora32App app;
    CDelvora32Doc* doc = nullptr;
    CDelvora32View* view = nullptr;
    explicit Opened(const std::string& path) {
        if (!app.InitInstance({}, Options()))
            return;
        app.MainFrame()->resize(1000, 900);
        app.MainFrame()->show();
        doc = app.OpenDocumentFile(path);
        if (!doc)
            return;
        app.Documents()[0]->frame->resize(900, 750);
        view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
        QApplication::processEvents();
    }
    void Run(unsigned id) {
        app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        app.MainFrame()->UpdateCommands();
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
    // A device point of the view on (trace, sample) as the view maps it.
    QPoint PointOn(int trace, int sample) {
        const QRect c = view->ClientRect();
        for (int y = c.top(); y < c.bottom(); ++y)
            for (int x = c.left(); x < c.right(); ++x) {
                int t, pos, s, v;
                if (view->PointToProfile(QPointF(x, y), &t, &pos, &s, &v) && t == trace && s == sample)
                    return {x, y};
            }
        ADD_FAILURE() << "no point shows trace " << trace << " sample " << sample;
        return {};
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int k = 1; k <= 4; ++k) {
            const QPoint at = from + (to - from) * k / 4;
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
};

// Every sample and trace header of the live profile, to compare bit for bit.
struct Snapshot {
    std::vector<float> samples;
    std::vector<F4TraceHeader> headers;
    int traces = 0, samplesPerTrace = 0;
    explicit Snapshot(CF4Profile& p) : headers(p.m_pTraceHeaders), traces(p.m_header.nTraces), samplesPerTrace(p.m_header.nSamples) {
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < samplesPerTrace; ++s)
                samples.push_back(p.GetSample(t, s));
    }
    bool operator==(const Snapshot& o) const {
        return traces == o.traces && samplesPerTrace == o.samplesPerTrace && samples == o.samples &&
               std::memcmp(headers.data(), o.headers.data(), headers.size() * sizeof(F4TraceHeader)) == 0 &&
               headers.size() == o.headers.size();
    }
};

// Amplitude of a tone over samples 70..169: whole periods of both tones, so
// neither leaks into the other's measure, and clear of the filter's ends.
} // namespace dlv::test
