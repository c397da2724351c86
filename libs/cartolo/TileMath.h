#pragma once
// XYZ tile arithmetic of the offline cache: which tiles cover an area over
// a range of zoom levels, and where each one lies in the cache tree.
#include <QString>

#include <functional>

namespace cartolo {

int TileX(double lon, int z);
int TileY(double lat, int z);

struct TileArea {
    double north = 0, west = 0, south = 0, east = 0;
    int startZoom = 0, endZoom = 0, currentZoom = 0;
};

// Calls visit(z, x, y) for every tile of the area, highest zoom first, then
// by column and row; stops early when visit returns false.
void ForEachTile(const TileArea& area, const std::function<bool(int z, int x, int y)>& visit);

// folder/z/x/y.png, from integers only.
QString TilePath(const QString& folder, int z, int x, int y);

} // namespace cartolo
