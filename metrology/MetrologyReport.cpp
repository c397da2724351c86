/*
 * Turns test results into a ReportPage and prints it. MakeTestReport and MakeTdlReport copy all
 * they need as texts, limits, samples and positions, so painting does not go back to the test
 * window. PrintReport opens the painter, derives the scale from the printer's resolution and calls
 * PaintReportPage once for each copy it has to make itself. Verdicts are judged on the displayed
 * text, so a mark agrees with the rounded value printed beside it.
 */
#include "MetrologyReport.h"

#include "StrFormat.h"
#include "StringTable.h"
#include "TestMetrology.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace dlv {

using metrology::DecimalValue;
using metrology::FixedText;

// A limit of 0 is skipped, so with both at 0 the verdict is "+". Text without a number counts as 0
// and falls below a positive minimum: "-/-" against a minimum of 0.5 gives "<<".
std::string ReportVerdict(const std::string& text, const metrology::Limits& l, bool magnitude) {
    double v = DecimalValue(text); // "-/-" reads as 0
    if (magnitude)
        v = std::fabs(v);
    if (l.min != 0 && v < l.min)
        return "<<";
    if (l.max != 0 && v > l.max)
        return ">>";
    return "+";
}

std::string ReportDate() {
    // Date and time come from one reading, so they cannot straddle midnight. Only the minutes are
    // padded, as in 2024.3.7 9:05.
    const QDateTime now = QDateTime::currentDateTime();
    return "     " + StrFormat("         %d.%d.%d %d:%02d", now.date().year(), now.date().month(), now.date().day(),
                               now.time().hour(), now.time().minute());
}

ReportPage MakeTestReport(const CTestMetrology& w) {
    ReportPage page;
    std::string line, base;
    page.title = w.TitleLine(line, base) ? line : "Metrology report";
    page.title += ReportDate();
    // param selects both the limits and the window control of a row. onlyWhenShown drops the row
    // from print when that control's text is empty; the other rows are printed even then.
    struct Row {
        const char* name;
        int y, decimals, param;
        bool onlyWhenShown;
    };
    using P = CTestMetrology;
    // Rows lie 90 units (9 mm) apart, from -420 down to -1860, inside the frame that ends at
    // -2000.
    static const Row rows[] = {
        {"A2", -420, 1, P::pA2, false},       {"A2/A1", -510, 2, P::pA2A1, false},
        {"A3/A1", -600, 2, P::pA3A1, false},  {"A5/A1", -690, 2, P::pA5A1, false},
        {"A4/A2", -780, 2, P::pA4A2, false},  {"T3-T1", -870, 2, P::pT3T1, false},
        {"F1", -960, 0, P::pF1, false},       {"A6", -1050, 1, P::pA6, false},
        {"A6/A2", -1140, 2, P::pA6A2, false}, {"A5/A6", -1230, 2, P::pA5A6, false},
        {"A7/A6", -1320, 2, P::pA7A6, false}, {"T2", -1410, 2, P::pT2, false},
        {"T6-T4", -1500, 2, P::pT6T4, false}, {"SKO", -1590, 2, P::pSKO, true},
        {"Noise lvl", -1680, 2, P::pNoise, true}, {"Amax", -1770, 1, P::pAmax, false},
        {"Amax%", -1860, 2, P::pAmaxPct, false},
    };
    for (const Row& r : rows) {
        ReportRow out;
        out.name = r.name;
        out.y = r.y;
        const metrology::Limits& l = w.m_limits[size_t(r.param)];
        out.min = FixedText(l.min, r.decimals);
        out.max = FixedText(l.max, r.decimals);
        out.value = w.ControlText(CTestMetrology::ParamControl(r.param)).toStdString();
        out.printed = !(r.onlyWhenShown && out.value.empty());
        out.verdict = ReportVerdict(out.value, l);
        page.rows.push_back(out);
    }
    const int n = w.m_nSampleCount;
    if (n > 0) {
        page.drawing = true;
        page.trace.assign(w.MeanTrace(), w.MeanTrace() + n);
        page.traceMin = w.m_fTraceMin;
        page.traceMax = w.m_fTraceMax;
        page.sliderPos = w.SliderPosition();
        // Points count from 1, and an index of 0 or below leaves the point out of the drawing.
        for (int k = 1; k <= CTestMetrology::kPoints; ++k)
            if (w.m_nPointIndex[size_t(k)] > 0)
                page.points.push_back({k, w.m_nPointIndex[size_t(k)], w.m_fAmplitude[size_t(k)]});
        // When the sample at the point is above the threshold, this gives the point's own index
        // and the circle sits level with the point.
        auto crossing = [&](int k) {
            return metrology::FindCrossingBefore(w.MeanTrace(), n, w.m_nPointIndex[size_t(k)], w.m_fThreshold);
        };
        if (w.m_fTime[1] > 0)
            page.crossings.push_back(crossing(1));
        if (w.m_fTime[3] > 0)
            page.crossings.push_back(crossing(3));
        // Times 1 and 3 are marked before the points of the same number, but time 4 before point 5
        // and time 6 before point 7.
        if (w.m_bCrossingForT46) {
            if (w.m_fTime[4] > 0)
                page.crossings.push_back(crossing(5));
            if (w.m_fTime[6] > 0)
                page.crossings.push_back(crossing(7));
        }
    }
    return page;
}

// The value column moves 50 units right and the verdict columns only 20, which leaves more room
// for the limits and less for the value.
void UseTavrelColumns(ReportPage& page) {
    page.line2X = 730;
    page.dataHeadX = 760;
    page.passHeadX = 940;
    page.failHeadX = 1050;
    page.valueX = 740;
    page.passX = 960;
    page.failX = 1070;
}

ReportPage MakeTdlReport(const TdlReportInput& in) {
    ReportPage page;
    page.jobName = "Test Tavrel-DL report";
    page.title = (in.title.empty() ? std::string("Test Tavrel-DL report") : in.title) + ReportDate();
    UseTavrelColumns(page);
    static const char* names[] = {"ADL1", "ADL2", "ADL3", "SKO1", "SKO2", "SKO3", "K_DL1", "K_DL2", "K_DL3"};
    // Rows 0..2 are the ADL values, 3..5 the SKO values, 6..8 the coefficients and 9 the
    // threshold; only the first six have limits and a verdict.
    for (int i = 0; i < 10; ++i) {
        ReportRow r;
        r.name = i < 9 ? std::string(names[i]) : LoadString(73029); // the threshold row
        r.y = -420 - 90 * i;
        r.value = in.texts[size_t(i)];
        if (i < 3) {
            const metrology::Limits& l = in.limits[size_t(i)];
            // The fraction of a limit is cut off in print only; the verdict uses the full limit.
            r.min = std::to_string(int(l.min));
            r.max = std::to_string(int(l.max));
            // ADL2 and ADL3 are judged without their sign: "-120" within 100..150 gives "+", while
            // the same text for ADL1 gives "<<".
            r.verdict = ReportVerdict(r.value, l, i > 0);
        } else if (i < 6) {
            const metrology::Limits& l = in.limits[size_t(i)];
            r.printed = !r.value.empty();
            r.min = FixedText(l.min, 1);
            r.max = FixedText(l.max, 1);
            r.verdict = ReportVerdict(r.value, l);
        } else {
            r.printed = !r.value.empty();
        }
        page.rows.push_back(r);
    }
    return page;
}

void PaintReportPage(QPainter& p, const ReportPage& page, double unit) {
    // Page y grows upwards and painter y downwards, hence the minus sign.
    auto pt = [unit](double x, double y) { return QPointF(x * unit, -y * unit); };
    // Texts hang from their point, as GDI's TextOut places them.
    auto text = [&](double x, double y, const std::string& s) {
        const QPointF at = pt(x, y);
        p.drawText(QRectF(at.x(), at.y(), 4000 * unit, 100 * unit), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(s));
    };
    QFont titleFont("Arial");
    // At 300 dpi unit is about 1.18, which makes the title 60 pixels and the table text 38. The
    // lower bound of 1 is needed because a pixel size must be positive.
    titleFont.setPixelSize(std::max(1, int(std::lround(64 * unit * 0.8))));
    QFont textFont("Arial");
    textFont.setPixelSize(std::max(1, int(std::lround(40 * unit * 0.8))));
    const QPen thick(Qt::black, 5 * unit), thin(Qt::black, std::max(1.0, 1 * unit));
    // Clears the white brush that the circles of a previous copy leave in the painter, so the
    // frame is drawn as an outline.
    p.setBrush(Qt::NoBrush);

    p.setFont(titleFont);
    text(540, -90, page.title);

    p.setPen(thick);
    p.drawRect(QRectF(pt(90, -150), pt(1940, -2000)));
    p.setPen(thin);
    p.drawLine(pt(380, -150), pt(380, -2000));
    p.drawLine(pt(page.line2X, -150), pt(page.line2X, -2000));
    p.setPen(thick);

    p.setFont(textFont);
    text(410, -220, LoadString(73070));
    text(page.dataHeadX, -220, LoadString(73071));
    text(190, -280, LoadString(73072));
    text(390, -280, LoadString(73073));
    text(540, -280, LoadString(73074));
    text(page.passHeadX, -280, LoadString(73075));
    text(page.failHeadX, -280, LoadString(73076));
    for (const ReportRow& r : page.rows) {
        if (!r.printed)
            continue; // the row keeps its height, empty
        text(190, r.y, r.name);
        text(390, r.y, r.min);
        text(540, r.y, r.max);
        text(page.valueX, r.y, r.value);
        if (r.verdict == "+")
            text(page.passX, r.y, r.verdict);
        else if (!r.verdict.empty())
            text(page.failX, r.y, r.verdict);
    }

    p.setPen(thick);
    p.drawLine(pt(1240, -2000), pt(1240, -150));
    // A drawing supplied by the page takes precedence and needs neither a trace nor the drawing
    // flag.
    if (page.paintDrawing) {
        page.paintDrawing(p, unit);
        return;
    }
    const int n = int(page.trace.size());
    if (!page.drawing || n == 0)
        return;
    p.setPen(thin);
    p.drawLine(pt(1590, -170), pt(1590, -1980));
    // The samples spread over 1810 units, from -170 down to -1980. The division is in integers:
    // position 100 of 383 gives 472, so the line lies at -642.
    const double sliderY = -(double(page.sliderPos * 1810 / n)) - 170;
    p.drawLine(pt(1260, sliderY), pt(1920, sliderY));
    p.setPen(thick);
    const float big = std::max(std::fabs(page.traceMin), std::fabs(page.traceMax));
    // The larger magnitude reaches 330 units from the axis at 1590, so the trace stays within
    // 1260..1920. An all-zero trace uses 2 to avoid dividing by 0.
    const double scale = big == 0 ? 2.0 : 2.0 * big;
    auto X = [&](float v) { return 1590.0 + std::trunc(v * 660 / scale); };
    auto Y = [&](double i) { return -std::trunc(i * 1810 / n) - 170; };
    QPolygonF line;
    for (int i = 0; i < n; ++i)
        line << pt(X(page.trace[size_t(i)]), Y(i));
    p.drawPolyline(line);
    p.setBackgroundMode(Qt::TransparentMode);
    // The white filling hides the trace and the axis under each circle.
    p.setBrush(Qt::white);
    for (const ReportPage::Point& q : page.points) {
        const double y = Y(q.index);
        // Odd points are labelled at the left edge and even ones at the right.
        text(q.k % 2 ? 1260 : 1860, y, StrFormat("A%d", q.k));
        p.drawEllipse(pt(X(q.value), y), 10 * unit, 10 * unit);
    }
    // Crossings are fractional sample positions and lie on the zero axis, so they are not cut to
    // whole units.
    for (float c : page.crossings)
        p.drawEllipse(pt(1590, -(double(c) * 1810 / n) - 170), 10 * unit, 10 * unit);
}

bool PrintReport(QPrinter& printer, const ReportPage& page) {
    // The name has to be set before begin, which starts the print job.
    printer.setDocName(QString::fromStdString(page.jobName));
    // A printer that makes the copies itself gets one page.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // An inch has 254 tenths of a millimetre.
    const double unit = printer.resolution() / 254.0;
    for (int c = 0; c < copies; ++c) {
        // begin already provides the first page, so a new one is requested only between copies.
        if (c > 0 && !printer.newPage())
            break;
        PaintReportPage(p, page, unit);
    }
    p.end();
    return true;
}

} // namespace dlv
