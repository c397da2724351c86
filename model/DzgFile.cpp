// .DZG reading: scan numbers with their fixes, pauses collapsed.
#include "DzgFile.h"

#include <algorithm>

namespace dlv {

std::vector<GeoFix> ReadDzgFixes(const std::string& text, int channels, int fallbackDay, DzgLines* lines) {
    DzgLines counted;
    channels = std::clamp(channels, 1, 64);
    std::vector<GeoFix> found; // trace: the scan number, until the channels spread them
    // One fix a scan line: its first GGA (with the height), else its first RMC.
    double scan = -1;
    GeoFix best;
    int bestKind = 0; // 0 none, 1 RMC, 2 GGA
    int scanDay = kNoDay; // an RMC's date at this scan
    auto close = [&] {
        if (scan >= 0 && bestKind > 0) {
            if (best.day == kNoDay)
                best.day = scanDay;
            best.trace = scan;
            found.push_back(best);
        }
        bestKind = 0;
        scanDay = kNoDay;
    };
    for (const std::string& line : TextLines(text)) {
        if (TrimText(line).empty())
            continue;
        const size_t at = line.find("$GSSIS,");
        if (at != std::string::npos) {
            close();
            double n = 0;
            scan = ParseNumber(line.substr(at + 7), n) && n >= 0 && n < 2147483647.0 ? n : -1;
            counted.bad += scan < 0;
            continue;
        }
        GeoFix fix;
        const NmeaLine kind = ClassifyNmea(line, fix);
        counted.bad += kind == NmeaLine::Bad;
        counted.noFix += kind == NmeaLine::NoFix;
        if (scan < 0 || kind != NmeaLine::Fix)
            continue;
        if (fix.day != kNoDay)
            scanDay = fix.day;
        const int rank = line.find("GGA,") != std::string::npos ? 2 : 1;
        if (rank > bestKind) {
            best = fix;
            bestKind = rank;
        }
    }
    close();
    if (lines)
        *lines = counted;
    DateFixes(found, fallbackDay);
    // Runs of one scan number: their first and last fix stay.
    std::vector<GeoFix> out;
    for (size_t i = 0; i < found.size(); ++i) {
        const bool first = i == 0 || found[i - 1].trace != found[i].trace;
        const bool last = i + 1 == found.size() || found[i + 1].trace != found[i].trace;
        if (!first && !last)
            continue;
        for (int c = 0; c < channels; ++c) {
            GeoFix g = found[i];
            g.trace = found[i].trace * channels + c;
            out.push_back(g);
        }
    }
    return out;
}

} // namespace dlv
