// The program with its radar the radar model on a pseudo-terminal, the unit
// a metal detector (antenna code 24) whose class 1 level rises and falls
// over the traces: the acquisition window ("Георадар" in the menu, or the
// scanning command) shows the meter for looking at it (shot.sh, gui.sh).
// Not a test.
#include "Delvora32App.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <QApplication>

#include <cmath>

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    dlv::test::RadarEmulator emu;
    dlv::test::RadarModel model{emu};
    model.antennaCode = 24;
    // Class 1, the level a slow wave from 0 to 1000 over 400 traces.
    model.status = [](int t) {
        const int level = int(500 - 500 * std::cos(t * 2 * M_PI / 400));
        return uint16_t(1 << 4 | (level & 0x3FF) << 6);
    };
    dlv::CRadarDev::SetRequestSpacing(0);
    // The model answers when the machine gets round to it.
    dlv::CSerPort::SetAnswerSlack(10000);
    dlv::WriteProfileInt("Communication settings", "SerialPortNumber", 1);
    dlv::WriteProfileString("Communication settings", "COM1Device", emu.SlavePath());
    dlv::WriteProfileInt("Scanner Init", "NSample", 256);
    dlv::WriteProfileInt("Scanner Init", "TypeSensor", 13);
    dlv::WriteProfileInt("Scanner Init", "NSum", 1);
    dlv::WriteProfileInt("Scanner Init", "DevSum", 1);
    QStringList args = qapp.arguments();
    args.removeFirst();
    dlv::CDelvora32App app;
    if (!app.InitInstance(args))
        return app.ExitCode();
    const int rc = qapp.exec();
    app.ExitInstance();
    return rc;
}
