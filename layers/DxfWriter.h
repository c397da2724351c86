#pragma once
// The layer set as an AutoCAD 2004 DXF drawing (text form, AC1018): the
// boundaries as coloured polylines, optional fills, layer numbers, the
// profile's marks, a legend, a distance axis along the top, a depth axis
// along the left, a title and a frame. Texts are written in the legacy code
// page that the header names. Plain C++.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dlv {

class CLayersProf;

struct DxfLayerPoint {
    int index = -1; // of the boundary in the trace's row, -1 absent
    int depth = 0, nextId = -1, nextDepth = 0;
};

struct DxfLayerEntry {
    int first = -1, last = -1, count = 0; // first -1: no trace carries the id
    uint32_t color = 0;                   // 0x00RRGGBB
    int fill = 0;                         // 0 none, 1..19 hatch, 20 solid
    int named = 0;
    std::string name; // UTF-8
    std::vector<DxfLayerPoint> points; // one per trace; empty for an id in use nowhere
};

struct DxfMarkEntry {
    uint32_t id = 0;
    int sample = 0, depth = 0;
    uint32_t value = 0;
    std::string text; // UTF-8
    int trace = 0;
};

struct DxfExportData {
    int traces = 0;
    std::vector<DxfLayerEntry> layers; // 256, by boundary id
    std::vector<DxfMarkEntry> marks;
    std::vector<int> positions; // per trace, mm
    int topDepth = 0;           // mm, the least surface depth
    int64_t startDistance = 0;  // mm
    double depthOffset = 0;     // mm added to depth labels
};

// The layer set as the drawing needs it; step is called once per layer slot.
DxfExportData BuildDxfExportData(const CLayersProf& layers, const std::function<void()>& step = {});

struct DxfOptions {
    int64_t W = 1000, H = 1000; // drawing length and height, mm
    int fV = 0, fH = 0;         // label sizes of the distance and depth axes, mm; 0 = axis off
    int64_t L = 1, D = 1;       // the profile's real length and depth range, mm
    int sV = 0, sH = 0;         // axis steps, mm of profile; 0 or less: the suggested ones
    bool through = false, distanceAxis = true, depthAxis = true, legend = false, byPosition = false, ucs = false,
         marks = false, numbers = false, fill = false, solid = true;
    int u = 1;                 // 1 mm, 10 cm, 100 dm, 1000 m
    std::string unitName;      // caption of both axes
    std::string title;         // the document's title
    std::function<void()> step; // progress, once per stage and layer slot
};

// The steps the options dialog suggests: the distance axis from the width of
// its far-end label, the depth axis from its label size.
int SuggestDistanceStep(int64_t startDistance, int64_t lastPosition, int unit, int labelSize);
int SuggestDepthStep(int labelSize);

// Width and height of a label at size f, estimated by character class.
std::pair<int, int> MeasureDxfLabel(const std::string& utf8, int f);

// Layer names as DXF takes them: the characters it forbids become '_', and
// names that would repeat one another (or layer "0") get the id appended.
std::vector<std::string> DxfLayerNames(const DxfExportData& data);

// Writes the drawing to a temporary file renamed over path when whole; false
// with the system's text in *error.
bool WriteDxf(const std::string& path, const DxfExportData& data, const DxfOptions& options, std::string* error);

} // namespace dlv
