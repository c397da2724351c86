/*
 * Turns the host's flat device records into owned parameter objects and turns one such object back
 * into the record passed to the save callback. BuildDeviceSet first sorts the records by kind and
 * checks their counts, then builds the objects in list order: control unit, GPS, the control
 * unit's smart sensor, each antenna unit followed by its own sensors, and last the five simple
 * sensors. The result reaches the caller only when every check has passed. MakeSaveParams goes the
 * other way and picks the record layout by the object's dynamic type.
 */
#include "DeviceParams.h"

#include <QCoreApplication>

#include <cstring>

namespace rigpanel {

// The set owns both the parameter object and its handle. Both live on the heap, so the returned
// pointer stays valid while the vectors grow.
ConsolidatParam* DeviceSet::Add(int32_t kind, std::unique_ptr<_ParamBase> p, bool listed) {
    auto h = std::make_unique<ConsolidatParam>();
    h->kind = kind;
    // Taken before the move below, which leaves p empty.
    h->param = p.get();
    params.push_back(std::move(p));
    handles.push_back(std::move(h));
    if (listed)
        list.push_back(handles.back().get());
    return handles.back().get();
}

// Stops at the first zero or after 20 units, so a field without a terminator is not read past its
// end. The text is copied and does not depend on the record afterwards.
QString FromText(const char16_t (&field)[kTextUnits]) {
    int n = 0;
    while (n < kTextUnits && field[n])
        ++n;
    return QString::fromUtf16(field, n);
}

// The lookup happens at the call, so a title keeps the language that was installed when the set
// was built. Kinds that are not displacement sensors give an empty string.
QString SensorTitle(int32_t kind) {
    // The maker's type codes are not ours to use: the role of each kind instead.
    switch (kind) {
    case kSmartSensor: return QCoreApplication::translate("cConWindow", "ДП");
    case kEncoder: return QCoreApplication::translate("cConWindow", "Энкодер");
    case kWheel: return QCoreApplication::translate("cConWindow", "Колесо");
    case kOdometer: return QCoreApplication::translate("cConWindow", "Одометр");
    case kCoilSensor: return QCoreApplication::translate("cConWindow", "Катушка");
    case kInternalSensor: return QCoreApplication::translate("cConWindow", "ДП АБ");
    default: return {};
    }
}

namespace {

std::unique_ptr<_ParamDisplacementSensor> SmartSensor(const SmartSensorRecord& r) {
    auto s = std::make_unique<_ParamDisplacementSensor>();
    s->name = SensorTitle(kSmartSensor);
    s->channel = r.channel;
    s->mount = r.mount;
    // The record has no enabled field, so a smart sensor starts switched off.
    s->enabled = 0;
    s->diameter = r.diameter;
    s->pulses = r.pulses;
    s->wheelSide = r.wheelSide;
    s->serialNumber = r.serialNumber;
    return s;
}

// Runs once for a unit's first record and again for a merged one, so subUnits keeps that order.
void AddSubUnit(_ParamAntenUnit& unit, const AntennaRecord& r) {
    AntennaSubUnit s;
    s.name = FromText(r.name);
    s.sweep = r.sweep;
    s.shift = r.shift;
    s.coarseShift = r.coarseShift;
    s.logicalChannel = r.logicalChannel;
    unit.subUnits.push_back(s);
}

} // namespace

int32_t BuildDeviceSet(const DeviceMenuRecord* records, size_t count, DeviceSetup& out) {
    // Destroys any set the caller still held in out; handles from it become invalid.
    out = {};
    // These hold pointers into the host's records, valid during this call only. simple is indexed
    // by kind minus kEncoder: encoder 0, internal sensor 4.
    std::vector<const DeviceMenuRecord*> cu, ant, smartAnt, smartCu, simple[5], gps, carry;
    for (size_t i = 0; i < count; ++i) {
        const DeviceMenuRecord& r = records[i];
        // This bound also keeps the default case below within the five slots of simple.
        if (r.kind < 0 || r.kind > kCarryBack)
            return -1;
        switch (r.kind) {
        case kControlUnit: cu.push_back(&r); break;
        case kAntennaUnit: ant.push_back(&r); break;
        case kSmartSensor:
            // A non-zero channel puts the sensor on an antenna unit. Channel 0 means the control
            // unit, where only an external mount (2) is accepted.
            if (r.smart.channel != 0)
                smartAnt.push_back(&r);
            else if (r.smart.mount & 2)
                smartCu.push_back(&r);
            else
                return -2;
            break;
        case kGps: gps.push_back(&r); break;
        case kCarryBack: carry.push_back(&r); break;
        default: simple[r.kind - kEncoder].push_back(&r); break;
        }
    }
    if (cu.size() != 1 || gps.size() > 1 || ant.empty() || ant.size() > 4 || smartAnt.size() > 4 ||
        smartCu.size() > 1 || carry.size() > 1)
        return -2;
    // Each simple kind needs at least one record; of several, only the first is used.
    for (const auto& s : simple)
        if (s.empty())
            return -2;

    // Held locally until the end, so an early return frees the partial set and leaves out empty.
    auto set = std::make_unique<DeviceSet>();
    const ControlUnitRecord& c = cu[0]->controlUnit;
    const bool third = (c.generationFlags & 4) != 0;
    {
        auto p = std::make_unique<_ParamControlUnit>();
        p->name = QCoreApplication::translate("cConWindow", "БУ") + (third ? " ZIR-3" : " ZIR-2");
        p->generation = third ? 3 : 2;
        p->points = third ? c.points : 511;
        p->firmware = FromText(c.firmware);
        set->Add(kControlUnit, std::move(p));
    }
    const bool gpsBit = (c.attached & 1) != 0;
    // A GPS record and its attached bit must agree, and a second-generation control unit may have
    // neither. A bit without its record is the separate result -3.
    if ((!third && gpsBit) || (!gps.empty() && !gpsBit))
        return -2;
    if (third && gpsBit && gps.empty())
        return -3;
    if (gpsBit) {
        const GpsRecord& g = gps[0]->gps;
        auto p = std::make_unique<_ParamGps>();
        p->name = "GPS";
        p->channel = 0;
        p->mount = 2;
        p->enabled = g.enabled;
        p->year = g.year;
        p->month = g.month;
        p->day = g.day;
        p->hour = g.hour;
        p->latitude = g.latitude;
        p->longitude = g.longitude;
        p->satellites = g.satellites;
        set->Add(kGps, std::move(p));
    }
    const bool sensorBit = (c.attached & 2) != 0;
    if (!third && (sensorBit || !smartCu.empty()))
        return -2;
    if (sensorBit && smartCu.empty())
        return -3;
    if (!sensorBit && !smartCu.empty())
        return -2;
    if (sensorBit)
        set->Add(kSmartSensor, SmartSensor(smartCu[0]->smart));

    // Marks records already taken, so a merged antenna record does not start a unit of its own.
    std::vector<bool> antUsed(ant.size(), false), smartUsed(smartAnt.size(), false);
    int32_t number = 0;
    for (size_t i = 0; i < ant.size(); ++i) {
        if (antUsed[i])
            continue;
        antUsed[i] = true;
        const AntennaRecord& a = ant[i]->antenna;
        const bool unitThird = (a.flags & 4) != 0;
        auto p = std::make_unique<_ParamAntenUnit>();
        // Stays valid after p is moved into the set, because the object itself does not move.
        _ParamAntenUnit& unit = *p;
        // Second-generation units are numbered as they are made: pair keys 5, 5, 0 give unit 1
        // from the first two records and unit 2 from the third.
        unit.channel = third ? a.channel : ++number;
        unit.name = FromText(a.name);
        unit.generation = unitThird ? 3 : 2;
        unit.points = unitThird ? a.points : 511;
        unit.firmware = FromText(a.firmware);
        AddSubUnit(unit, a);
        set->Add(kAntennaUnit, std::move(p));
        if (unitThird && third) {
            bool internal = false, external = false;
            for (size_t k = 0; k < smartAnt.size(); ++k) {
                const SmartSensorRecord& s = smartAnt[k]->smart;
                if (smartUsed[k] || s.channel != unit.channel)
                    continue;
                // A unit takes at most one internal and one external smart sensor; a second of
                // either mount rejects the whole set.
                bool& seen = (s.mount & 4) ? internal : external;
                if (seen)
                    return -2;
                seen = true;
                smartUsed[k] = true;
                set->Add(kSmartSensor, SmartSensor(s));
            }
        } else if (unitThird) {
            // Without a sensor record, the mounts bits decide: 6 adds an external sensor, then an
            // internal one. Their wheel values are unknown and start at -1.
            for (int32_t mount : {2, 4}) {
                if (!(a.mounts & mount))
                    continue;
                auto s = std::make_unique<_ParamDisplacementSensor>();
                s->name = SensorTitle(kSmartSensor);
                s->channel = unit.channel;
                s->mount = mount;
                s->diameter = s->pulses = -1;
                set->Add(kSmartSensor, std::move(s));
            }
        }
        // The unit's second record: by channel under a third-generation
        // control unit, by pair key under a second-generation one.
        const bool byKey = !third && a.pairKey != 0;
        if (!third && !byKey)
            continue;
        bool merged = false;
        // Earlier records are taken already, so the search starts after i. It ends at the first
        // match, so a unit has two records at most.
        for (size_t j = i + 1; j < ant.size() && !merged; ++j) {
            const AntennaRecord& b = ant[j]->antenna;
            if (antUsed[j] || (byKey ? b.pairKey != a.pairKey : b.channel != a.channel))
                continue;
            antUsed[j] = merged = true;
            unit.name += "/" + FromText(b.name);
            AddSubUnit(unit, b);
        }
        // A non-zero pair key promises a partner; a single record per channel is fine under a
        // third-generation control unit.
        if (byKey && !merged)
            return -2;
    }
    for (int32_t kind = kEncoder; kind <= kInternalSensor; ++kind) {
        const SimpleSensorRecord& r = simple[kind - kEncoder][0]->simple;
        auto p = std::make_unique<_SimpleDP>();
        p->name = SensorTitle(kind);
        p->channel = 0;
        p->enabled = 0;
        p->mount = kind == kInternalSensor ? 4 : 2;
        p->diameter = r.diameter;
        p->pulses = r.pulses;
        set->Add(kind, std::move(p));
    }
    out.devices = std::move(set);
    if (!carry.empty())
        out.carryBack = carry[0]->carryBack;
    return 1;
}

DeviceSaveParams MakeSaveParams(const ConsolidatParam& device) {
    DeviceSaveParams s;
    // Clears the whole union, so bytes outside the chosen record layout reach the host as zero.
    std::memset(&s, 0, sizeof s);
    // Null for control and antenna units: their channel, mount and enabled stay 0 and their record
    // carries only the kind.
    const auto* sensor = dynamic_cast<const _ParamDisSensor*>(device.param);
    if (sensor) {
        s.channel = sensor->channel;
        s.mount = sensor->mount;
        s.enabled = sensor->enabled;
    }
    s.kind = device.kind;
    s.record.kind = device.kind;
    if (const auto* p = dynamic_cast<const _ParamDisplacementSensor*>(device.param)) {
        // The braces follow the field order of SmartSensorRecord, and kind is repeated because the
        // assignment overwrites the record's first word.
        s.record.smart = {device.kind, p->channel, p->mount, p->diameter, p->pulses, p->wheelSide, p->serialNumber};
    } else if (const auto* p = dynamic_cast<const _SimpleDP*>(device.param)) {
        s.record.simple = {device.kind, p->diameter, p->pulses};
    } else if (const auto* p = dynamic_cast<const _ParamGps*>(device.param)) {
        s.channel = 0;
        s.mount = 2;
        s.record.gps = {device.kind, p->enabled,  p->year,      p->month,     p->day,
                        p->hour,     p->latitude, p->longitude, p->satellites};
    }
    return s;
}

} // namespace rigpanel
