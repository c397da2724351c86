#pragma once

namespace dlv {

// Print margins (mm) and options, as the page setup keeps them.
struct PrintLayout {
    int marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0;
    int headerHeight = 20; // mm
    bool printTable = true, printScale = true, flipImage = false;
    static PrintLayout Load();
    void Save() const;
};

} // namespace dlv
