// The film of the block window: a block of 46 lines x 101 traces x 64
// samples shown at 800 x 600 (offscreen), its film of 8 depths made through
// the film window; beside it the two halves, the frame drawn in memory and
// the frame encoded. The films' frames per second are the counter "fps".
#include "AviWriter.h"
#include "CreateAVIDlg.h"
#include "Delvora32Doc3d.h"
#include "Delvora32View3d.h"
#include "DibFrame.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSlices = 46, kTraces = 101, kSamples = 64, kFrames = 8;

struct Window {
    Window() {
        char tmpl[] = "/tmp/dlv_film_bench_XXXXXX";
        dir = ::mkdtemp(tmpl);
        dlv::CF4Volume& v = doc.m_volume;
        v.Allocate(kSlices, kTraces, kSamples);
        v.m_header.nStepX = 50;
        v.m_header.nTimeRange = 40;
        v.m_header.fEpsilon = 9;
        v.SetSliceStep(250);
        for (int s = 0; s < kSlices; ++s)
            for (int t = 0; t < kTraces; ++t)
                for (int k = 0; k < kSamples; ++k)
                    v.SetSample(s, t, k, float(3000 * std::sin(0.2 * k + 0.1 * t + 0.3 * s)));
        v.UpdateRange();
        v.CalcDepthScale();
        view = std::make_unique<dlv::CDelvora32View3d>(&doc);
        // Adds what the frame takes from the widget, so that the viewport itself becomes 800 x
        // 600: with a viewport 4 pixels narrower than the widget, the width asked for is 804.
        view->resize(800 + view->width() - view->viewport()->width(), 600 + view->height() - view->viewport()->height());
        view->show();
        view->OnInitialUpdate();
        // Delivers the pending show and resize events now, so they don't fall into the first timed
        // frame.
        QApplication::processEvents();
        dlv::CCreateAVIDlg::s_openFilm = nullptr;
    }
    std::string dir;
    // Declared before view, which holds a pointer to it: members are destroyed in reverse order,
    // so the view goes first.
    dlv::CDelvora32Doc3d doc;
    std::unique_ptr<dlv::CDelvora32View3d> view;
};

// Built on first use and shared by the benchmarks. It must not become a plain global, since
// widgets need the QApplication that main creates first.
Window& TheWindow() {
    static Window w;
    return w;
}

void BM_FilmThroughItsWindow(benchmark::State& state) {
    Window& w = TheWindow();
    for (auto _ : state) {
        auto* dlg = new dlv::CCreateAVIDlg(w.view.get());
        dlg->m_nDepthCount = kSamples;
        dlg->Create();
        dlg->SetBaseName(w.dir + "/film");
        dlg->findChild<QSpinBox*>(QStringLiteral("1322"))->setValue(20);
        // The last depth is included: 20 to 27 makes the 8 frames of kFrames.
        dlg->findChild<QSpinBox*>(QStringLiteral("1323"))->setValue(20 + kFrames - 1);
        QEventLoop loop;
        // Connected before the film starts, so that its end cannot be missed.
        QObject::connect(dlg, &dlv::CCreateAVIDlg::filmFinished, &loop, &QEventLoop::quit);
        dlg->OnCreateAvi();
        // If the film is already done, its quit came before exec and had no effect; entering the
        // loop then would wait forever.
        if (dlg->IsBusy())
            loop.exec();
        delete dlg;
    }
    // The counter is multiplied by the iterations and divided by the time: 8 frames in 200 ms give
    // 40. UseRealTime below makes that the elapsed time, including waits in the event loop.
    state.counters["fps"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilmThroughItsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame drawn as the film draws it: the slice built, the picture rendered.
void BM_FrameDrawn(benchmark::State& state) {
    Window& w = TheWindow();
    QImage img(800, 600, QImage::Format_RGB888);
    int d = 0;
    for (auto _ : state) {
        // Steps through the depths 0 to 63 and starts over, so successive frames build different
        // slices.
        w.view->BuildSliceXY(d++ % kSamples);
        img.fill(Qt::white);
        QPainter p(&img);
        w.view->Render3D(p);
    }
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrameDrawn)->Unit(benchmark::kMillisecond);

// The encoder alone on a drawn frame.
void BM_FrameEncoded(benchmark::State& state) {
    Window& w = TheWindow();
    QImage img(800, 600, QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&img);
        w.view->Render3D(p);
    }
    dlv::CDibFrame frame;
    frame.SetSize(800, 600, 24);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            for (int c = 0; c < 3; ++c)
                frame.Row(y)[3 * x + c] = img.constScanLine(y)[3 * x + 2 - c];
    dlv::CAviWriter writer;
    writer.Open(w.dir + "/frames.avi", 5);
    for (auto _ : state)
        writer.AddFrame(frame);
    writer.Abort();
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrameEncoded)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform when constructed; a value set by
    // the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
