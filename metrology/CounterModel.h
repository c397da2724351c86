#pragma once
// What the big counter shows: its text, value, range, format and colours,
// with the setters of the counter control. Plain data, so the readout's
// worker can change its own copy and post it whole to the window's thread.
#include <cstdint>
#include <string>

namespace dlv::metrology {

// 0x00BBGGRR, as the colours are given.
constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

struct CounterModel {
    std::string text = "0";
    std::string format = "%.3d";
    float value = 0;
    float rangeLow = 0, rangeHigh = 100;
    int minChars = 0;
    int barHeight = 10;
    bool floatMode = false;
    bool customDimColor = false;
    uint32_t backgroundColor = Rgb(0, 0, 0);
    uint32_t segmentColor = Rgb(100, 255, 100);
    uint32_t dimColor = 0;
    uint32_t barColor = Rgb(0, 0, 0);
    // Which change this is; a window shows only newer snapshots.
    uint64_t sequence = 0;

    // A format whose first "f" is not its first character takes a float.
    static bool IsFloatFormat(const std::string& format);
    // The format applied to v (truncated for an integer format), with a point.
    std::string Format(float v) const;

    void SetFormat(const std::string& f);
    void SetValue(int v, bool useRange, float low, float high);
    void SetValueF(float v, bool useRange, float low, float high);
    void SetText(float v, bool newFormat = false, const std::string& f = {});
    void SetDimColor(uint32_t c);
    void SetColors(uint32_t segment, uint32_t background, uint32_t bar);
    // The value clamped to the range.
    float Clamped(float v) const;
};

} // namespace dlv::metrology
