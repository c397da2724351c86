#pragma once
// Named parameter sets: the per-user file "Delvora32Set.ini", one section
// "SettingNNN" per set, numbered densely from 0 in list order, each holding
// the set's name and the scan values a set fixes. Plain C++: the chooser
// dialog and the acquisition window both go through here.
#include <string>
#include <vector>

namespace dlv {

class IniFile;

// The values of one set, with the defaults a missing key gives.
struct ParameterSet {
    std::string name;
    int scanMode = 1;
    int nSum = 4;
    int pdt = 1;
    int serial = 0;
    int wheelPulses = 32;
    int wheelDiameter = 215;
    int ampWindow = 25;
    int vibrators = 0;
    int att20dB = 0;
    int gainType = 1; // "ProfKraz"
    int multiChannel = 0;
    int nRel = 2000;
    int nSample = 511;
    int antennaBase = 215; // "La", mm
    int kraz = 1;
    int er10 = 45;
    int traceStep = 100; // "Ddx", mm
};

// The longest name read back.
inline constexpr size_t kSetNameMax = 4000;

std::string ParameterSetFilePath();
// "Setting" and the index in three digits.
std::string ParameterSetSection(int index);

// The names of the listed sets: up to the first section without a name.
std::vector<std::string> ParameterSetNames(const IniFile &file);
// Section index with the defaults of the missing keys (no clamping: the
// engine holds the values to its limits when it applies them).
ParameterSet ReadParameterSet(const IniFile &file, int index);

// The file is changed whole or not at all; each returns 0, or the errno of
// the first failure (the file then stays as it was).
int WriteParameterSet(const std::string &path, int index, const ParameterSet &set);
int WriteParameterSetName(const std::string &path, int index, const std::string &name);
// A new set at index `to`: a copy of every key of `from` (from < 0: none), then the name.
int CopyParameterSet(const std::string &path, int from, int to, const std::string &name);
// Removes set index of count: the following sets move one place down.
int DeleteParameterSet(const std::string &path, int index, int count);

} // namespace dlv
