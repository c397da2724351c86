/*
 * Holds the built-in parameters of the antenna codes as a constant table and turns one row into a
 * full CAntennaRecord. A lookup forces the code into range, finds its row, fills the record with
 * the row's values and a few values common to all antennas, and loads the name from the string
 * table.
 */
#include "AntennaTable.h"

#include "StringTable.h"

#include <algorithm>
#include <iterator>

namespace dlv {
namespace {

// The rows below are filled by position and all fields are plain integers, so swapping two columns
// would still compile. Code 16, for example, has a 10 ns sweep, a band of 428 to 2571 MHz and a
// 100 mm base.
struct Row {
    int code, fzgpn, mulDD, myRaz, fa, fb, la, dinDiap, invPhase, multiPoint;
};

// One row per antenna code; the names are string-table entries 52900 + code.
constexpr Row kRows[] = {
    { 0,    8,   12,   25,  200, 1200,  215,    0,    0,    1},
    { 1,   12,   11,  100,   15,  300, 1000,    1,    0,    1},
    { 2,   10,   12,   50,  114,  685,  375,    0,    0,    1},
    { 3,    6,   12,   10,  485, 2914,   88,    0,    0,    1},
    { 4,    6,   12,    5, 1000, 6000,   43,    0,    0,    1},
    { 5,   12,   11,  100,   28,  171, 1500,    1,    0,    1},
    { 6,   16,   11,  100,   14,   85, 3000,    1,    0,    1},
    { 7,    8,   12,   25,  257, 1542,  167,    0,    0,    1},
    { 8,   10,   12,   50,   71,  428,  600,    0,    0,    1},
    { 9,    6,   12,   10,  342, 2057,  125,    0,    0,    1},
    {10,    6,   12,    5,  571, 3428,   75,    0,    0,    1},
    {11,   10,   12,   50,   85,  514,  500,    0,    0,    1},
    {12,    8,   12,   25,  142,  857,  300,    0,    0,    1},
    {13,    6,   12,   10,  285, 1714,  150,    0,    0,    1},
    {14,    8,   12,   25,  171, 1028,  250,    0,    0,    1},
    {15,   16,   11,  100,   21,  128, 2000,    1,    0,    1},
    {16,    6,   12,   10,  428, 2571,  100,    0,    0,    1},
    {17,    6,   12,    5,  714, 4285,   60,    0,    0,    1},
    {18,    6,   12,    5, 1428, 6000,   30,    0,    0,    1},
    {19,   12,   11,  100,   35,  214, 1200,    1,    0,    1},
    {20,   10,   12,   50,   57,  342,  750,    0,    0,    1},
    {21,    8,   12,   25,  228, 1371,  188,    0,    0,    1},
    {22,   10,   12,   50,  100,  600,  429,    0,    0,    1},
    {23,   10,   12,   50,  128,  771,  333,    0,    0,    1},
    {24,    6,   12,   10,  314, 1885,  136,    0,    0,    1},
    {25,    6,   12,   10,  400, 2400,  107,    0,    0,    1},
    {26,    6,   12,    5,  857, 5142,   50,    0,    0,    1},
    {27,    6,   12,    5, 1142, 6000,   38,    0,    0,    1},
    {28,   16,   11,  100,   17,  102, 2500,    1,    0,    1},
    {29,   16,   11,  100,   25,  154, 1667,    1,    0,    1},
    {30,   12,   11,  100,   50,  300,  857,    1,    0,    1},
    {31,   10,   12,   50,   64,  385,  667,    0,    0,    1},
    {32,   10,   12,   50,   78,  471,  545,    0,    0,    1},
    {33,    8,   12,   25,  157,  942,  273,    0,    0,    1},
    {34,    8,   12,   25,  185, 1114,  231,    0,    0,    1},
    {35,    8,   12,   25,  214, 1285,  200,    0,    0,    1},
    {36,    8,   12,   25,  242, 1457,  176,    0,    0,    1},
    {37,    8,   12,   25,  271, 1628,  158,    0,    0,    1},
};
// Catches a row added or dropped without changing kAntennaCodes; it does not check that the codes
// are distinct.
static_assert(std::size(kRows) == kAntennaCodes);

// The name's id follows from the code, so code 16 uses entry 52916.
constexpr unsigned kFirstNameId = 52900;

} // namespace

int GetDefaultAntenna(int code, CAntennaRecord* out) {
    // Codes out of range take the nearest end: -3 becomes 0 and 50 becomes 37.
    code = std::clamp(code, 0, kAntennaCodes - 1);
    // The row is found by its code and not by index, so the result does not depend on the order of
    // the table.
    const auto it = std::find_if(std::begin(kRows), std::end(kRows), [code](const Row& r) { return r.code == code; });
    if (it == std::end(kRows))
        return -1;
    // A null out is allowed and makes the call a plain search for the position.
    if (out) {
        // A fresh record replaces the caller's whole record at the end, so fields not set here,
        // such as the serial numbers, return to zero.
        CAntennaRecord a;
        a.Ant_Kod = it->code;
        a.Fzgpn = it->fzgpn;
        a.MulDD = it->mulDD;
        a.PorogDD = 1;
        a.MyRaz = it->myRaz;
        a.Fa = it->fa;
        a.Fb = it->fb;
        a.La = it->la;
        a.C27 = 1;
        a.DinDiap = it->dinDiap;
        a.InvPhase = it->invPhase;
        a.MultiPoint = it->multiPoint;
        a.BitRateADSP = 115200;
        a.AntName = LoadString(kFirstNameId + unsigned(it->code));
        *out = a;
    }
    return int(it - std::begin(kRows));
}

} // namespace dlv
