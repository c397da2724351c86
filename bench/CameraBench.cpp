// The camera's cost to the acquisition worker at 640 x 480: GrabFrame (the
// newest frame copied out of the feed under its lock and turned into an
// image), and a whole automatic frame (the grab and the JPEG the picture
// record keeps). Counter "per_trace_every_5": the frame's share of each
// trace when frames are taken every 5 traces; compare with the trace period
// of bench_radarpty (the emulator's fastest rate).
#include "CameraFeed.h"
#include "ImageCodec.h"
#include "QtImageCodec.h"

#include <benchmark/benchmark.h>

using namespace dlv;

namespace {

CCameraFeed &Feed640() {
    static CCameraFeed feed;
    static bool ready = [] {
        CameraFrame f;
        f.width = 640;
        f.height = 480;
        f.data.resize(size_t(640) * 480 * 3);
        for (size_t i = 0; i < f.data.size(); ++i)
            f.data[i] = (unsigned char)(i * 7 / 3);
        feed.SetOpen(true);
        feed.SetConnected(true);
        feed.Replace(f);
        return true;
    }();
    (void)ready;
    return feed;
}

void BM_GrabFrame(benchmark::State &state) {
    CCameraFeed &feed = Feed640();
    CImage img;
    for (auto _ : state) {
        feed.Grab(img);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.counters["per_trace_every_5"] =
        benchmark::Counter(double(state.iterations()) * 5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrabFrame)->Unit(benchmark::kMicrosecond);

void BM_GrabAndEncode(benchmark::State &state) {
    QtImageCodec::Install();
    CCameraFeed &feed = Feed640();
    CImage img;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        feed.Grab(img);
        ImageCodec()->Encode(img, ImageEncoder::Jpeg, 50, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["per_trace_every_5"] =
        benchmark::Counter(double(state.iterations()) * 5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrabAndEncode)->Unit(benchmark::kMicrosecond);

} // namespace
