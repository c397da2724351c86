// Frame time of the acquisition window's fast display while a feeder thread
// colours and writes 2,000 traces of 512 samples a second into it, as the
// worker of a fast radar does. Needs an X server with OpenGL:
//   xvfb-run -a build/bin/bench_fastdisplay
#include "CDX9TraceDisplay.h"
#include "ColumnColouring.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

QApplication &App() {
    static int argc = 1;
    static char name[] = "bench_fastdisplay";
    static char *argv[] = {name, nullptr};
    // Presentation does not wait for the vertical retrace, as in the program.
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(f);
    // Never torn down: the OpenGL driver's own exit handlers run after static destructors.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

void BM_FastDisplayFrame(benchmark::State &state) {
    App();
    constexpr int kSamples = 512, kRate = 2000;
    dlv::CDX9TraceDisplay d;
    d.resize(1000, 512);
    d.show();
    d.Resize(kSamples, 1000, 1);
    const auto shown = std::chrono::steady_clock::now();
    while (!d.Surface()->isExposed() && std::chrono::steady_clock::now() - shown < std::chrono::seconds(5))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QEvent first(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(d.Surface(), &first);
    if (!d.Surface()->isExposed() || !d.Surface()->context()) {
        state.SkipWithError("the display's window was not shown with OpenGL");
        return;
    }
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t(i * 0x010101);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> fed{0};
    std::thread feeder([&] {
        std::vector<float> trace(kSamples);
        std::vector<uint32_t> column(kSamples), marker(kSamples);
        const auto start = std::chrono::steady_clock::now();
        float ref = 0;
        for (int64_t t = 0; !stop; ++t) {
            // Keep to the rate: trace t is due at t / kRate seconds.
            const auto due = start + std::chrono::microseconds(t * 1000000 / kRate);
            std::this_thread::sleep_until(due);
            for (int i = 0; i < kSamples; ++i)
                trace[size_t(i)] = 10000.f * std::sin(0.05f * float(i) + 0.01f * float(t));
            ref = dlv::UpdateReference(ref, trace.data(), kSamples);
            dlv::ColourColumn(trace.data(), kSamples, palette, dlv::MakeColourScale(ref, 0, 700, 700, 0), {},
                              column.data());
            for (int i = 0; i < kSamples; ++i)
                marker[size_t(i)] = trace[size_t(i)] > 0 ? 0x00FFFFFFu : 0u;
            d.AddTraceColumn(column.data(), marker.data(), kSamples, int(t % 1000), true);
            fed.fetch_add(1);
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    const int64_t fedBefore = fed.load();
    // One frame as the display's timer asks for it: drawn, presented, finished.
    QOpenGLWindow *surface = d.Surface();
    for (auto _ : state) {
        QEvent frame(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(surface, &frame);
        if (QOpenGLContext *c = surface->context()) {
            surface->makeCurrent();
            c->functions()->glFinish();
            surface->doneCurrent();
        }
        QApplication::processEvents();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stop = true;
    feeder.join();
    state.counters["traces_per_s"] = double(fed.load() - fedBefore) / seconds;
    state.counters["frame_ms"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FastDisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
