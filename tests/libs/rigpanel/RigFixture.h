/*
 * Builds device record lists for the panel tests and helps them inspect the result. The
 * single-record builders start from a blank record of their kind and fill in the part that belongs
 * to it. Tests usually take OneUnit as the base, add records and pass the list to the library
 * through View; PanelWindow and SchemeGrey then serve to look at the window and its picture.
 */
#pragma once
// Device records as a host fills them, for the panel tests.
#include "Rigpanel.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace rigpanel::test {

inline DeviceMenuRecord Rec(int32_t kind) { return BlankRecord(kind); }
inline DeviceMenuRecord Cu(bool third, int32_t attached, int32_t points = 1024) {
    DeviceMenuRecord r = Rec(kControlUnit);
    // The value 4 marks the third generation here and in the antenna flags.
    r.controlUnit.generationFlags = third ? 4 : 0;
    r.controlUnit.attached = attached;
    r.controlUnit.points = points;
    PutText(r.controlUnit.firmware, u"CU 1.0");
    return r;
}
inline DeviceMenuRecord Ant(const char16_t* name, bool third, int32_t channel, int32_t pairKey = 0, int32_t mounts = 0) {
    DeviceMenuRecord r = Rec(kAntennaUnit);
    PutText(r.antenna.name, name);
    r.antenna.sweep = 50;
    r.antenna.shift = 17;
    r.antenna.coarseShift = 1;
    r.antenna.pairKey = pairKey;
    r.antenna.flags = third ? 4 : 0;
    r.antenna.points = 2048;
    r.antenna.mounts = mounts;
    r.antenna.channel = channel;
    // The logical channel starts out equal to the physical one; a test that needs them to differ
    // must change the record afterwards.
    r.antenna.logicalChannel = channel;
    PutText(r.antenna.firmware, u"AU 2.4");
    return r;
}
inline DeviceMenuRecord Smart(int32_t channel, int32_t mount, int32_t diameter = 200, int32_t pulses = 450) {
    DeviceMenuRecord r = Rec(kSmartSensor);
    // The braces replace the whole part, including its kind, so the kind is repeated as the first
    // value.
    r.smart = {kSmartSensor, channel, mount, diameter, pulses, 1, 301};
    return r;
}
inline DeviceMenuRecord Simple(int32_t kind, int32_t diameter, int32_t pulses) {
    DeviceMenuRecord r = Rec(kind);
    r.simple = {kind, diameter, pulses};
    return r;
}
inline DeviceMenuRecord Gps(int32_t enabled) {
    DeviceMenuRecord r = Rec(kGps);
    r.gps = {kGps, enabled, 5, 2, 20, 11, 55487525, 45526451, 12};
    return r;
}
inline DeviceMenuRecord Carry(int32_t channel, int32_t mount, int32_t kind) {
    DeviceMenuRecord r = Rec(kCarryBack);
    r.carryBack = {kCarryBack, channel, mount, 1, kind};
    return r;
}
// Kinds 3 to 7 differ only in diameter and pulses, so one builder serves them all.
inline std::vector<DeviceMenuRecord> Simples() {
    return {Simple(3, 500, 36), Simple(4, 215, 32), Simple(5, 480, 32), Simple(6, 400, 1), Simple(7, 35, 32)};
}
// A third-generation control unit without GPS, one antenna unit on channel 1, the simple sensors.
inline std::vector<DeviceMenuRecord> OneUnit(std::vector<DeviceMenuRecord> more = {}) {
    // The order is control unit, antenna, five simple sensors, then the extras: without extras
    // there are seven records, and the first extra has index 7.
    std::vector<DeviceMenuRecord> v{Cu(true, 0), Ant(u"ANT-05", true, 1)};
    for (const auto& r : Simples())
        v.push_back(r);
    v.insert(v.end(), more.begin(), more.end());
    return v;
}
// The unit's grey in a grabbed scheme, or its lighter shade where the body's gradient lights it.
inline bool SchemeGrey(const QImage& img, int x, int y) {
    const QColor c = img.pixelColor(x, y);
    const auto near = [&](int r, int g, int b) {
        // Each channel may be off by at most 7. Red 148 still matches the darker grey, 154 the
        // lighter one, and 151 neither.
        return std::abs(c.red() - r) < 8 && std::abs(c.green() - g) < 8 && std::abs(c.blue() - b) < 8;
    };
    return near(141, 151, 161) || near(161, 171, 181);
}

// The panel window of the loaded library, as the operator sees it.
inline QWidget* PanelWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "cMainWindow" && w->isVisible())
            return w;
    return nullptr;
}

// Holds only a begin and an end pointer into the vector, which must outlive the view and not be
// resized meanwhile.
inline DeviceMenuRecordVector View(const std::vector<DeviceMenuRecord>& v) {
    return {v.data(), v.data() + v.size()};
}

} // namespace rigpanel::test
