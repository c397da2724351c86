// Writes the test grid (twelve lines, one point reflector under the middle
// lines) into a folder, and the block assembled from it as grid.prd, for
// looking at the block window by hand.
#include "Delvora32Doc3d.h"
#include "GridProfiles.h"
#include "Settings.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    dlv::test::GridLine g;
    g.traces = 41;
    g.samples = 128;
    const auto paths = dlv::test::WriteGrid(dir, 12, g, 250, dlv::test::PointReflector(6, 24, 60, 1));
    dlv::WriteProfileInt("ProfSection", "Ddy", 250);
    dlv::CDelvora32Doc3d::s_askProfiles = [&](const std::string&) { return paths; };
    dlv::CDelvora32Doc3d doc;
    if (!doc.OnNewDocument())
        return 1;
    doc.OnAssemble();
    return doc.OnSaveDocument(dir + "/grid.prd") ? 0 : 1;
}
