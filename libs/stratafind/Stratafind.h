#pragma once
// Stratafind: the layer detector. It follows reflecting layers along a stream
// of traces in one or more depth windows and gives back the newest depth of
// each layer. No threads, no windows; a container must not be called from two
// threads at once. Only GPR_LinesContainer and the stratafind* functions are
// exported.
#include <fstream>
#include <vector>

#if defined(STRATAFIND_BUILD)
#define STRATAFIND_API __attribute__((visibility("default")))
#else
#define STRATAFIND_API
#endif

class WorkingArea;

class STRATAFIND_API GPR_LinesContainer {
public:
    GPR_LinesContainer(bool realTime, bool debug);
    ~GPR_LinesContainer();
    GPR_LinesContainer(const GPR_LinesContainer&) = delete;
    GPR_LinesContainer& operator=(const GPR_LinesContainer&) = delete;

    void setOnlyMin();
    void setOnlyMax();
    // startY and endY hold nWorkingAreas first and last samples.
    void setWorkingAreas(const int* startY, const int* endY, int nWorkingAreas);
    void setModeLayer(int mode);
    void addTrace(const short* trace, int nSamples);
    // The per-trace call. One area: two entries each (layers 0 and 1);
    // several areas: one entry per area. User codes: >= 0 a depth on this
    // trace, -1 none, -2 next line above, -3 next line below. Results: the
    // layer's sample on this trace, or -1. Index faults throw
    // std::out_of_range, allocation failures std::bad_alloc.
    void addTraceAndGetLastPointsLayers(const short* trace, int nSamples, const int* newUserCoordLayers,
                                        int* retCoordLayers);
    void chooseLayerAuto();
    void clearAllLayer();
    void setLayer(int nLayerID, std::vector<short> points, int start);
    int getLayer(int nLayerID, std::vector<short>& points, int& start);
    int setLayerPosition(int nLayerID, int nTraceX, int nSampleY);
    int getLineNearestCursor(int x, int y, std::vector<short>& points, int& start);

    int areaCount() const { return static_cast<int>(workingAreasArr.size()); }
    // The area of an index, for inspection; nullptr outside.
    WorkingArea* area(int index) const;

private:
    WorkingArea* newArea(int index);
    void l(const char* text);
    void l(const char* text, unsigned int v);
    void l(const char* text, int v);
    void l(const char* text, float v);

    int onlyMinMax = -1;
    bool debug;
    bool realTime;
    std::ofstream m_log;
    std::vector<WorkingArea*> workingAreasArr;
};

// The same detector for hosts that load the library by name: no C++ object
// is made across the boundary by the host, and no exception leaves it. Every
// call but create/destroy returns a StratafindStatus.
extern "C" {
enum StratafindStatus {
    STRATAFIND_OK = 0,
    STRATAFIND_OUT_OF_RANGE = 1,
    STRATAFIND_NO_MEMORY = 2,
    STRATAFIND_FAILED = 3,
    STRATAFIND_NO_DETECTOR = 4,
};
// nullptr when it cannot be made.
STRATAFIND_API GPR_LinesContainer* stratafindCreate(int realTime, int debug);
STRATAFIND_API void stratafindDestroy(GPR_LinesContainer* detector);
STRATAFIND_API int stratafindSetOnlyMin(GPR_LinesContainer* detector);
STRATAFIND_API int stratafindSetOnlyMax(GPR_LinesContainer* detector);
STRATAFIND_API int stratafindSetWorkingAreas(GPR_LinesContainer* detector, const int* startY, const int* endY,
                                             int nWorkingAreas);
STRATAFIND_API int stratafindSetModeLayer(GPR_LinesContainer* detector, int mode);
STRATAFIND_API int stratafindAddTraceAndGetLastPointsLayers(GPR_LinesContainer* detector, const short* trace,
                                                            int nSamples, const int* newUserCoordLayers,
                                                            int* retCoordLayers);
}
