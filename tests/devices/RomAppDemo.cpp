// The program on a file, its radar the radar model on a pseudo-terminal and
// "Master.ini" allowing memory writing: "Параметры антенн" and the memory
// dialogs can be looked at from the menu (gui.sh, shot.sh). Not a test.
#include "Delvora32App.h"
#include "Paths.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <QApplication>

#include <fstream>

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    dlv::test::RadarEmulator emu;
    dlv::test::RadarModel model{emu};
    dlv::CRadarDev::SetRequestSpacing(0);
    dlv::WriteProfileInt("Communication settings", "SerialPortNumber", 1);
    dlv::WriteProfileString("Communication settings", "COM1Device", emu.SlavePath());
    std::ofstream(dlv::JoinPath(dlv::ProgramDir(), "Master.ini")) << "RomRecording=Enable\n";
    QStringList args = qapp.arguments();
    args.removeFirst();
    dlv::CDelvora32App app;
    if (!app.InitInstance(args))
        return app.ExitCode();
    const int rc = qapp.exec();
    app.ExitInstance();
    return rc;
}
