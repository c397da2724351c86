// The program with its acquisition window open, the radar the radar model on
// a pseudo-terminal walking the tape's ellipse (sensor type 7): the window's
// panels can be looked at during a recording (shot.sh, gui.sh). Not a test.
// DLV_DEMO_UNIT_SAMPLES=2048 makes the unit one with block reads that allows
// that many samples; DLV_DEMO_LATE_BLOCK=3 records four blocks whose third
// unit does not report, so the antenna-detection window stays up.
#include "MainFrame.h"
#include "ModelRadarProgram.h"
#include "ScanCommand.h"

#include <QAction>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdlib>

int main(int argc, char **argv) {
    dlv::test::ModelRadarProgram program(argc, argv);
    for (const auto &[key, v] : std::initializer_list<std::pair<const char *, int>>{
             {"NSample", 256}, {"CmdGetData", 9}, {"Scan Mode", 1}, {"TypeSensor", 7}, {"WheelDim", 36},
             {"WheelNPulses", 64}, {"BaseRul", 1000}, {"PlayDing", 0}})
        dlv::WriteProfileInt("Scanner Init", key, v);
    const auto at = [](int t) { return std::array<double, 2>{500 + 300 * std::cos(t * 0.01), 500 + 200 * std::sin(t * 0.01)}; };
    const double k = M_PI * 36 / 64;
    dlv::test::RadarModel &model = program.model;
    // DLV_DEMO_UNIT_SAMPLES=N: a unit with block reads that allows N samples.
    if (const char *n = std::getenv("DLV_DEMO_UNIT_SAMPLES")) {
        model.capabilities = 4;
        model.Locked([&] {
            model.unitId.traceLength = uint16_t(std::atoi(n));
            model.unitId.maxCoarse = 16;
            model.unitId.maxFine = 4;
        });
    }
    // DLV_DEMO_LATE_BLOCK=N: four blocks, unit N late to report.
    if (const char *n = std::getenv("DLV_DEMO_LATE_BLOCK")) {
        dlv::WriteProfileInt("Scanner Init", "MultiChanal", 1);
        dlv::WriteProfileInt("Scanner Init", "NumBlocks", 4);
        model.channelCount = 4;
        model.lateChannel = std::atoi(n);
        model.unitsLate = true;
        // The late unit reports after 14 s: "Использовать" pressed before keeps the blocks found so far.
        QTimer::singleShot(14000, [&model] { model.unitsLate = false; });
    }
    model.Locked([&] {
        model.counter = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0], at(t)[1]) / k)); };
        model.status2 = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0] - 1000, at(t)[1]) / k)); };
    });
    return program.Run([](dlv::CDelvora32App &app) {
        QTimer::singleShot(500, [&app] {
            if (QAction *a = app.MainFrame()->Command(dlv::kScanCommand))
                a->trigger();
        });
    });
}
