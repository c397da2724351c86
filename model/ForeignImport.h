#pragma once
// A survey of another maker's file into the profile: header fields, the
// traces through the reader's callback, positions and GPS coordinates.
#include "F4Profile.h"
#include "ForeignSurvey.h"

#include <functional>
#include <string>

namespace dlv {

// Reads trace t's survey.samples samples into out.
using ForeignTraceReader = std::function<bool(int t, float* out)>;

// Fills profile; false with *error set when the traces do not fit in memory
// or none could be read. Traces after the first unreadable one are dropped
// (and said so in survey.warning's copy *warning). The survey's positions
// and marks are taken once every trace is read, so that a reader may find
// them in the traces it reads. GPS fixes give coordinates and heights; the
// positions stay the file's own (its wheel, its step, or its times).
bool FillProfileFromSurvey(CF4Profile& profile, const ForeignSurvey& survey, const ForeignTraceReader& read,
                           std::string* error, std::string* warning);

// One coordinate for every trace: fixes interpolated in proportion of
// their trace numbers, held at the ends; so are the times when every fix has
// one. Empty without fixes.
std::vector<GeoFix> FixesOntoTraces(std::vector<GeoFix> fixes, int traces);

// Puts per-trace coordinates into the profile (reference point at the first
// trace, east/north/height in mm from it), their times when every one has a
// time, and, with setPositions, makes the positions the distance run along
// the track.
bool ApplyTraceCoordinates(CF4Profile& profile, const std::vector<GeoFix>& perTrace, bool setPositions);

// The georeferenced profile's track as the map window reads it beside the
// profile ("yyyy:mm:dd<TAB>hh:mm:ss.zzz<TAB>lat<TAB>N<TAB>lon<TAB>E<TAB>height" lines,
// one a trace); traces without times get one every 0.1 s from the profile's
// creation. False when there is no track or the file cannot be written.
bool WriteTraceTrack(CF4Profile& profile, const std::string& path);

// The map window's track of the profile stem + ".gpr2": stem + ".gps", or
// stem + ".track.gps" when a file of the first name in another case is there
// (the maker's ".GPS" log, one file with it on a case-insensitive disk).
std::string TrackPathBeside(const std::string& stem);

} // namespace dlv
