/*
 * Keeps named scan settings as numbered sections of one ini file. Readers take an open IniFile,
 * while each writer takes a path and passes its edits to ChangeFile, which holds them back and
 * flushes once. Both sides get their section names from ParameterSetSection and their value keys
 * from one table. Since listing stops at the first unnamed section, copying and deleting must
 * leave no gap in the numbering.
 */
#include "ParameterSets.h"

#include "IniFile.h"
#include "Paths.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <cerrno>

namespace dlv {
namespace {

const char *const kNameKey = "SetName";

// The value keys in the order they are written.
struct ValueKey {
    // Pairs an ini key with the member it fills, so reading and writing walk the same table and a
    // new value needs one new row.
    const char *key;
    int ParameterSet::*field;
};
const ValueKey kValueKeys[] = {
    {"Scan Mode", &ParameterSet::scanMode},
    {"NSum", &ParameterSet::nSum},
    {"PDT", &ParameterSet::pdt},
    {"Serial Number", &ParameterSet::serial},
    {"WheelNPulses", &ParameterSet::wheelPulses},
    {"WheelDim", &ParameterSet::wheelDiameter},
    {"AmpWinSize", &ParameterSet::ampWindow},
    {"Vibrators", &ParameterSet::vibrators},
    {"20db", &ParameterSet::att20dB},
    {"ProfKraz", &ParameterSet::gainType},
    {"MultiChanal", &ParameterSet::multiChannel},
    {"NRel", &ParameterSet::nRel},
    {"NSample", &ParameterSet::nSample},
    {"La", &ParameterSet::antennaBase},
    {"Kraz", &ParameterSet::kraz},
    {"Er10", &ParameterSet::er10},
    {"Ddx", &ParameterSet::traceStep},
};

// Runs the changes on the file held back, then writes it once: the first
// failure is the one reported, and a failed write leaves the old file.
template <class F> int ChangeFile(const std::string &path, F change) {
    IniFile ini(path);
    ini.SetDeferred(true);
    change(ini);
    // Cleared so that a stale errno from earlier work is not reported; a failed flush that sets
    // none becomes EIO.
    errno = 0;
    if (ini.Flush())
        return 0;
    // Saved before Discard, which could change errno.
    const int err = errno ? errno : EIO;
    // Nothing of this change may reach the file later.
    ini.Discard();
    return err;
}

std::string Decimal(int v) { return StrFormat(LoadString(51481).c_str(), v); }

} // namespace

std::string ParameterSetFilePath() { return JoinPath(UserDataDir(), "Delvora32Set.ini"); }

std::string ParameterSetSection(int index) {
    // "Setting%d" with index + 1000: the text before the number and its last three digits.
    const std::string full = StrFormat(LoadString(51555).c_str(), index + 1000);
    size_t digits = full.size();
    while (digits > 0 && full[digits - 1] >= '0' && full[digits - 1] <= '9')
        --digits;
    const std::string number = full.substr(digits);
    return full.substr(0, digits) + (number.size() > 3 ? number.substr(number.size() - 3) : number);
}

std::vector<std::string> ParameterSetNames(const IniFile &file) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string name = file.GetString(ParameterSetSection(i), kNameKey, "");
        // The limit counts bytes, not characters.
        if (name.size() > kSetNameMax)
            name.resize(kSetNameMax);
        if (name.empty())
            break;
        names.push_back(std::move(name));
    }
    return names;
}

ParameterSet ReadParameterSet(const IniFile &file, int index) {
    ParameterSet s;
    const std::string section = ParameterSetSection(index);
    s.name = file.GetString(section, kNameKey, "");
    if (s.name.size() > kSetNameMax)
        s.name.resize(kSetNameMax);
    // The field's present value is passed as the fallback, so a missing key keeps the default from
    // the struct.
    for (const ValueKey &k : kValueKeys)
        s.*k.field = file.GetInt(section, k.key, s.*k.field);
    return s;
}

// The set's name is not written here; WriteParameterSetName does that.
int WriteParameterSet(const std::string &path, int index, const ParameterSet &set) {
    const std::string section = ParameterSetSection(index);
    return ChangeFile(path, [&](IniFile &ini) {
        for (const ValueKey &k : kValueKeys)
            ini.WriteString(section, k.key, Decimal(set.*k.field));
    });
}

int WriteParameterSetName(const std::string &path, int index, const std::string &name) {
    return ChangeFile(path, [&](IniFile &ini) { ini.WriteString(ParameterSetSection(index), kNameKey, name); });
}

int CopyParameterSet(const std::string &path, int from, int to, const std::string &name) {
    return ChangeFile(path, [&](IniFile &ini) {
        const std::string dst = ParameterSetSection(to);
        // Cleared first so that keys of an older set do not survive among the copied ones. from
        // and to must differ, or the source would be gone before it is read.
        ini.DeleteSection(dst);
        if (from >= 0) {
            const std::string src = ParameterSetSection(from);
            for (const std::string &key : ini.Keys(src))
                ini.WriteString(dst, key, ini.GetString(src, key, ""));
        }
        // Written after the copy, so that it replaces the name copied from the source.
        ini.WriteString(dst, kNameKey, name);
    });
}

int DeleteParameterSet(const std::string &path, int index, int count) {
    return ChangeFile(path, [&](IniFile &ini) {
        // The order must ascend, as each step overwrites a section that was already copied down.
        // Removing index 1 of 4 copies 2 to 1 and 3 to 2, then deletes 3.
        for (int i = index; i + 1 < count; ++i) {
            const std::string dst = ParameterSetSection(i), src = ParameterSetSection(i + 1);
            ini.DeleteSection(dst);
            for (const std::string &key : ini.Keys(src))
                ini.WriteString(dst, key, ini.GetString(src, key, ""));
        }
        // The last section is now a duplicate of the one before it, or is itself the set to remove
        // when index is count - 1.
        ini.DeleteSection(ParameterSetSection(count - 1));
    });
}

} // namespace dlv
