// Delvora32: the GPR survey program.
#include "Delvora32App.h"

#include <QApplication>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Commands that do their work without a window.
bool NeedsNoWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "/Split") == 0)
            return true;
    return false;
}

// Whether the X display named by DISPLAY takes a connection: a local display
// (":N") by its socket; a display on another host is left for Qt to try.
bool DisplayReachable() {
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
        return true;
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d)
        return false;
    const std::string display = d;
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix" && host.rfind("/", 0) != 0)
        return true;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const std::string path = "/tmp/.X11-unix/X" + number;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    // The abstract socket first, as libxcb tries it, then the file.
    bool reached = false;
    for (const bool abstract : {true, false}) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const size_t skip = abstract ? 1 : 0;
        if (path.size() + skip >= sizeof addr.sun_path)
            break;
        std::memcpy(addr.sun_path + skip, path.data(), path.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + skip + path.size() + (abstract ? 0 : 1));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
            reached = true;
            break;
        }
    }
    ::close(fd);
    return reached;
}

} // namespace

int main(int argc, char** argv) {
    // A command that needs no window also runs where no display is reachable
    // (a script over ssh, a service): Qt then starts without a screen.
    if (NeedsNoWindow(argc, argv) && !std::getenv("QT_QPA_PLATFORM") && !DisplayReachable())
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
