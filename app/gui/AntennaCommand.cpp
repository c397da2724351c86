/*
 * Connects the antenna parameters dialog to the main window, the document's event log and the
 * dialogs it opens. RegisterAntennaCommand stores three functions in static service slots; each
 * copies values into a dialog's own structure and back only after it is confirmed, so cancelling
 * changes nothing. The first keeps a reference to the frame, which must outlive it.
 */
#include "AntennaCommand.h"

#include "AntPar.h"
#include "CWheelPropertes.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"
#include "MetrologyParameters.h"
#include "RomDialogText.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace dlv {

void RegisterAntennaCommand(CMainFrame& frame) {
    CDelvora32Doc::s_services.antennaParams = [&frame](CDelvora32Doc& doc) {
        // What the memory dialogs write is told in this document's event log.
        RomEventLog() = [&doc](const std::string& line) {
            if (doc.m_pEventDlg)
                doc.m_pEventDlg->AddText(line);
        };
        // The log function refers to doc, so it is removed on leaving the scope, even through an
        // exception; otherwise later lines would reach a document that may be gone.
        struct Unhook {
            ~Unhook() { RomEventLog() = nullptr; }
        } unhook;
        RunAntennaParams(&frame);
        return true;
    };
    // The unit's metrology block: the four thresholds, then P0..P4.
    CAntPar::s_services.metrologyParams = [](QWidget* parent, int (&params)[4], float (&coefficients)[5]) {
        MetrologyParams m;
        m.firstAmp = params[0];
        m.lastAmp = params[1];
        m.uklon = params[2];
        m.rost = params[3];
        m.correction = false;
        m.calibrationType = 1;
        std::copy(std::begin(coefficients), std::end(coefficients), m.p);
        if (!RunMetrologyParametersDialog(parent, m, false))
            return false;
        params[0] = m.firstAmp;
        params[1] = m.lastAmp;
        params[2] = m.uklon;
        params[3] = m.rost;
        std::copy(std::begin(m.p), std::end(m.p), coefficients);
        return true;
    };
    CAntPar::s_services.sensorSettings = [](QWidget* parent, CRadarDev* device, AntParWheel& wheel) {
        WheelSettings s;
        s.pulses = wheel.wheelPulses;
        s.diameter = wheel.wheelDim;
        s.sensorType = wheel.sensorType;
        s.tapeBase = wheel.baseRuler;
        s.reversed = wheel.wheelReverse;
        s.radar = device;
        if (!RunWheelPropertiesDialog(parent, s))
            return false;
        wheel.wheelReverse = s.reversed;
        // The sign of the pulse count is dropped, since direction is carried by wheelReverse.
        wheel.wheelPulses = std::abs(s.pulses);
        wheel.wheelDim = s.diameter;
        wheel.sensorType = s.sensorType;
        wheel.baseRuler = s.tapeBase;
        return true;
    };
}

} // namespace dlv
