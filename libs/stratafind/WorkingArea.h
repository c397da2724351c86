#pragma once
// One depth window of the incoming traces: conditions each trace, follows its
// amplitude extremes from trace to trace as lines, and keeps two of them as
// the layers 0 and 1. Runs on the caller's thread; not locked.
#include "GPR_Line.h"

#include <fstream>
#include <vector>

class WorkingArea {
public:
    WorkingArea(int areaID, bool realTime, bool debug);
    ~WorkingArea();
    WorkingArea(const WorkingArea&) = delete;
    WorkingArea& operator=(const WorkingArea&) = delete;

    // The tracking step: lines are continued and started, never deleted here.
    void addTrace(const short* trace, int nSamples);
    // Tracking plus layer work; retCoordLayers gets each layer's depth on this
    // trace or -1. User codes: >= 0 a depth, -1 none, -2 next above, -3 below.
    void addTraceAndGetLastPointsLayers(const short* trace, int nSamples, const int* newUserCoordLayers,
                                        int* retCoordLayers);

    bool chooseLayerAuto(int nLayerID, int x);
    bool chooseLayerAuto_old(int nLayerID, int x);
    bool setLayerPosition(int nLayerID, int nTraceX, int nSampleY);
    // Index of the layer in its list and the line, or -1 and nullptr.
    int getLayer(int nLayerID, GPR_Line*& line) const;
    void setLayer(int nLayerID, const std::vector<short>& points, int start);
    void clearAllLayer();
    void setOnlyMin();
    void setOnlyMax();
    void setWorkingArea(int startY, int endY, int areaID, int nAreas);
    void setModeLayer(int mode) { modeLayer = mode; }

    std::vector<GPR_Line*> findAllExistingLine(int x) const;
    std::vector<GPR_Line*> getLinesInArea(int startY, int endY, int x) const;
    static GPR_Line* getLineMaxAmp(const std::vector<GPR_Line*>& lines);
    // Distance of the line nearest (x, y) of mode +1 maxima, -1 minima, 0
    // both; index in its list and its sign; -1 when none.
    int getLineNearest(int mode, int x, int y, int& index, int& maxMin) const;
    GPR_Line* lineAt(int index, int maxMin) const;
    void assignLayerId(int id, GPR_Line* line);

    // Flags +1/-1 for samples that win more than half of the W-sample windows
    // containing them as maximum/minimum; sample 0 never does.
    static void getLocalMaximumMinimum(int window, const short* values, int n, signed char* flags);
    // Mean spacing of the flagged maxima, 15 when fewer than two.
    static int getDistanceBetweenMaxMin(const signed char* flags, int n, short* distances);
    struct MainMark {
        int rank = 0;
        int sign = 0;
    };
    // The two strongest shallow maxima and minima of a trace, ranked by depth.
    static void getOnly2MainLayersForTrace(const short* values, const signed char* flags, int n, MainMark* marks);

    int areaID;
    int nAreas = 1;
    std::vector<GPR_Line*> linesMax;
    std::vector<GPR_Line*> linesMin;
    int workingAreaStartY = -1;
    int workingAreaEndY = -1;
    int modeLayer = 0;
    bool debug;
    bool realTime;
    std::vector<std::vector<short>*> buffersForBlure;
    std::vector<GPR_Line*> linesLayers;
    std::vector<GPR_Line*> pointerlineLayers; // not owned
    int onlyMinMax = -1;
    int xTrace = 0;
    float meanDistance = -1;

private:
    void traceToEnhancementTrace(const short* trace, int n, short* out) const;
    void traceToBlureTrace(short* values, int n);
    void trMaxMinAddToLine(int t, const short* values, const signed char* flags, int n, int d,
                           const MainMark* marks);
    void continueLostLines(int t);
    void combineNearlyLine(int d);
    bool combineOnce(std::vector<GPR_Line*>& list, int maxDelta);
    void deleteOldLine(std::vector<GPR_Line*>& list, int limit);
    void shortenLongLine();
    void moveToNextLine(int nLayerID, int code, int x);
    std::vector<GPR_Line*>& currentLines() { return onlyMinMax == -1 ? linesMin : linesMax; }
    const std::vector<GPR_Line*>& currentLines() const { return onlyMinMax == -1 ? linesMin : linesMax; }
    template <class... T> void log(const T&... parts)
    {
        if (!debug || !m_log)
            return;
        (m_log << ... << parts) << '\n';
        m_log.flush();
    }

    std::ofstream m_log;
    // Step buffers, kept between traces to spare the allocations.
    std::vector<short> m_traceCopy, m_distances;
    std::vector<signed char> m_trMaxMin, m_retLayers, m_taken;
    std::vector<MainMark> m_marks;
};
