// The unit emulator as a program of its own, for looking at the copy dialog
// in the running program: pu_serve PORT SECONDS serves three .dat and two
// .gpr profiles on 127.0.0.1:PORT (the radar port of the link settings).
#include "PuEmulator.h"

#include <chrono>
#include <cstdlib>
#include <thread>


using namespace dlv;
using namespace dlv::test;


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
        unit.Put(PuEmulator::Field(names[i]), ProfileFile(i, 200 + 50 * i, 256, i < 3));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
