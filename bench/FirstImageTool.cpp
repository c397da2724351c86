// Time to the first picture of a compressed profile opened in the program,
// beside the time of its whole load in the same run:
//   bench_first_image make FILE TRACES SAMPLES   writes a compressed profile
//   bench_first_image open FILE [ROUNDS]         opens it in the program
// Each round opens the file through the application's open (the window
// appears, the traces show as they arrive; it prints when the first picture,
// a picture with traces of every stream and a whole first screen came), then
// loads it once more without a window, and times lbzip2's decode of the same
// compressed body on the same processors (the yardstick: the whole first
// screen's time over lbzip2's, with their medians at the end). Offscreen
// unless QT_QPA_PLATFORM says otherwise.
#include "BackgroundOpen.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "ProfileLoadView.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

using namespace dlv;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Make(const std::string& path, int traces, int samples) {
    CF4Profile p(false);
    if (!MakeDemoProfile(p, traces, samples))
        return 1;
    p.m_header.dwFlags |= F4F_BZIP2;
    return p.SaveFile(path) ? 0 : 1;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The compressed body of the profile (its header and end word left out), as
// lbzip2 reads it.
std::string WriteBody(const std::string& path) {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly) || in.size() < 516)
        return {};
    const QByteArray all = in.readAll();
    const std::string body = path + ".body.bz2";
    QFile out(QString::fromStdString(body));
    if (!out.open(QIODevice::WriteOnly) || out.write(all.mid(512, all.size() - 516)) != all.size() - 516)
        return {};
    return body;
}

// Seconds lbzip2 takes to decode the body with a thread per processor this
// process may run on (taskset holds for the child too); -1 without lbzip2.
double LbzipSeconds(const std::string& body) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
    QProcess lbzip2;
    lbzip2.setStandardInputFile(QString::fromStdString(body));
    lbzip2.setStandardOutputFile(QProcess::nullDevice());
    const Clock::time_point t0 = Clock::now();
    lbzip2.start(QStringLiteral("lbzip2"), {QStringLiteral("-d"), QStringLiteral("-n"), QString::number(cpus)});
    if (!lbzip2.waitForFinished(600000) || lbzip2.exitStatus() != QProcess::NormalExit || lbzip2.exitCode() != 0)
        return -1;
    return Seconds(t0, Clock::now());
}

int Open(const std::string& path, int rounds) {
    const std::string body = WriteBody(path);
    std::vector<double> screens, lbzips, ratios;
    CDelvora32App app;
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    if (!app.InitInstance({}, o))
        return 1;
    app.MainFrame()->resize(1280, 900);
    app.MainFrame()->show();
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start, window, picture, everyStream, whole;
        int shown = 0, streams = 0, columns = 0;
        bool seenEvery = false, seenWhole = false;
        BackgroundOpenTestHooks().windowMade = [&](CProfileLoadView& view) {
            window = Clock::now();
            view.onPicture = [&, v = &view](int traces, int drawn) {
                const Clock::time_point now = Clock::now();
                if (shown == 0) {
                    picture = now;
                    shown = traces;
                }
                const int spans = int(v->ShownSpans().size());
                if (spans > streams)
                    streams = spans;
                // Every stream of the file has brought traces.
                if (!seenEvery && spans > 1 && spans == v->Streams()) {
                    everyStream = now;
                    seenEvery = true;
                }
                if (!seenWhole && drawn >= v->ScrollArea()->viewport()->width()) {
                    whole = now;
                    seenWhole = true;
                }
                columns = std::max(columns, drawn);
            };
        };
        start = Clock::now();
        CDelvora32Doc* doc = app.OpenDocumentFile(path);
        if (!doc)
            return 1;
        // The profile window's first picture ends the open.
        QApplication::processEvents();
        const Clock::time_point loaded = Clock::now();
        const int traces = doc->m_profile.m_header.nTraces;
        app.CloseDocument(doc);
        QApplication::processEvents();
        const Clock::time_point h0 = Clock::now();
        CF4Profile headless(false);
        if (!headless.LoadFile(path))
            return 1;
        const double plain = Seconds(h0, Clock::now());
        const auto at = [&](bool seen, Clock::time_point t) { return seen ? Seconds(start, t) : -1.0; };
        // The whole first screen: a load picture with every column drawn, else
        // the profile window at the open's end.
        const double screen = seenWhole ? Seconds(start, whole) : Seconds(start, loaded);
        const double lbzip = body.empty() ? -1 : LbzipSeconds(body);
        std::printf("window %.3f s  first picture %.3f s (%d of %d traces)  every stream %.3f s (%d spans)  "
                    "whole first screen %.3f s  open %.3f s  headless load %.3f s  first picture / headless %.2f  "
                    "whole screen / headless %.2f  lbzip2 -d %.3f s  whole screen / lbzip2 %.2f\n",
                    Seconds(start, window), at(shown > 0, picture), shown, traces, at(seenEvery, everyStream),
                    streams, screen, Seconds(start, loaded), plain, shown ? Seconds(start, picture) / plain : -1.0,
                    screen / plain, lbzip, lbzip > 0 ? screen / lbzip : -1.0);
        std::fflush(stdout);
        screens.push_back(screen);
        if (lbzip > 0) {
            lbzips.push_back(lbzip);
            ratios.push_back(screen / lbzip);
        }
    }
    std::printf("median of %d: whole first screen %.3f s  lbzip2 -d %.3f s  whole screen / lbzip2 %.2f\n", rounds,
                Median(screens), Median(lbzips), Median(ratios));
    if (!body.empty())
        QFile::remove(QString::fromStdString(body));
    BackgroundOpenTestHooks() = {};
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "make" && argc == 5)
        return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "open" && (argc == 3 || argc == 4)) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication qapp(argc, argv);
        return Open(argv[2], argc == 4 ? std::atoi(argv[3]) : 3);
    }
    std::fprintf(stderr, "usage: bench_first_image make FILE TRACES SAMPLES | open FILE [ROUNDS]\n");
    return 2;
}
