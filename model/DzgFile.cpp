// .DZG reading: scan numbers with their fixes, pauses collapsed.
#include "DzgFile.h"

#include <algorithm>

namespace dlv {

std::vector<GeoFix> ReadDzgFixes(const std::string& text, int channels) {
    channels = std::clamp(channels, 1, 64);
    struct ScanFix {
        double scan;
        GeoFix fix;
    };
    std::vector<ScanFix> found;
    // One fix a scan line: its first GGA (with the height), else its first RMC.
    double scan = -1;
    GeoFix best;
    int bestKind = 0; // 0 none, 1 RMC, 2 GGA
    auto close = [&] {
        if (scan >= 0 && bestKind > 0)
            found.push_back({scan, best});
        bestKind = 0;
    };
    for (const std::string& line : TextLines(text)) {
        const size_t at = line.find("$GSSIS,");
        if (at != std::string::npos) {
            close();
            double n = 0;
            scan = ParseNumber(line.substr(at + 7), n) && n >= 0 && n < 2147483647.0 ? n : -1;
            continue;
        }
        GeoFix fix;
        if (scan < 0 || bestKind == 2 || !ParseNmeaFix(line, fix))
            continue;
        const int kind = line.find("GGA,") != std::string::npos ? 2 : 1;
        if (kind > bestKind) {
            best = fix;
            bestKind = kind;
        }
    }
    close();
    // Runs of one scan number: their first and last fix stay.
    std::vector<ScanFix> kept;
    for (size_t i = 0; i < found.size(); ++i) {
        const bool first = i == 0 || found[i - 1].scan != found[i].scan;
        const bool last = i + 1 == found.size() || found[i + 1].scan != found[i].scan;
        if (first || last)
            kept.push_back(found[i]);
    }
    std::vector<GeoFix> out;
    for (const ScanFix& f : kept)
        for (int c = 0; c < channels; ++c) {
            GeoFix g = f.fix;
            g.trace = f.scan * channels + c;
            out.push_back(g);
        }
    return out;
}

} // namespace dlv
