// The program with its acquisition window open, the radar the radar model on
// a pseudo-terminal walking the tape's ellipse (sensor type 7): the window's
// panels can be looked at during a recording (shot.sh, gui.sh). Not a test.
#include "Delvora32App.h"
#include "MainFrame.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "ScanCommand.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <array>
#include <cmath>

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    dlv::test::RadarEmulator emu;
    dlv::test::RadarModel model{emu};
    dlv::CRadarDev::SetRequestSpacing(0);
    dlv::WriteProfileInt("Communication settings", "SerialPortNumber", 1);
    dlv::WriteProfileString("Communication settings", "COM1Device", emu.SlavePath());
    for (const auto &[key, v] : std::initializer_list<std::pair<const char *, int>>{
             {"NSample", 256}, {"CmdGetData", 9}, {"Scan Mode", 1}, {"TypeSensor", 7}, {"WheelDim", 36},
             {"WheelNPulses", 64}, {"BaseRul", 1000}, {"PlayDing", 0}})
        dlv::WriteProfileInt("Scanner Init", key, v);
    const auto at = [](int t) { return std::array<double, 2>{500 + 300 * std::cos(t * 0.01), 500 + 200 * std::sin(t * 0.01)}; };
    const double k = M_PI * 36 / 64;
    model.Locked([&] {
        model.counter = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0], at(t)[1]) / k)); };
        model.status2 = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0] - 1000, at(t)[1]) / k)); };
    });
    QStringList args = qapp.arguments();
    args.removeFirst();
    dlv::CDelvora32App app;
    if (!app.InitInstance(args))
        return app.ExitCode();
    QTimer::singleShot(500, [&] {
        if (QAction *a = app.MainFrame()->Command(dlv::kScanCommand))
            a->trigger();
    });
    const int rc = qapp.exec();
    app.ExitInstance();
    return rc;
}
