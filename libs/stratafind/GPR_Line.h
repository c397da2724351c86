#pragma once
// One tracked line of amplitude extremes: its depth (sample index) on every
// trace from start to end - 1. Owned by the list that holds it.
#include <vector>

struct GPR_Line {
    GPR_Line(int start, int y, int maxMin, float value);

    // Appends a point found on the next trace; amplitude is the running mean.
    void addPoint(int y, float value, int rank);
    // Bridges a trace where the extreme was lost: the last depth again.
    void repeatLastPoint();
    void removeLastPoint();
    // Drops the oldest point (long lines keep only their newest traces).
    void removeFirstPoint();
    // Depth on a trace; throws std::out_of_range outside the line.
    int coordAt(int trace) const;
    int lastPoint() const { return coordPoints.back(); }

    int maxMin;     // +1 maxima, -1 minima, 0 given from outside
    int start;      // trace of the first point
    int end;        // one past the trace of the last point
    int realEnd;    // end after the last point really found
    int length;
    float amplitude;
    int nLayerID = -1;
    std::vector<short> coordPoints;
    std::vector<short> nambersLayerAuto; // main-layer rank of each point, or -1
};
