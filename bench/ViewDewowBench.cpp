// Dewow from the profile window's command on a 100,000 x 512 profile: the
// prompt answered, the undo snapshot, the filter, the range and the new
// image, as the user waits for them. "of_copy" is the rate of a plain copy
// of the samples by the team's threads, timed in the same iteration, over
// the command's time (1: the command costs one copy); "undo_of_copy" the
// same for the Undo that follows each command.
#include "BigProfile.h"
#include "Delvora32View.h"
#include "ParallelTeam.h"
#include "ProcessingDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    std::unique_ptr<QTemporaryDir> settings;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<dlv::CDelvora32Doc> doc;
    std::unique_ptr<dlv::CDelvora32View> view;

    Fixture() {
        settings = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", settings->path().toUtf8());
        qputenv("XDG_DATA_HOME", settings->path().toUtf8());
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_viewdewow";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        doc = dlv::bench::MakeBigDoc();
        doc->m_profile.m_header.nTimeRange = 100;
        view = std::make_unique<dlv::CDelvora32View>(doc.get());
        view->resize(1920, 1080);
        view->OnInitialUpdate();
    }
};

// Answers the command's prompt once it is shown.
void AnswerPrompt() {
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<dlv::CInputParametr*>(QApplication::activeModalWidget());
        if (!d) {
            AnswerPrompt(); // not shown yet
            return;
        }
        d->m_pValue1->setText("12.5");
        d->accept();
    });
}

void TeamCopy(const float* from, float* to, size_t count, int threads) {
#pragma omp parallel num_threads(threads)
    {
        const size_t k = size_t(omp_get_thread_num()), t = size_t(omp_get_num_threads());
        const size_t a = count * k / t, b = count * (k + 1) / t;
        std::memcpy(to + a, from + a, (b - a) * sizeof(float));
    }
}

// Made by the first run and torn down by main: a static left to the exit
// handlers would destroy its windows after Qt's lazily made globals.
std::unique_ptr<Fixture> g_fixture;

void DewowCommand(benchmark::State& state) {
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    Fixture& f = *g_fixture;
    dlv::CF4Profile& p = f.doc->m_profile;
    const size_t count = size_t(p.m_header.nTraces) * size_t(p.m_nStride);
    std::vector<float> copy(count, 1.0f);
    double command = 0, yard = 0, undo = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TeamCopy(p.SampleBlock(), copy.data(), count, dlv::TeamThreads());
        benchmark::DoNotOptimize(copy.data());
        const auto t1 = Clock::now();
        AnswerPrompt();
        f.view->OnCmdMsg(40100); // the Dewow command
        const auto t2 = Clock::now();
        yard += std::chrono::duration<double>(t1 - t0).count();
        command += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        // Back one step, untimed, so that the next snapshot takes the same place.
        state.PauseTiming();
        f.doc->OnEditUndo();
        undo += std::chrono::duration<double>(Clock::now() - t2).count();
        state.ResumeTiming();
    }
    state.counters["of_copy"] = yard / command;
    state.counters["undo_of_copy"] = yard / undo; // the Undo command after it, as a user would

    state.counters["threads"] = dlv::TeamThreads();
}

} // namespace

BENCHMARK(DewowCommand)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
