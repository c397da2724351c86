#pragma once
// GSSI's GPS log beside a DZT (.DZG): "$GSSIS,<scan>,<time>" lines, each
// followed by the NMEA sentences ($xxGGA, $xxRMC) logged at that scan.
#include "ForeignSurvey.h"

#include <string>
#include <vector>

namespace dlv {

// The fixes of the log, one at each scan with a GGA (else RMC) sentence, on
// the trace numbers of a DZT of that many channels (every channel of a scan
// gets the scan's fix). While the radar was paused the scan number repeats:
// the first fix of the run ends the traces before it, the last starts the
// traces after it, the ones between are dropped. The fixes' times take the
// dates of the log's RMC sentences, fallbackDay (the DZT's own date) when it
// has none.
// lines, when given, counts what the log held besides fixes.
struct DzgLines {
    int noFix = 0; // GGA of quality 0, RMC marked void
    int bad = 0;   // lines neither a scan line nor a sentence, or garbled
};
std::vector<GeoFix> ReadDzgFixes(const std::string& text, int channels, int fallbackDay = kNoDay,
                                 DzgLines* lines = nullptr);

} // namespace dlv
