#pragma once
// Button 1255 "Асфальт" of the acquisition window: opens the asphalt dialog,
// loading the layer detector on first use, or closes it again. The detector
// stays across openings. A detector fault closes the dialog and tells the
// operator; recording goes on.
#include "CAutoAsfaltDlg.h"

#include <QPointer>

namespace dlv {

class CAsphaltTracking;

struct AsphaltCommandContext {
    QWidget* scanWindow = nullptr;   // the dialog's owner
    CAsphaltTracking* tracking = nullptr;
    QPointer<CAutoAsfaltDlg>* dialog = nullptr; // the window's open dialog or null
    double permittivity = 0;         // of the live profile header
    QString saveFolder;
    int sweepRange = 0;              // the scan parameters' sweep range, ns
};

void OnAsphalt(const AsphaltCommandContext& context);

// The recording of the acquisition window started or stopped: a new run
// starts with empty result tables and, while the dialog records, a new
// report file; a stop ends the report.
void OnAsphaltRecording(CAutoAsfaltDlg* dialog, bool started);

} // namespace dlv
