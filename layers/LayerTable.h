#pragma once
// The layer table of a layer set: one row per trace or per interval along the
// profile with the layers' names, depths and thicknesses in centimetres,
// written as an HTML page that spreadsheets open (UTF-8) or as an XLS
// workbook; the road variant lists the concrete layer alone, the marks
// variant the marked traces with time and coordinates.
#include <string>

namespace dlv {

struct LayerTableOptions {
    std::string path;      // ".xls" at the end (any case) selects the workbook
    int columns = 7;       // bit 0 name, bit 1 depth, bit 2 thickness
    int reference = 0;     // mm subtracted from every depth
    int interval = 0;      // mm between rows; 0 or less: one row per trace
    bool downward = true;  // depth - reference, else reference - depth
    bool concrete = false; // only the layer below boundary id 2, the concrete one
    bool kilometres = false;
    bool marks = false;
};

} // namespace dlv
