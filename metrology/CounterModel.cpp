/*
 * Turns a number into the counter's text and keeps the range, format and colours that go with it.
 * The value setters clamp first when asked to, store the value and then format it. Whether the
 * text is made from an int or a float depends on the format string alone, not on floatMode.
 */
#include "CounterModel.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>

namespace dlv::metrology {

bool CounterModel::IsFloatFormat(const std::string& f) {
    const size_t at = f.find('f');
    return at != std::string::npos && at != 0;
}

std::string CounterModel::Format(float v) const {
    // The "C" numeric conventions on this thread only: the point is a segment.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t old = uselocale(c);
    char buf[128];
    if (IsFloatFormat(format))
        std::snprintf(buf, sizeof buf, format.c_str(), double(v));
    else
        std::snprintf(buf, sizeof buf, format.c_str(), int(v));
    uselocale(old);
    return buf;
}

float CounterModel::Clamped(float v) const {
    // The range may be given either way round, but std::clamp needs its lower bound first.
    const float lo = std::min(rangeLow, rangeHigh), hi = std::max(rangeLow, rangeHigh);
    return std::clamp(v, lo, hi);
}

void CounterModel::SetFormat(const std::string& f) {
    format = f;
    floatMode = IsFloatFormat(f);
}

void CounterModel::SetValue(int v, bool useRange, float low, float high) {
    floatMode = false;
    float x = float(v);
    if (useRange) {
        rangeLow = low;
        rangeHigh = high;
        x = Clamped(x);
    }
    // Truncated again because a bound may be fractional: 400 clamped to 300.5 becomes 300.
    value = float(int(x));
    text = Format(value);
}

void CounterModel::SetValueF(float v, bool useRange, float low, float high) {
    floatMode = true;
    if (useRange) {
        rangeLow = low;
        rangeHigh = high;
        v = Clamped(v);
    }
    value = v;
    SetText(value);
}

void CounterModel::SetText(float v, bool newFormat, const std::string& f) {
    floatMode = true;
    if (newFormat)
        format = f;
    text = Format(v);
}

void CounterModel::SetDimColor(uint32_t c) {
    customDimColor = true;
    dimColor = c;
}

void CounterModel::SetColors(uint32_t segment, uint32_t background, uint32_t bar) {
    segmentColor = segment;
    backgroundColor = background;
    barColor = bar;
}

} // namespace dlv::metrology
