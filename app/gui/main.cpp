// Delvora32: the GPR survey program.
#include "Delvora32App.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The map window's web view shares GL contexts with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QStringList args = qapp.arguments();
    args.removeFirst();
    dlv::CDelvora32App app;
    dlv::CDelvora32App::Options options;
    options.startDialog = true;
    if (!app.InitInstance(args, options))
        return app.ExitCode();
    const int rc = qapp.exec();
    app.ExitInstance();
    return rc;
}
