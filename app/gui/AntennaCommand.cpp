#include "AntennaCommand.h"

#include "AntPar.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"

namespace dlv {

void RegisterAntennaCommand(CMainFrame& frame) {
    CDelvora32Doc::s_services.antennaParams = [&frame](CDelvora32Doc&) {
        RunAntennaParams(&frame);
        return true;
    };
}

} // namespace dlv
