// Scrolling the profile window one screen on a 100,000 x 512 profile drawn
// one pixel per trace: the scroll and the paint of a 1920 x 1080 window.
#include "BigProfile.h"
#include "Delvora32View.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture {
    std::unique_ptr<QTemporaryDir> settings;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<dlv::CDelvora32Doc> doc;
    std::unique_ptr<dlv::CDelvora32View> view;
    QImage target{1920, 1080, QImage::Format_RGB32};

    Fixture() {
        // The operator's own settings stay untouched.
        settings = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", settings->path().toUtf8());
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_viewscroll";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        doc = dlv::bench::MakeBigDoc();
        dlv::CF4Profile& p = doc->m_profile;
        for (int i = 0; i < 256; ++i)
            p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
        p.m_header.nTimeRange = 100;
        p.m_header.nStepX = 20;
        for (int t = 0; t < 100000; t += 500)
            p.m_pTraceHeaders[size_t(t)].nMarkId = 1;
        view = std::make_unique<dlv::CDelvora32View>(doc.get());
        view->resize(target.size());
        view->OnInitialUpdate();
        const int size[2] = {100000, 512};
        view->SetImageSizeAndScroll(size);
    }
};

void ScrollOneScreen(benchmark::State& state) {
    static Fixture f;
    dlv::CDelvora32View& v = *f.view;
    const int screen = int(f.target.width() / v.ScreenMapping().kx); // logical units
    for (auto _ : state) {
        if (!v.ScrollByOffset(screen, 0))
            v.ScrollByOffset(-v.m_ptScroll.x(), 0); // back to the start at the end
        v.render(&f.target);
    }
    state.counters["image_px"] = double(v.m_nImageWidth);
}

} // namespace

BENCHMARK(ScrollOneScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
