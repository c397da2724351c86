#pragma once
// The look-at programs over the radar model: the program on the command
// line's files, its radar on COM1 the model behind a pseudo-terminal,
// requests sent without spacing. Set the model and the settings up, then Run.
#include "Delvora32App.h"
#include "ModelOnCom1.h"
#include "RadarModel.h"

#include <QApplication>

#include <functional>

namespace dlv::test {

class ModelRadarProgram {
    // First: the emulator and the program come after it.
    QApplication m_qapp;

public:
    RadarEmulator emu;
    RadarModel model{emu};

    ModelRadarProgram(int& argc, char** argv) : m_qapp(SharedContexts(argc), argv) {
        PutModelOnCom1(emu);
    }

    // Runs the program until it quits; `started` once it is up.
    int Run(const std::function<void(CDelvora32App&)>& started = {}) {
        QStringList args = m_qapp.arguments();
        args.removeFirst();
        CDelvora32App app;
        if (!app.InitInstance(args))
            return app.ExitCode();
        if (started)
            started(app);
        const int rc = m_qapp.exec();
        app.ExitInstance();
        return rc;
    }

private:
    // The program's GL windows share their contexts: set before the application exists.
    static int& SharedContexts(int& argc) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return argc;
    }
};

} // namespace dlv::test
