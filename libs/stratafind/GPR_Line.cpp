/*
 * Keeps one tracked line as two parallel vectors, depth and rank, that grow and shrink together,
 * so that end stays start + length and entry i belongs to trace start + i.
 */
#include "GPR_Line.h"

#include <stdexcept>

GPR_Line::GPR_Line(int start_, int y, int maxMin_, float value)
    : maxMin(maxMin_), start(start_), end(start_ + 1), realEnd(start_ + 1), length(1), amplitude(value),
      coordPoints{static_cast<short>(y)}, nambersLayerAuto{-1}
{
}

void GPR_Line::addPoint(int y, float value, int rank)
{
    // Uses the length before it grows: with length 3, amplitude 100 and value 200 this gives (300
    // + 200) / 4 = 125.
    amplitude = (length * amplitude + value) / (length + 1);
    coordPoints.push_back(static_cast<short>(y));
    nambersLayerAuto.push_back(static_cast<short>(rank));
    ++end;
    ++length;
    realEnd = end;
}

void GPR_Line::repeatLastPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.push_back(coordPoints.back());
    nambersLayerAuto.push_back(-1);
    // realEnd stays behind, so end - realEnd tells how many traces are bridged.
    ++end;
    ++length;
}

void GPR_Line::removeLastPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.pop_back();
    nambersLayerAuto.pop_back();
    --end;
    --length;
}

void GPR_Line::removeFirstPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.erase(coordPoints.begin());
    nambersLayerAuto.erase(nambersLayerAuto.begin());
    ++start;
    --length;
}

int GPR_Line::coordAt(int trace) const
{
    const long i = static_cast<long>(trace) - start;
    if (i < 0 || i >= static_cast<long>(coordPoints.size()))
        throw std::out_of_range("invalid vector<T> subscript");
    return coordPoints[static_cast<size_t>(i)];
}
