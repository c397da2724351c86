// The railway run file (8-bit text), then everything the run window shows
// from it: sections, kilometre lines, the table and distances over its range.
#include "Codepage.h"
#include "FuzzSupport.h"
#include "ProezdRun.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    if (size >= size_t(dlv::kMaxRunFileBytes))
        return 0;
    dlv::CProezdRun run;
    run.Parse(dlv::AnsiToUtf8(std::string(reinterpret_cast<const char*>(data), size)));
    size_t sum = run.RunDescription().size();
    for (int i = 0; i < int(run.Sections().size()); ++i)
        sum += run.SectionDescription(i).size() + run.KmLines(i).size();
    dlv::KmTable table{};
    int runLength = 0;
    run.BuildTable(table, runLength);
    int lo = 0, hi = 0;
    dlv::GetKmRange(table, lo, hi, false);
    if (dlv::GetKmSpinRange(table, lo, hi)) {
        sum += size_t(dlv::GetDistance(table, lo, hi));
        sum += size_t(dlv::GetDistance(table, hi, lo));
    }
    (void)sum;
    return 0;
}
