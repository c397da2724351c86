// The program with its radar the radar model on a pseudo-terminal, the unit
// a metal detector (antenna code 24) whose class 1 level rises and falls
// over the traces: the acquisition window ("Георадар" in the menu, or the
// scanning command) shows the meter for looking at it (shot.sh, gui.sh).
// Not a test.
#include "ModelRadarProgram.h"

#include <cmath>

int main(int argc, char **argv) {
    dlv::test::ModelRadarProgram program(argc, argv);
    program.model.antennaCode = 24;
    // Class 1, the level a slow wave from 0 to 1000 over 400 traces.
    program.model.status = [](int t) {
        const int level = int(500 - 500 * std::cos(t * 2 * M_PI / 400));
        return uint16_t(1 << 4 | (level & 0x3FF) << 6);
    };
    // The model answers when the machine gets round to it.
    dlv::CSerPort::SetAnswerSlack(10000);
    dlv::WriteProfileInt("Scanner Init", "NSample", 256);
    dlv::WriteProfileInt("Scanner Init", "TypeSensor", 13);
    dlv::WriteProfileInt("Scanner Init", "NSum", 1);
    dlv::WriteProfileInt("Scanner Init", "DevSum", 1);
    return program.Run();
}
