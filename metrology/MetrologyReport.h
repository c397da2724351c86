#pragma once
// The printed report of an equipment test: one page per copy with a title
// line, a table of the parameters (limits, the value as the window shows it,
// the verdict) and, for the equipment test, a drawing of the evaluated trace
// with its points. Positions are in tenths of a millimetre from the top left
// of the printable area, y growing upwards (the page lies at negative y).
#include "MetrologyMath.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace dlv {

class CTestMetrology;

struct ReportRow {
    std::string name;
    int y = 0;
    std::string min, max, value;
    bool printed = true;
    // "+" within the limits, "<<" below, ">>" above; empty: no verdict.
    std::string verdict;
};

struct ReportPage {
    std::string jobName = "Metrology report";
    std::string title;
    // The table's columns; the defaults are the equipment test's.
    int line2X = 680, dataHeadX = 710, passHeadX = 920, failHeadX = 1030;
    int valueX = 690, passX = 940, failX = 1050;
    std::vector<ReportRow> rows;
    // The drawing beside the table; absent without a trace.
    bool drawing = false;
    std::vector<float> trace;
    float traceMin = 0, traceMax = 0;
    int sliderPos = 0;
    struct Point {
        int k, index;
        float value;
    };
    std::vector<Point> points;
    std::vector<float> crossings; // sample positions on the axis
    // A drawing of the page's own right of the separating line, in place of
    // the one above; unit as PaintReportPage's, the table font selected.
    std::function<void(QPainter&, double unit)> paintDrawing;
};

// The columns of the Tavrel tests' tables (MD and DL), to the right of the
// equipment test's.
void UseTavrelColumns(ReportPage& page);
// The verdict of a value read back from its text.
std::string ReportVerdict(const std::string& text, const metrology::Limits& l, bool magnitude = false);
// "         %d.%d.%d %d:%02d" of the local time, after "     ".
std::string ReportDate();

ReportPage MakeTestReport(const CTestMetrology& w);

// The "Таврел-ДЛ" test: limits of ADL1..ADL3 and SKO1..SKO3, and the texts of
// ADL1..ADL3, SKO1..SKO3, K_DL1..K_DL3 and the threshold.
struct TdlReportInput {
    std::string title; // without the date
    std::array<metrology::Limits, 6> limits{};
    std::array<std::string, 10> texts;
};
ReportPage MakeTdlReport(const TdlReportInput& in);

// Paints one page; unit is device pixels per tenth of a millimetre.
void PaintReportPage(QPainter& p, const ReportPage& page, double unit);
// One page per copy; false when the printer could not be started.
bool PrintReport(QPrinter& printer, const ReportPage& page);

} // namespace dlv
