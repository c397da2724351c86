// The program on a file, its radar the radar model on a pseudo-terminal and
// "Master.ini" allowing memory writing: "Параметры антенн" and the memory
// dialogs can be looked at from the menu (gui.sh, shot.sh). Not a test.
#include "ModelRadarProgram.h"
#include "Paths.h"

#include <fstream>

int main(int argc, char **argv) {
    dlv::test::ModelRadarProgram program(argc, argv);
    std::ofstream(dlv::JoinPath(dlv::ProgramDir(), "Master.ini")) << "RomRecording=Enable\n";
    return program.Run();
}
