/*
 * Loads and saves the print layout in the "SectView" section of the settings. Load and Save must
 * use the same key names, spelled exactly as they are, or stored values are lost. headerHeight is
 * not stored and keeps its default of 20.
 */
#include "PrintLayout.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <algorithm>

namespace dlv {

PrintLayout PrintLayout::Load() {
    PrintLayout s;
    s.marginTop = GetProfileInt("SectView", "MarginTop", 0);
    s.marginBottom = GetProfileInt("SectView", "MarginBottom", 0);
    s.marginLeft = GetProfileInt("SectView", "MarginLeft", 0);
    s.marginRight = GetProfileInt("SectView", "MarginRight", 0);
    s.printTable = GetProfileInt("SectView", "PrintTabel", 1) != 0;
    s.printScale = GetProfileInt("SectView", "PrintScale", 1) != 0;
    s.flipImage = GetProfileInt("SectView", "PrintFlipDIB", 0) != 0;
    return s;
}

// The flags are written as 0 or 1, while Load takes any non-zero number as true.
void PrintLayout::Save() const {
    WriteProfileInt("SectView", "MarginTop", marginTop);
    WriteProfileInt("SectView", "MarginBottom", marginBottom);
    WriteProfileInt("SectView", "MarginLeft", marginLeft);
    WriteProfileInt("SectView", "MarginRight", marginRight);
    WriteProfileInt("SectView", "PrintTabel", printTable);
    WriteProfileInt("SectView", "PrintScale", printScale);
    WriteProfileInt("SectView", "PrintFlipDIB", flipImage);
}

} // namespace dlv
