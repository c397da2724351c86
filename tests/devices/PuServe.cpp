// The unit emulator as a program of its own, for looking at the copy dialog
// in the running program: pu_serve PORT SECONDS serves three .dat and two
// .gpr profiles on 127.0.0.1:PORT (the radar port of the link settings).
#include "F4Profile.h"
#include "PuEmulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

namespace {

std::vector<uint8_t> Profile(int seed, bool dat) {
    CF4Profile p(false);
    p.AllocTraces(200 + 50 * seed, 256, true);
    for (int t = 0; t < 200 + 50 * seed; ++t)
        for (int s = 0; s < 256; ++s)
            p.SetSample(t, s, float((seed * 131 + t * 17 + s * 5) % 2000 - 1000));
    char name[] = "/tmp/pu_serveXXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    const std::string path = std::string(name) + (dat ? ".dat" : ".gpr");
    if (dat)
        p.ExportGprProf(path);
    else
        p.SaveFile(path);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    std::remove(path.c_str());
    std::remove(name);
    return b;
}

} // namespace

int main(int argc, char **argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 6768;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    FerryPeer peer(port);
    if (!peer.Ok()) {
        std::fprintf(stderr, "pu_serve: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    PuEmulator unit(peer);
    const char *names[] = {"PROF0001.DAT", "PROF0002.DAT", "TUNNEL.DAT", "ROAD.GPR", "BRIDGE.GPR"};
    for (int i = 0; i < 5; ++i)
        unit.Put(PuEmulator::Field(names[i]), Profile(i, i < 3));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
