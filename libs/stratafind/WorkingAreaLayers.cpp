// Which tracked lines are the layers, and how the operator moves them.
#include "WorkingArea.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Takes in one trace, then settles both layers in a fixed order: automatic choice, explicit
// depths, steps to a neighbouring line. Later stages override earlier ones. In user, a value of 0
// or more is a depth, -2 and -3 are steps, and -1 leaves the layer alone. ret gets -1 for a layer
// whose line does not reach the new trace.
void WorkingArea::addTraceAndGetLastPointsLayers(const short* trace, int nSamples, const int* user, int* ret)
{
    ret[0] = ret[1] = -1;
    addTrace(trace, nSamples);
    const int n = xTrace;
    const int c = n - 1;
    for (int layer = 0; layer < 2; ++layer) {
        GPR_Line* line = nullptr;
        // The automatic choice runs only for a layer that is missing or has fallen behind. With n
        // = 100, a line with end 91 gives 10 and is kept, while end 90 gives 11 and is replaced.
        if (getLayer(layer, line) < 0 || n - line->end + 1 > 10)
            chooseLayerAuto(layer, c);
    }
    for (int layer = 0; layer < 2; ++layer)
        if (user[layer] >= 0)
            setLayerPosition(layer, c, user[layer]);
    // Steps come after both explicit depths are applied, so they start from the layer's final line
    // on this trace.
    for (int layer = 0; layer < 2; ++layer)
        if (user[layer] == -2 || user[layer] == -3)
            moveToNextLine(layer, user[layer], c);
    for (int layer = 0; layer < 2; ++layer) {
        GPR_Line* line = nullptr;
        // The line must have a point on the newest trace: start 40 with 60 points matches n = 100,
        // with 59 it does not.
        if (getLayer(layer, line) >= 0 && !line->coordPoints.empty()
            && line->start + static_cast<int>(line->coordPoints.size()) == n)
            ret[layer] = line->lastPoint();
    }
    if (n >= 301) {
        deleteOldLine(linesMax, n - 300);
        deleteOldLine(linesMin, n - 300);
    }
    shortenLongLine();
}

// The next line above (-2) or below (-3) the layer's line on trace x, passing
// over lines at the layer's own depth.
void WorkingArea::moveToNextLine(int nLayerID, int code, int x)
{
    // Only lines that cover x take part, and the layer's own line must be among them, or nothing
    // moves.
    std::vector<GPR_Line*> lines = findAllExistingLine(x);
    std::stable_sort(lines.begin(), lines.end(), [](const GPR_Line* a, const GPR_Line* b) {
        if (a->coordPoints.empty() || b->coordPoints.empty())
            return false;
        return a->lastPoint() < b->lastPoint();
    });
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const GPR_Line* l) { return l->nLayerID == nLayerID; });
    if (it == lines.end() || (*it)->coordPoints.empty())
        return;
    const int y0 = (*it)->lastPoint();
    const long at = it - lines.begin();
    // Depth grows down the sorted list, so -2 walks towards the front and any other code towards
    // the back.
    const long step = code == -2 ? -1 : 1;
    for (long i = at + step; i >= 0 && i < static_cast<long>(lines.size()); i += step) {
        if (lines[i]->coordPoints.empty() || lines[i]->lastPoint() == y0)
            continue;
        // The move is passed on as a depth; setLayerPosition looks up the line there and does the
        // relabelling.
        setLayerPosition(nLayerID, x, lines[i]->lastPoint());
        return;
    }
}

// With fewer than two areas the layer is chosen by a vote over past traces. Otherwise only layer 0
// is chosen, as the strongest line, first near its present depth and then anywhere on the trace.
// Returns false when x is negative or no line qualifies.
bool WorkingArea::chooseLayerAuto(int nLayerID, int x)
{
    if (x < 0)
        return false;
    if (nAreas < 2)
        return chooseLayerAuto_old(nLayerID, x);
    if (nLayerID != 0)
        return false;
    const int r = static_cast<int>(meanDistance);
    std::vector<GPR_Line*> candidates;
    GPR_Line* layer = nullptr;
    if (modeLayer == 0 && getLayer(0, layer) >= 0 && !layer->coordPoints.empty()) {
        // The window is half open: a last point of 120 and a meanDistance of 15.8 give r = 15 and
        // depths 105 to 134.
        const int y0 = layer->lastPoint();
        candidates = getLinesInArea(y0 - r, y0 + r, x);
    }
    if (candidates.empty())
        candidates = findAllExistingLine(x);
    GPR_Line* best = getLineMaxAmp(candidates);
    if (!best)
        return false;
    return setLayerPosition(0, x, best->coordAt(x));
}

// Picks the line most often numbered nLayerID over the last 201 traces up to x. Lines of length
// 200 or less are passed over, and on a tie the earlier line stays.
bool WorkingArea::chooseLayerAuto_old(int nLayerID, int x)
{
    GPR_Line* winner = nullptr;
    // A winner needs at least 67 votes, a third of the 201 traces.
    int bestCount = 66;
    for (GPR_Line* line : currentLines()) {
        if (line->start > x || x >= line->end || line->length <= 200)
            continue;
        int count = 0;
        for (int tr = std::max(line->start, x - 200); tr <= x; ++tr)
            if (line->nambersLayerAuto.at(tr - line->start) == nLayerID)
                ++count;
        if (count > bestCount) {
            bestCount = count;
            winner = line;
        }
    }
    if (!winner) {
        log("ERROR indLineMaxNambersLayer<lines->size()");
        return false;
    }
    return setLayerPosition(nLayerID, x, winner->coordAt(x));
}

// A line's end is one past its last trace, so a line with start 10 and end 20 is found for x from
// 10 to 19.
std::vector<GPR_Line*> WorkingArea::findAllExistingLine(int x) const
{
    std::vector<GPR_Line*> out;
    for (GPR_Line* line : currentLines())
        if (line->start <= x && x < line->end)
            out.push_back(line);
    return out;
}

std::vector<GPR_Line*> WorkingArea::getLinesInArea(int startY, int endY, int x) const
{
    std::vector<GPR_Line*> out;
    for (GPR_Line* line : findAllExistingLine(x)) {
        const int y = line->coordAt(x);
        if (y >= startY && y < endY)
            out.push_back(line);
    }
    return out;
}

// Compares magnitudes, so -900 beats 700. The first of equals wins, and an empty list gives null.
GPR_Line* WorkingArea::getLineMaxAmp(const std::vector<GPR_Line*>& lines)
{
    GPR_Line* best = nullptr;
    for (GPR_Line* line : lines)
        if (!best || std::fabs(line->amplitude) > std::fabs(best->amplitude))
            best = line;
    return best;
}

// Returns the distance in depth to the nearest line covering x, or -1 with index -1 when there is
// none. The index is valid only in the list that maxMin names, so the two belong together for
// lineAt. Mode 0 searches both lists by calling itself for each.
int WorkingArea::getLineNearest(int mode, int x, int y, int& index, int& maxMin) const
{
    index = -1;
    if (mode == 0) {
        int iMax = -1, iMin = -1, sMax = 0, sMin = 0;
        const int dMax = getLineNearest(1, x, y, iMax, sMax);
        const int dMin = getLineNearest(-1, x, y, iMin, sMin);
        // A distance of -1 means nothing was found, so it is ruled out before comparing. At equal
        // distances the line from linesMin wins.
        if (dMin >= 0 && (dMax < 0 || dMin <= dMax)) {
            index = iMin;
            maxMin = -1;
            return dMin;
        }
        if (dMax >= 0) {
            index = iMax;
            maxMin = 1;
        }
        return dMax;
    }
    if (mode != 1 && mode != -1)
        return -1;
    const auto& lines = mode == 1 ? linesMax : linesMin;
    int best = 10000000;
    for (size_t i = 0; i < lines.size(); ++i) {
        const GPR_Line* line = lines[i];
        if (line->start > x || x >= line->end)
            continue;
        const int d = std::abs(y - line->coordAt(x));
        if (d < best) {
            best = d;
            index = static_cast<int>(i);
            maxMin = mode;
            if (d == 0)
                break;
        }
    }
    return index < 0 ? -1 : best;
}

GPR_Line* WorkingArea::lineAt(int index, int maxMin) const
{
    const auto& lines = maxMin == 1 ? linesMax : linesMin;
    return index >= 0 && index < static_cast<int>(lines.size()) ? lines[index] : nullptr;
}

// Puts a layer on the line nearest depth y at trace x. In real time the layer is just a label on a
// tracked line; otherwise linesLayers owns a separate copy that is cut and extended.
bool WorkingArea::setLayerPosition(int nLayerID, int x, int y)
{
    int index = -1, maxMin = 0;
    getLineNearest(onlyMinMax, x, y, index, maxMin);
    GPR_Line* nearest = lineAt(index, maxMin);
    if (!nearest) {
        log("setLayerPosition nearestLine==0 return false;");
        return false;
    }
    if (realTime) {
        // Drops both the layer's old line and any other label on the nearest one, so a line
        // carries one layer and a layer has one line.
        std::erase_if(pointerlineLayers, [&](GPR_Line* l) {
            if (l->nLayerID != nLayerID && l != nearest)
                return false;
            l->nLayerID = -1;
            return true;
        });
        nearest->nLayerID = nLayerID;
        pointerlineLayers.push_back(nearest);
        return true;
    }
    for (;;) {
        auto it = std::find_if(linesLayers.begin(), linesLayers.end(),
                               [&](const GPR_Line* l) { return l->nLayerID == nLayerID; });
        if (it == linesLayers.end()) {
            // A new layer takes the whole nearest line, including its traces before x.
            auto* copy = new GPR_Line(*nearest);
            copy->nLayerID = nLayerID;
            linesLayers.push_back(copy);
            return true;
        }
        GPR_Line* layer = *it;
        // A layer that begins after x has nothing to keep, so it is freed and the next pass makes
        // a new copy.
        if (layer->start > x) {
            delete layer;
            linesLayers.erase(it);
            continue;
        }
        // The copy keeps its own traces before x and takes the nearest
        // line's from x on, joined without repeating a trace.
        while (layer->end > x && layer->length > 0)
            layer->removeLastPoint();
        const int fillAmp = static_cast<int>(layer->amplitude);
        // Traces that neither line covers get depth -1. If the layer ends at 80 and the nearest
        // line runs from 90 to 149, traces 80 to 89 are filled and the rest copied.
        while (layer->end < nearest->start)
            layer->addPoint(-1, static_cast<float>(fillAmp), -1);
        const float amp = std::trunc(nearest->amplitude);
        for (int tr = layer->end; tr < nearest->end; ++tr)
            layer->addPoint(nearest->coordAt(tr), amp, -1);
        return true;
    }
}

// Frees the id from its present holder, then the line from its present label, before joining them.
// An id of -1 only removes the label.
void WorkingArea::assignLayerId(int id, GPR_Line* line)
{
    auto first = std::find_if(pointerlineLayers.begin(), pointerlineLayers.end(),
                              [id](const GPR_Line* l) { return l->nLayerID == id; });
    if (first != pointerlineLayers.end()) {
        (*first)->nLayerID = -1;
        pointerlineLayers.erase(first);
    }
    auto self = std::find(pointerlineLayers.begin(), pointerlineLayers.end(), line);
    if (self != pointerlineLayers.end()) {
        line->nLayerID = -1;
        pointerlineLayers.erase(self);
    }
    if (id != -1) {
        line->nLayerID = id;
        pointerlineLayers.push_back(line);
    }
}

// Returns the position in the list that the current mode uses, or -1 with line set to null.
int WorkingArea::getLayer(int nLayerID, GPR_Line*& line) const
{
    const auto& list = realTime ? pointerlineLayers : linesLayers;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->nLayerID == nLayerID) {
            line = list[i];
            return static_cast<int>(i);
        }
    line = nullptr;
    return -1;
}

// Replaces a stored layer with the given depths, one per trace from start. Empty input leaves the
// old layer as it is.
void WorkingArea::setLayer(int nLayerID, const std::vector<short>& points, int start)
{
    if (points.empty())
        return;
    auto* line = new GPR_Line(start, points[0], 0, 0);
    for (size_t i = 1; i < points.size(); ++i)
        line->addPoint(points[i], 0, nLayerID);
    line->nLayerID = nLayerID;
    std::erase_if(linesLayers, [nLayerID](GPR_Line* l) {
        if (l->nLayerID != nLayerID)
            return false;
        delete l;
        return true;
    });
    linesLayers.push_back(line);
}

// Frees only the copies in linesLayers; pointerlineLayers holds borrowed lines and is not touched.
void WorkingArea::clearAllLayer()
{
    for (GPR_Line* l : linesLayers)
        delete l;
    linesLayers.clear();
}

void WorkingArea::setOnlyMin()
{
    // The filter is set before the layers are chosen again, because setLayerPosition reads it.
    // Before the first trace x is -1 and the choice does nothing.
    onlyMinMax = -1;
    if (realTime) {
        chooseLayerAuto(0, xTrace - 1);
        chooseLayerAuto(1, xTrace - 1);
    }
}

void WorkingArea::setOnlyMax()
{
    onlyMinMax = 1;
    if (realTime) {
        chooseLayerAuto(0, xTrace - 1);
        chooseLayerAuto(1, xTrace - 1);
    }
}

void WorkingArea::setWorkingArea(int startY, int endY, int areaID_, int nAreas_)
{
    workingAreaStartY = startY;
    workingAreaEndY = endY;
    areaID = areaID_;
    // nAreas must be stored before the calls below, as it decides which way chooseLayerAuto goes.
    nAreas = nAreas_;
    if (realTime) {
        chooseLayerAuto(0, xTrace - 1);
        chooseLayerAuto(1, xTrace - 1);
    }
}
