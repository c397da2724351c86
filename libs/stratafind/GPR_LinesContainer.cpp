/*
 * Spreads each trace and each layer request over a row of depth windows and collects their
 * answers. The number of areas decides what a layer number means: a sole area holds layers 0 and 1
 * itself, while with several areas the number picks the area and its layer 0 is used. Areas are
 * owned through raw pointers, created in the constructor or on resizing and deleted on shrinking
 * or destruction. The log is written only when debug is on, and a log that failed to open is
 * skipped without stopping the work.
 */
#include "Stratafind.h"
#include "WorkingArea.h"

#include <algorithm>
#include <cstdio>

GPR_LinesContainer::GPR_LinesContainer(bool realTime_, bool debug_) : debug(debug_), realTime(realTime_)
{
    if (debug) {
        // The log lies in the current folder (the original kept a fixed drive path).
        m_log.open("StratafindLog.txt", std::ios::out | std::ios::trunc);
        if (!m_log)
            std::puts("Error opening file");
    }
    l("GPR_LinesContainer constructor realTime=", int(realTime));
    l("debug=", int(debug));
    workingAreasArr.push_back(new WorkingArea(0, realTime, debug));
}

GPR_LinesContainer::~GPR_LinesContainer()
{
    for (WorkingArea* a : workingAreasArr)
        delete a;
    workingAreasArr.clear();
    l("GPR_LinesContainer DESTRUCTOR");
}

WorkingArea* GPR_LinesContainer::area(int index) const
{
    return index >= 0 && index < areaCount() ? workingAreasArr[index] : nullptr;
}

WorkingArea* GPR_LinesContainer::newArea(int index)
{
    auto* a = new WorkingArea(index, realTime, debug);
    // A new area starts from its own default sign, so the choice made earlier on the container has
    // to be replayed here.
    if (onlyMinMax == 1)
        a->setOnlyMax();
    else if (onlyMinMax == -1)
        a->setOnlyMin();
    return a;
}

void GPR_LinesContainer::setOnlyMin()
{
    onlyMinMax = -1;
    for (WorkingArea* a : workingAreasArr)
        a->setOnlyMin();
}

void GPR_LinesContainer::setOnlyMax()
{
    onlyMinMax = 1;
    for (WorkingArea* a : workingAreasArr)
        a->setOnlyMax();
}

void GPR_LinesContainer::setWorkingAreas(const int* startY, const int* endY, int n)
{
    // Grows and shrinks only at the tail, so the areas that remain are the same objects at the
    // same index; going from 1 to 3 adds indices 1 and 2.
    while (areaCount() < n)
        workingAreasArr.push_back(newArea(areaCount()));
    // A negative n counts as 0; compared raw, the loop would go on to call back() on an empty
    // vector.
    while (areaCount() > std::max(n, 0)) {
        delete workingAreasArr.back();
        workingAreasArr.pop_back();
    }
    l("setWorkingAreas nWorkingAreas=", n);
    for (int i = 0; i < areaCount(); ++i) {
        l("startY=", startY[i]);
        l("endY=", endY[i]);
        workingAreasArr[i]->setWorkingArea(startY[i], endY[i], i, n);
    }
}

void GPR_LinesContainer::setModeLayer(int mode)
{
    for (WorkingArea* a : workingAreasArr)
        a->setModeLayer(mode);
}

void GPR_LinesContainer::addTrace(const short* trace, int nSamples)
{
    for (WorkingArea* a : workingAreasArr)
        a->addTrace(trace, nSamples);
}

void GPR_LinesContainer::addTraceAndGetLastPointsLayers(const short* trace, int nSamples, const int* user,
                                                        int* ret)
{
    l("GPR_LinesContainer START addTraceAndGetLastPointsLayers nSamples=", nSamples);
    l("nAreas=", areaCount());
    if (areaCount() == 1) {
        l("newUserCoordLayers[0]=", user[0]);
        l("newUserCoordLayers[1]=", user[1]);
        workingAreasArr[0]->addTraceAndGetLastPointsLayers(trace, nSamples, user, ret);
    } else {
        for (int i = 0; i < areaCount(); ++i) {
            l("newUserCoordLayers[i]=", user[i]);
            // Each area works on its layer 0 alone: the -1 asks nothing for layer 1, and r[1] is
            // dropped.
            const int u[2] = {user[i], -1};
            int r[2] = {-1, -1};
            workingAreasArr[i]->addTraceAndGetLastPointsLayers(trace, nSamples, u, r);
            ret[i] = r[0];
        }
    }
    l("GPR_LinesContainer END addTraceAndGetLastPointsLayers OK");
}

void GPR_LinesContainer::chooseLayerAuto()
{
    for (WorkingArea* a : workingAreasArr) {
        a->clearAllLayer();
        for (int layer = 0; layer < 2; ++layer) {
            int start = 0;
            for (;;) {
                // Stops at the first trace where a choice succeeds. The outer loop ends because
                // start must grow on each pass: with a chosen line whose end is 40, the next
                // search begins at trace 40, the first one it does not cover.
                for (int x = start; x < a->xTrace; ++x) {
                    l("workingArea->chooseLayerAuto xTrace=", x);
                    const bool ok = a->chooseLayerAuto(layer, x);
                    l("workingArea->chooseLayerAuto ret=", int(ok));
                    if (ok)
                        break;
                }
                GPR_Line* line = nullptr;
                if (a->getLayer(layer, line) < 0) {
                    l("ERROR ret=workingArea->getLayer");
                    break;
                }
                // Each pass follows the chosen line to its end; stop when that
                // gains nothing.
                if (line->end <= start)
                    break;
                start = line->end;
            }
        }
    }
}

void GPR_LinesContainer::clearAllLayer()
{
    for (WorkingArea* a : workingAreasArr)
        a->clearAllLayer();
}

void GPR_LinesContainer::setLayer(int nLayerID, std::vector<short> points, int start)
{
    // With several areas an nLayerID that names no area is ignored.
    if (areaCount() == 1)
        workingAreasArr[0]->setLayer(nLayerID, points, start);
    else if (WorkingArea* a = area(nLayerID))
        a->setLayer(0, points, start);
}

int GPR_LinesContainer::getLayer(int nLayerID, std::vector<short>& points, int& start)
{
    WorkingArea* a = areaCount() == 1 ? workingAreasArr[0] : area(nLayerID);
    if (!a)
        return -1;
    GPR_Line* line = nullptr;
    const int r = a->getLayer(areaCount() == 1 ? nLayerID : 0, line);
    if (r < 0)
        return -1;
    // Copies out, so the caller's vector stays valid when the line is later merged or deleted; on
    // -1 neither output is touched.
    points = line->coordPoints;
    start = line->start;
    return r;
}

int GPR_LinesContainer::setLayerPosition(int nLayerID, int nTraceX, int nSampleY)
{
    WorkingArea* a = areaCount() == 1 ? workingAreasArr[0] : area(nLayerID);
    if (!a)
        return 0;
    return a->setLayerPosition(areaCount() == 1 ? nLayerID : 0, nTraceX, nSampleY) ? 1 : 0;
}

int GPR_LinesContainer::getLineNearestCursor(int x, int y, std::vector<short>& points, int& start)
{
    int best = 100000;
    const GPR_Line* found = nullptr;
    for (WorkingArea* a : workingAreasArr) {
        int index = -1, maxMin = 0;
        const int d = a->getLineNearest(a->onlyMinMax, x, y, index, maxMin);
        // Strictly less, so on equal distances the earlier area wins; a distance of 100000 or more
        // counts as nothing found.
        if (d >= 0 && d < best) {
            best = d;
            found = a->lineAt(index, maxMin);
        }
    }
    if (!found)
        return -1;
    points = found->coordPoints;
    start = found->start;
    return best;
}

void GPR_LinesContainer::l(const char* text)
{
    // Flushed on each entry so that the log is complete up to the last step if the process dies.
    if (debug && m_log)
        m_log << text << '\n' << std::flush;
}

void GPR_LinesContainer::l(const char* text, unsigned int v)
{
    if (debug && m_log)
        m_log << text << v << '\n' << std::flush;
}

void GPR_LinesContainer::l(const char* text, int v)
{
    if (debug && m_log)
        m_log << text << v << '\n' << std::flush;
}

void GPR_LinesContainer::l(const char* text, float v)
{
    if (debug && m_log)
        m_log << text << v << '\n' << std::flush;
}
