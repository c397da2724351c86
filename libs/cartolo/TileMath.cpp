/*
 * Turns an area in degrees into tile numbers and walks them zoom by zoom. ForEachTile takes the
 * corner tiles from TileX and TileY down to the current zoom and, below it, halves the bounds of
 * the zoom above. TilePath works on its own and names the file of one tile.
 */
#include "TileMath.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace cartolo {

static double TileCount(int z) {
    double n = 1;
    for (int i = 0; i < z; ++i)
        n *= 2;
    return n;
}

// Tile numbers stay well inside int even for coordinates far off the map.
static int ToTile(double v) {
    // The negated test also catches NaN, which TileY yields for a latitude just past a pole;
    // converting NaN to int is undefined.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(std::floor(v));
}

int TileX(double lon, int z) { return ToTile((lon + 180.0) / 360.0 * TileCount(z)); }

int TileY(double lat, int z) {
    const double phi = lat * M_PI / 180.0;
    return ToTile((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * TileCount(z));
}

void ForEachTile(const TileArea& a, const std::function<bool(int, int, int)>& visit) {
    int start = std::clamp(a.startZoom, 0, 19), end = std::clamp(a.endZoom, 0, 19);
    if (start > end)
        std::swap(start, end);
    // Clamped so that the first pass, at end, sets the bounds from the corners before any halving.
    const int current = std::clamp(a.currentZoom, start, end);
    long long xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    for (int z = end; z >= start; --z) {
        if (z >= current) {
            xMin = TileX(a.west, z) - 1LL;
            xMax = TileX(a.east, z) + 1LL;
            yMin = TileY(a.north, z) - 1LL;
            yMax = TileY(a.south, z) + 1LL;
        } else {
            // Halving leans outward: columns 9 to 12 become 4 to 7, although their parents are 4
            // to 6.
            xMin = (xMin - 1) / 2;
            yMin = (yMin - 1) / 2;
            xMax = (long long)std::lround(float(xMax + 1) * 0.5f);
            yMax = (long long)std::lround(float(yMax + 1) * 0.5f);
        }
        if (xMin > xMax)
            std::swap(xMin, xMax);
        if (yMin > yMax)
            std::swap(yMin, yMax);
        const long long n = (long long)TileCount(z);
        for (long long x = std::max(xMin, 0LL); x <= std::min(xMax, n - 1); ++x)
            for (long long y = std::max(yMin, 0LL); y <= std::min(yMax, n - 1); ++y)
                if (!visit(z, int(x), int(y)))
                    return;
    }
}

QString TilePath(const QString& folder, int z, int x, int y) {
    return QDir(folder).path() + QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
}

} // namespace cartolo
